// SPDX-License-Identifier: GPL-2.0-or-later
// The PCL command queue: holds one command and its data block, combines
// consecutive escape sequences that share their three-character prefix
// (\e*b12V + \e*b5W -> \e*b12v5W) and writes the bytes to the job's
// transport connection.
#pragma once

#include "platform/support_defs.h"

class TFerlIO;

class TPCL_Cmd_Queue {
 public:
  enum { eNoCmdGroup = 0, eCmdGroupOpened = 1, eCmdGroupContinued = 2 };

  TPCL_Cmd_Queue();
  ~TPCL_Cmd_Queue();
  TPCL_Cmd_Queue(const TPCL_Cmd_Queue&) = delete;
  TPCL_Cmd_Queue& operator=(const TPCL_Cmd_Queue&) = delete;

  void sendCStringCMD(const char* cmd, const void* data = nullptr, long len = 0);
  void sendInt16(short value);
  void sendBlock(const char* bytes, long len);

 private:
  void flushBufNow();
  void BufferCurrentCommandAndData(const char* cmd, const void* data, long len);
  void send(const char* bytes, long len);

  unsigned char* fCmdBuf = nullptr;
  int32 fCmdBufSize = 64;
  int32 fCurSizeOfCmdBuf = 0;
  unsigned char* fDataBuf = nullptr;
  int32 fDataBufSize = 512;
  int32 fCurSizeOfDataBuf = 0;
  char fLastCmdPrefix[3] = {0, 0, 0};
  int32 fCombineState = eNoCmdGroup;
};
