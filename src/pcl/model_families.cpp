// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/model_families.h"

#include <cstring>

#include "imaging/model_rules.h"
#include "pcl/pcl_bytes.h"
#include "pcl/pcl_cmd_queue.h"
#include "platform/kernel.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/resource_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"
#include "transport/transport_kind.h"

namespace {

// PML object identifiers.
const unsigned char kOidAlign1[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x05};
// The four alignment identifiers are seven bytes each, and alignValue relies on that by using the
// size of the first for all of them.
const unsigned char kOidAlign2[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x06};
const unsigned char kOidAlign3[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x01, 0x07};
const unsigned char kOidAlign4[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x07};
const unsigned char kOidClean[] = {0x01, 0x04, 0x01, 0x05, 0x01, 0x01};
const unsigned char kOidDuplex[] = {0x01, 0x04, 0x01, 0x04, 0x01, 0x06};

// These type bytes follow the object identifier in a PML request. Alignment and duplex carry the
// same value but are named apart because they go with different objects.
constexpr uint8 kPMLTypeAlign = 0x08;
constexpr uint8 kPMLTypeOther = 0x04;
constexpr uint8 kPMLTypeDuplex = 0x08;

constexpr uint32 kServiceStreamType = FourCC("cat1");

// These numbers are resource ids that blob() looks up under kServiceStreamType, so they have to
// match the stored streams and can't be renumbered here alone. Some streams serve several
// families: kBlobResult850 also goes out for the 870 and 890, and kBlobTestPage895 for the 970.
enum : int32 {
  kBlobPattern850 = 0,
  kBlobResult850 = 1,
  kBlobPattern890 = 2,
  kBlobTestPage895 = 3,
  kBlobPattern895 = 4,
  kBlobResult895 = 5,
  kBlobAutoAlign970 = 6,
  kBlobClean970First = 7,
  kBlobClean970Second = 8,
  kBlobPattern670 = 9,
  kBlobResult670 = 10,
};

// One family operation's access to the queue.
class TFamilyOut {
 public:
  // Holds references only, so an instance must not outlive its encapsulator. The operations below
  // create it as a local, and the encapsulator must already have a command queue.
  explicit TFamilyOut(TPCL_encapsulator& e) : fE(e), fQ(*e.CmdQueue()) {}
  // The queue may hold this command until the next send, and may merge it with a neighbour that
  // has the same three-character prefix.
  void cmd(const char* c) { fQ.sendCStringCMD(c); }
  // Pushes out a held command first, then sends the bytes unchanged, which also ends any command
  // group.
  void block(const void* bytes, long len) { fQ.sendBlock(static_cast<const char*>(bytes), len); }
  // The length comes from strlen, so payloads that can contain a zero byte have to go through
  // block() or sendOWBlock.
  void text(const char* t) { block(t, static_cast<long>(std::strlen(t))); }
  void startBytes() { fE.sendDownStartOfConnectionBytes(); }
  // Acts on the transport and not on the command queue, so a command held by cmd() would stay
  // behind. The callers here send a block just before it, which leaves the queue empty.
  void flush() { GetSocket().Flush(); }
  void blob(int32 id) {
    TResourceMgr res(kServiceStreamType, id);
    FJ_ASSERT(res.getResourcePtr());
    block(res.getResourcePtr(), static_cast<long>(res.getResourceSize()));
  }
  void pml(const unsigned char* oid, int oidLength, uint8 type, long value, int valueLength) {
    // Enough for the longest request buildPMLRequest accepts: 6 bytes up to the W, then 9 + 15 +
    // 2, which makes 32.
    unsigned char req[48];
    block(req, buildPMLRequest(oid, oidLength, type, value, valueLength, req, sizeof req));
  }
  // setting -5..5, sent as setting * 12 in one signed byte; 0 optionally without a value.
  void alignValue(const unsigned char* oid, char setting, bool zeroWithoutValue) {
    // Setting 5 becomes 60 and goes out as 0x3C; -2 becomes -24 and goes out as 0xE8. A setting
    // beyond 10 either way would no longer fit in a signed byte.
    const long v = static_cast<long>(setting) * 12;
    pml(oid, sizeof kOidAlign1, kPMLTypeAlign, v, (v == 0 && zeroWithoutValue) ? 0 : 1);
  }

