// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/pcl_cmd_queue.h"

#include <cstring>

#include "pcl/pcl_bytes.h"
#include "runtime/mem_mgr.h"
#include "transport/ferl_io.h"

namespace {

// Sends PCL commands so that neighbours with the same three-character prefix leave as one escape
// sequence. The newest command and its data wait in two buffers, because only the next call shows
// whether the command's last letter must become lower case. Raw blocks, 16-bit values and very
// short commands first push out what is held and end the group. Both buffers belong to the queue,
// which frees them in its destructor.
unsigned char* allocBuf(long size) {
  auto* p = static_cast<unsigned char*>(gMemMgr->AllocBlock(size, __FILE__, __LINE__, "", 1, 24));
  FJ_ASSERT(p);
  return p;
}

// Replaces buf by a block of exactly `needed` bytes when it is too small;
// the old contents are not kept since the caller overwrites them.
void ensureCapacity(unsigned char*& buf, int32& capacity, long needed) {
  if (needed <= capacity) return;
  gMemMgr->FreeBlock(buf);
  buf = allocBuf(needed);
  capacity = static_cast<int32>(needed);
}

}  // namespace

TPCL_Cmd_Queue::TPCL_Cmd_Queue() {
  fCmdBuf = allocBuf(fCmdBufSize);
  fDataBuf = allocBuf(fDataBufSize);
}

TPCL_Cmd_Queue::~TPCL_Cmd_Queue() {
  // The last command is normally still held here, so it has to go out before the buffers are
  // freed.
  flushBufNow();
  gMemMgr->FreeBlock(fCmdBuf);
  gMemMgr->FreeBlock(fDataBuf);
  fCmdBuf = nullptr;
  fDataBuf = nullptr;
}

void TPCL_Cmd_Queue::send(const char* bytes, long len) {
  if (len > 0) GetSocket().Send(bytes, len);
}

void TPCL_Cmd_Queue::flushBufNow() {
  if (fCurSizeOfCmdBuf > 0) {
    const char* cmd = reinterpret_cast<const char*>(fCmdBuf);
    // The group's first command has already sent the prefix, so "\e&l1H" leaves as just "1H".
    if (fCombineState == eCmdGroupContinued) send(cmd + 3, fCurSizeOfCmdBuf - 3);
    else send(cmd, fCurSizeOfCmdBuf);
    fCurSizeOfCmdBuf = 0;
  }
  if (fCurSizeOfDataBuf > 0) {
    send(reinterpret_cast<const char*>(fDataBuf), fCurSizeOfDataBuf);
    fCurSizeOfDataBuf = 0;
  }
}

void TPCL_Cmd_Queue::BufferCurrentCommandAndData(const char* cmd, const void* data, long len) {
  const long cmdLen = static_cast<long>(std::strlen(cmd));
  ensureCapacity(fCmdBuf, fCmdBufSize, cmdLen);
  std::memcpy(fCmdBuf, cmd, static_cast<size_t>(cmdLen));
  fCurSizeOfCmdBuf = static_cast<int32>(cmdLen);
  if (len > 0) {
    FJ_ASSERT(data);
    ensureCapacity(fDataBuf, fDataBufSize, len);
    std::memcpy(fDataBuf, data, static_cast<size_t>(len));
    fCurSizeOfDataBuf = static_cast<int32>(len);
  }
}

void TPCL_Cmd_Queue::sendCStringCMD(const char* cmd, const void* data, long len) {
  FJ_ASSERT(cmd);
  const long L = static_cast<long>(std::strlen(cmd));
  if (L > 2 && fCombineState != eNoCmdGroup && std::memcmp(cmd, fLastCmdPrefix, 3) == 0) {
    FJ_ASSERT(fCurSizeOfCmdBuf >= 3);
    // Setting this bit turns a capital into its lower-case letter, 0x41 into 0x61, and leaves a
    // lower-case one alone.
    fCmdBuf[fCurSizeOfCmdBuf - 1] |= 0x20;  // all but the group's last terminator are lower case
    flushBufNow();
    // Changed only after the flush, which still needs the previous command's state; otherwise the
    // group's opening command would lose its prefix.
    fCombineState = eCmdGroupContinued;
    BufferCurrentCommandAndData(cmd, data, len);
    return;
  }
  flushBufNow();
  // Too short to have a prefix to share, so it is sent at once and nothing is held.
  if (L <= 2) {
    fCombineState = eNoCmdGroup;
    send(cmd, L);
    return;
  }
  fCombineState = eCmdGroupOpened;
  BufferCurrentCommandAndData(cmd, data, len);
  std::memcpy(fLastCmdPrefix, cmd, 3);
}

void TPCL_Cmd_Queue::sendInt16(short value) {
  flushBufNow();
  fCombineState = eNoCmdGroup;
  unsigned char be[2];
  PCLPutBE16(static_cast<uint16>(value), be);
  send(reinterpret_cast<const char*>(be), 2);
}

void TPCL_Cmd_Queue::sendBlock(const char* bytes, long len) {
  flushBufNow();
  fCombineState = eNoCmdGroup;
  send(bytes, len);
}