 private:
  TPCL_encapsulator& fE;
  TPCL_Cmd_Queue& fQ;
};

// Driver configuration blocks, "\e*o5W" and friends, always sent as one block.
void sendOWBlock(TFamilyOut& out, const char* head, std::initializer_list<uint8> payload) {
  // Room for the five-byte heads used here plus up to 11 payload bytes; TPCLBytes asserts on
  // overflow. The digit in the head is the payload count and must be kept equal to the list's size
  // by hand.
  unsigned char buf[16];
  TPCLBytes b(buf, sizeof buf);
  b.text(head);
  for (uint8 v : payload) b.u8(v);
  out.block(b.data(), b.length());
}

// Both commands share a prefix, so the queue merges them, and the second stays held. Further
// "\e&l" commands of the job start can therefore join the same sequence, as in "\e&l0l0e2a1h0M".
void endPrologue(TFamilyOut& out) {
  out.cmd("\x1b&l0L");  // perforation skip off
  out.cmd("\x1b&l0E");  // top margin 0
}

void pcl3GuiPrologue(TFamilyOut& out) {
  out.cmd("\x1b%-12345X");                    // universal exit language
  out.text("@PJL ENTER LANGUAGE=PCL3GUI\n");  // switch the printer to PCL3GUI
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x1b
  // escape.
  out.cmd("\x1b"
          "E");  // printer reset
  // Both copies reach the printer as they are, since blocks bypass the combining that would strip
  // the prefix from a second command.
  for (int i = 0; i < 2; ++i)
    sendOWBlock(out, "\x1b*o7W", {0x08, 0x09, 0x00, 0x00, 0x07, 0x01, 0x00});  // driver configuration
  endPrologue(out);
}

// The escape has only two characters, so the queue sends it at once and nothing is left held
// afterwards.
void selfTestPage(TFamilyOut& out) {
  out.startBytes();
  out.cmd("\x1bz");  // the printer's own self-test page
}

// The vertical value goes out first although it is the second argument. With horizontal 3 and
// vertical -2, the first request carries 0xE8 and the second 0x24.
void twoValueAlignment(TFamilyOut& out, char horizontal, char vertical, bool zeroWithoutValue) {
  out.alignValue(kOidAlign1, vertical, zeroWithoutValue);
  out.alignValue(kOidAlign2, horizontal, zeroWithoutValue);
}

void pmlCleaning(TFamilyOut& out) { out.pml(kOidClean, sizeof kOidClean, kPMLTypeOther, 0x64, 1); }

// The 895 family lets the cleaning finish before its test page, except when
// the stream only goes to a file.
void waitForCleaning() {
  // One byte more than ReadAttr may fill, so the terminator written at index n fits even when all
  // 128 are used.
  char transport[129] = {};
  // A null attribute directory gives -1 and so takes the same path as a failed read.
  ssize_t n = gPrinterAttrDir ? gPrinterAttrDir->ReadAttr("transport", B_ASCII_TYPE, 0, transport, 128) : -1;
  // A failed read raises an alert but does not end the operation; the code goes on with an empty
  // transport name.
  if (n < 0) {
    transport[0] = 0;
    showErrorAlert(gUI, eStrNoTransportForJob);
  } else {
    transport[n] = 0;
  }
  if (transportKind(transport) == ETransportKind::ePrintToFile) return;
  TPCLCleaningWait& wait = PCLCleaningWait();
  // The replacement function receives the same delay that snooze would. The default of 48000000
  // microseconds is 48 seconds.
  if (wait.fSnooze) wait.fSnooze(wait.fDelay);
  else snooze(wait.fDelay);
}

}  // namespace

// There is one instance for the whole process, so a changed delay or replaced wait stays in force
// until it is set back.
TPCLCleaningWait& PCLCleaningWait() {
  static TPCLCleaningWait wait;
  return wait;
}

// Appends the fields in wire order and returns the total length. A seven-byte identifier with a
// one-byte value gives a count of 17 and 23 bytes in all.
long buildPMLRequest(const unsigned char* oid, int oidLength, uint8 valueType, long value, int valueLength,
                     unsigned char* out, long capacity) {
  FJ_ASSERT(valueLength >= 0 && valueLength <= 2);
  FJ_ASSERT(oidLength > 0 && oidLength < 16);
  TPCLBytes b(out, capacity);
  // The count covers what follows the W: 4 for "PML ", 2 header bytes, 3 for the two lengths and
  // the type, then identifier and value.
  b.text("\x1b&b").decimal(9 + oidLength + valueLength).text("W");  // PML request, count follows
  b.text("PML ").u8(0x04).u8(0x00);                                 // PML header: request, no flags
  b.u8(static_cast<uint8>(oidLength)).bytes(oid, oidLength);
  b.u8(valueType).u8(static_cast<uint8>(valueLength));
  // The value is cut to its low 16 or 8 bits, so -24 in one byte is 0xE8. With length 0 the
  // request ends after the length byte.
  if (valueLength == 2) b.be16(static_cast<uint16>(value));
  if (valueLength == 1) b.u8(static_cast<uint8>(value));
  return b.length();
}

TPCL_encapsulator* setUpPCLEncapsulator(const TPCLJobTraits& job) {
  std::optional<EEncapsulatorFamily> family = encapsulatorFamily(job.fPrinterModel);
  // The switch dereferences the optional, so the model must be one for which the catalogue gives a
  // family.
  FJ_ASSERT(family.has_value());
  switch (*family) {
    case e850Family: return new T850FamilyEncapsulator(job);
    case e870Family: return new T870FamilyEncapsulator(job);
    case e890Family: return new T890FamilyEncapsulator(job);
    case e895Family: return new T895FamilyEncapsulator(job);
    case e970Family: return new T970FamilyEncapsulator(job);
    case e670Family: return new T670FamilyEncapsulator(job);
  }
  FJ_ASSERT(!"encapsulator family");
  return nullptr;
}

TPCL_encapsulator* setUpPCLEncapsulator() { return setUpPCLEncapsulator(TPCLJobTraits::FromJobSettings()); }

// --- 850 family ---

void T850FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  // This prologue has no language switch and no printer reset; it starts directly with
  // configuration blocks.
  sendOWBlock(out, "\x1b*o5W", {0x04, 0x09, 0x00, 0x00, 0x00});  // driver configuration
  sendOWBlock(out, "\x1b&i5W", {0x07, 0x01, 0x00, 0x00, 0x01});  // driver configuration
  // Sent as raw text so that the queue can't hold it or change the case of its last letter.
  out.text("\x1b!-c-15V");                                       // printer-specific setting
  sendOWBlock(out, "\x1b*o5W", {0x07, 0x08, 0x00, 0x00, 0x02});  // driver configuration
  sendOWBlock(out, "\x1b*o5W", {0x07, 0x03, 0x00, 0x00, 0x00});  // driver configuration
  endPrologue(out);
}

void T850FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  sendOWBlock(out, "\x1b*o5W", {0x07, 0x06, 0x00, 0x00, 0x01});  // clean the print cartridges
}

void T850FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  selfTestPage(out);
}

// The last two settings are ignored. A zero goes out as a request without a value byte, 22 bytes
// long where a nonzero setting takes 23.
void T850FamilyEncapsulator::AlignmentTransmitSettings(char p1, char p2, char, char) {
  TFamilyOut out(*this);
  twoValueAlignment(out, p1, p2, true);
}

void T850FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobPattern850);
  out.flush();
}

void T850FamilyEncapsulator::AlignmentPrintResultsPage() {
  TFamilyOut out(*this);
  out.blob(kBlobResult850);
}

// --- 870 family ---

void T870FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  pcl3GuiPrologue(out);
}

void T870FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  sendOWBlock(out, "\x1b*o5W", {0x07, 0x06, 0x00, 0x00, 0x01});  // clean the print cartridges
}

void T870FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  selfTestPage(out);
}

void T870FamilyEncapsulator::AlignmentTransmitSettings(char p1, char p2, char, char) {
  TFamilyOut out(*this);
  twoValueAlignment(out, p1, p2, true);
}

void T870FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobPattern850);
  out.flush();
}

void T870FamilyEncapsulator::AlignmentPrintResultsPage() {
  TFamilyOut out(*this);
  out.blob(kBlobResult850);
}

// --- 890 family ---

void T890FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  pcl3GuiPrologue(out);
}

void T890FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  pmlCleaning(out);
}

void T890FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  selfTestPage(out);
}

// Here a zero is sent as an explicit 0x00 byte, unlike on the 850 and 870.
void T890FamilyEncapsulator::AlignmentTransmitSettings(char p1, char p2, char, char) {
  TFamilyOut out(*this);
  twoValueAlignment(out, p1, p2, false);
}

void T890FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobPattern890);
  out.flush();
}

// The query page has its own stream, but the results page is the 850's, so changing that resource
// affects this family too.
void T890FamilyEncapsulator::AlignmentPrintResultsPage() {
  TFamilyOut out(*this);
  out.blob(kBlobResult850);
}

// --- 895 family ---

void T895FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  pcl3GuiPrologue(out);
}

void T895FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  pmlCleaning(out);
  // The request has to be pushed out before the wait; otherwise it could sit in the transport
  // while the driver sleeps, and the pause would achieve nothing.
  out.flush();
  waitForCleaning();
  out.blob(kBlobTestPage895);
}

void T895FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  out.blob(kBlobTestPage895);
}

// The four settings go out in argument order, without the swap twoValueAlignment makes. For 5, -5,
// 0, 2 the values are 0x3C, 0xC4, none and 0x18.
void T895FamilyEncapsulator::AlignmentTransmitSettings(char a, char b, char c, char d) {
  TFamilyOut out(*this);
  out.alignValue(kOidAlign1, a, true);
  out.alignValue(kOidAlign2, b, true);
  out.alignValue(kOidAlign3, c, true);
  out.alignValue(kOidAlign4, d, true);
}

void T895FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobPattern895);
  out.flush();
}

void T895FamilyEncapsulator::AlignmentPrintResultsPage() {
  TFamilyOut out(*this);
  // The other families that print a results page send their stream without these bytes.
  out.startBytes();
  out.blob(kBlobResult895);
}

// --- 970 family ---

void T970FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  // No printer reset or configuration block follows the language switch here, unlike in
  // pcl3GuiPrologue.
  out.cmd("\x1b%-12345X");                    // universal exit language
  out.text("@PJL ENTER LANGUAGE=PCL3GUI\n");  // switch the printer to PCL3GUI
  // Both flags must be nonzero; a job that asks for the duplexer while it is not engaged gets the
  // one-sided prologue.
  if (fJob.fUseAutoDuplexer != 0 && fJob.fDuplexEngaged != 0) {
    out.cmd("\x1b&l2S");  // two-sided, short-edge binding
    out.pml(kOidDuplex, sizeof kOidDuplex, kPMLTypeDuplex, 0x00, 1);
  }
  endPrologue(out);
}

// The three streams follow each other with no flush or wait between them.
void T970FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobClean970First);
  out.blob(kBlobClean970Second);
  out.blob(kBlobTestPage895);
}

void T970FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  out.blob(kBlobTestPage895);
}

// This family transmits no settings and prints no results page; the stream of the query page is
// all its alignment sends.
void T970FamilyEncapsulator::AlignmentTransmitSettings(char, char, char, char) {}

void T970FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobAutoAlign970);
  out.flush();
}

void T970FamilyEncapsulator::AlignmentPrintResultsPage() {}

// --- 670 family ---

void T670FamilyEncapsulator::productSpecificJobStartStuff() {
  TFamilyOut out(*this);
  // Exit sequence and language switch travel in one block, so neither is held by the queue.
  out.text("\x1b%-12345X@PJL ENTER LANGUAGE=PCLSLEEK\n");  // exit language, switch to PCLSLEEK
  out.cmd("\x1b"
          "E");                                                  // printer reset
  out.cmd("\x1b*b2B");                                           // printer-specific raster setting
  sendOWBlock(out, "\x1b*o5W", {0x04, 0x0C, 0x00, 0x00, 0x00});  // driver configuration
  out.cmd("\x1b*o1D");                                           // ink depletion level
  sendOWBlock(out, "\x1b*o5W", {0x01, 0x03, 0x00, 0x00, 0x01});  // driver configuration
  endPrologue(out);
}

void T670FamilyEncapsulator::cleanPens() {
  TFamilyOut out(*this);
  out.startBytes();
  pmlCleaning(out);
}

void T670FamilyEncapsulator::testPage() {
  TFamilyOut out(*this);
  selfTestPage(out);
}

// As on the 890, a zero setting is sent with an explicit value byte.
void T670FamilyEncapsulator::AlignmentTransmitSettings(char p1, char p2, char, char) {
  TFamilyOut out(*this);
  twoValueAlignment(out, p1, p2, false);
}

void T670FamilyEncapsulator::AlignmentPrintQueryPage() {
  TFamilyOut out(*this);
  out.startBytes();
  out.blob(kBlobPattern670);
  out.flush();
}

void T670FamilyEncapsulator::AlignmentPrintResultsPage() {
  TFamilyOut out(*this);
  out.blob(kBlobResult670);
}
