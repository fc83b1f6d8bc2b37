// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_io.h"
#include "transport/transport_kind.h"
#include "transport_test_env.h"

// The string table is found through the program's cookie.
extern "C" __attribute__((visibility("default"))) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

namespace {

// The texts expected from the string table, compared word for word with their spelling as it
// stands; a change in the table needs the same change here.
const char* const kText168 = "Printer does not have an associated transport so the print job will be cancelled.";
const char* const kText170 = "Failed to load transport add-on so the print job will be cancelled.";
const char* const kText171 = "Couldn't find init_transport function so the print job will be cancelled.";
const char* const kText172 = "Couldn't find exit_transport function so the print job will be cancelled.";
const char* const kText173 = "Tranport could not be initialized so the print job will be cancelled.";
const char* const kText174 = "Printer not responding.";

using FerlIOTest = TransportEnv;

// Byte i is (7 * i + seed) mod 256, so Pattern(3, 1) holds 1, 8, 15. Since 7 is odd, all 256
// values appear before the pattern repeats, and a lost, doubled or swapped byte shows up in a
// comparison. Different seeds tell two blocks apart.
std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed)) & 0xFF);
  return s;
}

// Reduces the recorded writes to their lengths, so that a test can state the expected split as
// plain numbers.
std::vector<size_t> Sizes(const std::vector<std::string>& writes) {
  std::vector<size_t> sizes;
  sizes.reserve(writes.size());
  for (const auto& w : writes) sizes.push_back(w.size());
  return sizes;
}

// One way for Open to fail. rawName goes into the attribute byte for byte, so a case decides
// itself where NULs stand; it is ignored when hasAttr is false.
struct OpenFailureCase {
  const char* label;
  bool hasAttr;
  std::string rawName;  // stored bytes of "transport"
  const char* alert;    // null: no alert
};

// The cases follow the order of Open's own steps: attribute, name, file, entry points, stream. No
// Close follows, because a failed Open has to clean up by itself.
TEST_F(FerlIOTest, OpenFailuresAlertOnceAndLeaveNothingLoaded) {
  using namespace std::string_literals;
  // The s suffix builds strings by length; without it a literal would end at its first NUL, and
  // the empty name and the NUL inside a name could not be expressed.
  const OpenFailureCase cases[] = {
      {"no transport attribute", false, "", kText168},
      {"empty name", true, "\0"s, kText168},
      {"unknown add-on", true, "No Such Transport\0"s, kText170},
      {"name with a slash", true, "../user/Print/transport/Test User Only\0"s, kText170},
      {"name with a leading dot", true, ".Test Recorder\0"s, kText170},
      {"name with a NUL inside", true, "Test\0Recorder\0"s, kText170},
      {"absolute path", true, "/bin/sh\0"s, kText170},
      {"no init_transport", true, "Test No Init\0"s, kText171},
      {"no exit_transport", true, "Test No Exit\0"s, kText172},
      {"init_transport gives no stream", true, "Test Null\0"s, kText173},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so that the count below concerns this Open alone.
    fAlerts.Clear();
    if (c.hasAttr) {
      fPrinter.SetRaw("transport", c.rawName);
    } else {
      fPrinter.Remove("transport");
    }
    auto io = OpenConnection(false);
    // Fatal on purpose: the next line reads the first record, which must exist.
    ASSERT_EQ(fAlerts.Count(), 1u);
    auto record = fAlerts.Records()[0];
    // The head is the table's text without the detail that alertText adds in parentheses. The
    // condition after it compares c.alert by pointer, which works because the table holds the
    // constants themselves.
    EXPECT_EQ(AlertHead(record.request.text), c.alert);
    // Why, unless the printer names no transport at all; the connection
    // keeps the alert's text for the job's answer.
    if (c.alert != kText168) { EXPECT_FALSE(AlertDetail(record.request.text).empty()) << record.request.text; }
    EXPECT_EQ(io->FailureText(), record.request.text);
    EXPECT_EQ(record.request.title, "");
    EXPECT_EQ(record.request.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(record.request.type, B_INFO_ALERT);
    EXPECT_FALSE(record.async);
  }
}

// Open has to call exit_transport itself after a cancel. An exitCalls of 1 also shows that the
// cancel branch ran, since the branch for a null stream never calls it.
TEST_F(FerlIOTest, CancelInTheTransportEndsOpenSilently) {
  TRecorderState* state = Recorder(TestAddonDir(), "Test Cancel");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Test Cancel");
  auto io = OpenConnection(false);
  EXPECT_EQ(fAlerts.Count(), 0u);
  EXPECT_EQ(state->initCalls, 1);
  EXPECT_EQ(state->exitCalls, 1);
  EXPECT_EQ(io->fTransport, nullptr);
}

TEST_F(FerlIOTest, RequestNamesThePrinterFolder) {
  TRecorderState* state = Recorder(TestAddonDir(), "Test Recorder");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Test Recorder");
  auto io = OpenConnection(true);
  EXPECT_EQ(state->requestWhat, FourCC("TRIN"));
  EXPECT_EQ(state->printerFile, fPrinter.Path());
  EXPECT_FALSE(state->shouldWriteEot);
  EXPECT_TRUE(io->fBuffered);
  io->Close();
  EXPECT_EQ(state->exitCalls, 1);
  // These two values are what the destructor asserts, so Close must restore both.
  EXPECT_EQ(io->fAddon_image, -1);
  EXPECT_EQ(io->fExit_func, nullptr);
}

// The miss in the system folder must add no reason and raise no alert. The three bytes stay in the
// buffer until Close flushes them, so this also covers delivery through Close.
TEST_F(FerlIOTest, AddonOnlyInTheUserFolderIsFoundSecond) {
  TRecorderState* state = Recorder(TestUserAddonDir(), "Test User Only");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Test User Only");
  auto io = OpenConnection(true);
  io->Send("abc", 3);
  io->Close();
  EXPECT_EQ(state->taken, "abc");
  EXPECT_EQ(fAlerts.Count(), 0u);
}

// Pins the threshold to the byte: 15359 held bytes cause no write, and the next one does.
TEST_F(FerlIOTest, ParallelConnectionHoldsUntilThreshold) {
  TRecorderState* state = Recorder(TestAddonDir(), "Parallel Port");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Parallel Port");
  auto io = OpenConnection(true);
  ASSERT_TRUE(io->fBuffered);
  EXPECT_EQ(io->fBuffer.fBufferSize, 16384);
  EXPECT_EQ(io->fBuffer.fFlushThreshold, 15360);

  std::string data = Pattern(15370);
  // Fifteen sends of 1000 bytes and a last one of 359 make 15359, one short of the threshold.
  for (size_t at = 0; at < 15359; at += 1000) io->Send(data.data() + at, long(std::min<size_t>(1000, 15359 - at)));
  EXPECT_TRUE(state->offered.empty());
  io->Send(data.data() + 15359, 1);
  EXPECT_EQ(Sizes(state->offered), std::vector<size_t>{15360});
  // These ten start an empty buffer and stay below the threshold, so they leave only with Close.
  io->Send(data.data() + 15360, 10);
  io->Close();
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{15360, 10}));
  EXPECT_EQ(state->taken, data);
}

TEST_F(FerlIOTest, ParallelLargeSendFillsAndWritesWholeBuffers) {
  TRecorderState* state = Recorder(TestAddonDir(), "Parallel Port");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Parallel Port");
  auto io = OpenConnection(true);
  std::string first = Pattern(15000, 1), second = Pattern(20000, 2);
  io->Send(first.data(), long(first.size()));
  io->Send(second.data(), long(second.size()));
  // The first 15000 bytes are held. The second send adds 1384 to fill 16384 and writes; of the
  // remaining 18616 another 16384 fill the buffer and are written, and 2232 stay. The writes
  // exceed the threshold of 15360 because Send fills the buffer before it compares.
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{16384, 16384}));
  EXPECT_EQ(io->fBuffer.fBytesInBuffer, 2232);
  io->Flush();
  EXPECT_EQ(io->fBuffer.fBytesInBuffer, 0);
  io->Flush();  // nothing held: no write
  io->Close();
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{16384, 16384, 2232}));
  EXPECT_EQ(state->taken, first + second);
}

TEST_F(FerlIOTest, OtherConnectionsGatherSendsIntoLargeWrites) {
  TRecorderState* state = Recorder(TestAddonDir(), "Serial Port");
  ASSERT_NE(state, nullptr);
  fPrinter.SetText("transport", "Serial Port");
  auto io = OpenConnection(true);
  ASSERT_TRUE(io->fBuffered);
  EXPECT_EQ(io->fBuffer.fBufferSize, kStreamBufferSize);
  EXPECT_EQ(io->fBuffer.fFlushThreshold, kStreamBufferSize);
  // Small commands are held and go out as one write on Flush.
  const std::vector<std::string> sends = {"\x1b"
                                          "E",
                                          std::string(645, '\0'),
                                          "\x1b"
                                          "z",
                                          "x"};
  std::string all;
  for (const auto& s : sends) {
    io->Send(s.data(), long(s.size()));
    all += s;
  }
  EXPECT_TRUE(state->offered.empty());
  io->Flush();
  EXPECT_EQ(state->offered, std::vector<std::string>{all});
  // A large send goes out in whole buffers; the rest waits for Close.
  std::string big = Pattern(150000, 3);
  io->Send(big.data(), long(big.size()));
  // Flush left the buffer empty, so the first large write begins with the first byte of big, and
  // only full buffers leave before Close.
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{all.size(), 65536, 65536}));
  io->Close();
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{all.size(), 65536, 65536, 150000 - 2 * 65536}));
  EXPECT_EQ(state->taken, all + big);
}

// The stream takes at most 7 bytes a call, and each retry offers the whole remainder: 30, 23, 16,
// 9, then 2, which is taken entirely. No offer is refused, so the retry delay plays no part.
TEST_F(FerlIOTest, ShortWritesAreCompleted) {
  TRecorderState* state = Recorder(TestAddonDir(), "Test Recorder");
  ASSERT_NE(state, nullptr);
  state->acceptAtMost = 7;
  fPrinter.SetText("transport", "Test Recorder");
  auto io = OpenConnection(true);
  std::string data = Pattern(30);
  io->Send(data.data(), long(data.size()));
  io->Close();
  EXPECT_EQ(state->taken, data);
  EXPECT_EQ(Sizes(state->offered), (std::vector<size_t>{30, 23, 16, 9, 2}));
}

// failNext refuses that many writes and then accepts; failAlways refuses them all. The bound is in
// microseconds. In each case below expectSleeps is one less than expectAttempts, because no wait
// follows the last attempt.
struct RetryCase {
  const char* label;
  int failNext;
  bool failAlways;
  bool cancelled;
  bigtime_t bound;
  size_t expectAttempts;
  bool expectDelivered;
  bool expectAlert174;
  size_t expectSleeps;
};

TEST_F(FerlIOTest, RefusedWritesRetryEverySecondWithinBound) {
  // In the second case refusals come at 0, 1, 2, 3, 4 and 5 s. At 5 s the elapsed time reaches the
  // bound, which makes six attempts and five waits. In the third the cancel is seen after the
  // first refusal, before the bound is checked or any wait begins.
  const RetryCase cases[] = {
      {"recovers after three refusals", 3, false, false, 300000000, 4, true, false, 3},
      {"gives up after the bound", 0, true, false, 5000000, 6, false, true, 5},
      {"cancel stops the retry at once", 0, true, true, 300000000, 1, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fAlerts.Clear();
    TRecorderState* state = Recorder(TestAddonDir(), "Test Recorder");
    ASSERT_NE(state, nullptr);
    state->failNext = c.failNext;
    state->failAlways = c.failAlways;
    UseFakeClock(c.bound);
    // The list is static and would otherwise carry the waits of the previous case.
    TFakeClock::sleeps.clear();
    gUserCancel = c.cancelled;
    fPrinter.SetText("transport", "Test Recorder");
    auto io = OpenConnection(true);
    // Three bytes stay below the threshold, so the attempts counted here are made by Flush and not
    // by Send.
    io->Send("PCL", 3);
    io->Flush();
    EXPECT_EQ(state->offered.size(), c.expectAttempts);
    EXPECT_EQ(state->taken, c.expectDelivered ? "PCL" : "");
    EXPECT_EQ(io->IsBroken(), !c.expectDelivered);
    EXPECT_EQ(TFakeClock::sleeps, std::vector<bigtime_t>(c.expectSleeps, 1000000));
    // A connection that gave up drops later bytes without waiting again.
    io->Send("more", 4);
    io->Flush();
    if (!c.expectDelivered) { EXPECT_EQ(state->offered.size(), c.expectAttempts); }
    io->Close();
    EXPECT_EQ(state->exitCalls, 1);
    // Only giving up at the bound raises an alert; a cancelled job ends without one.
    ASSERT_EQ(fAlerts.Count(), c.expectAlert174 ? 1u : 0u);
    if (c.expectAlert174) { EXPECT_EQ(fAlerts.Records()[0].request.text, kText174); }
    // The flag is global. Left set, it would end a later case or test at its first refused write.
    gUserCancel = false;
  }
}

// Only a write that moved nothing is retried; a permanent error stops the
// connection at the first attempt, with its reason.
TEST_F(FerlIOTest, PermanentWriteErrorsStopAtOnceWithTheirReason) {
  struct Case {
    status_t status;
    const char* reason;  // empty: retried until the bound
  };
  // A stream may report a failure as a converted POSIX error or as a native status; pairs such as
  // ENOSPC and B_DEVICE_FULL must lead to the same reason. B_ERROR shows the text for a status
  // that has no description of its own.
  const Case cases[] = {
      {B_WOULD_BLOCK, ""},
      {B_TIMED_OUT, ""},
      {B_INTERRUPTED, ""},
      {B_FROM_POSIX_ERROR(ENOSPC), "no space left on device"},
      {B_DEVICE_FULL, "no space left on device"},
      {B_FROM_POSIX_ERROR(EIO), "input/output error"},
      {B_IO_ERROR, "input/output error"},
      {B_FROM_POSIX_ERROR(EPIPE), "broken pipe"},
      {B_FROM_POSIX_ERROR(ECONNRESET), "connection reset by peer"},
      {B_ERROR, "error -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(status_text(c.status));
    fAlerts.Clear();
    TRecorderState* state = Recorder(TestAddonDir(), "Test Recorder");
    ASSERT_NE(state, nullptr);
    state->failAlways = true;
    state->failStatus = c.status;
    // With a bound of 3 s and waits of 1 s, refusals come at 0, 1, 2 and 3 s, which gives the
    // three sleeps expected below.
    UseFakeClock(3000000);
    TFakeClock::sleeps.clear();
    fPrinter.SetText("transport", "Test Recorder");
    auto io = OpenConnection(true);
    io->Send("PCL", 3);
    // No Flush is called, so the write fails inside Close; the broken state and the failure text
    // must outlast it.
    io->Close();
    EXPECT_TRUE(io->IsBroken());
    ASSERT_EQ(fAlerts.Count(), 1u);
    const std::string text = fAlerts.Records()[0].request.text;
    if (c.reason[0] == '\0') {
      EXPECT_EQ(text, kText174);
      EXPECT_EQ(TFakeClock::sleeps.size(), 3u);
    } else {
      EXPECT_EQ(text, std::string("Writing to the printer failed: ") + c.reason + ". The print job was stopped.");
      // One offer and no waits: the error ended the write before the retry logic was reached.
      EXPECT_EQ(state->offered.size(), 1u);
      EXPECT_TRUE(TFakeClock::sleeps.empty());
    }
    EXPECT_EQ(io->FailureText(), text);
  }
}

// A world-writable folder or a file someone else could change is never
// loaded into the process, and the alert says why.
TEST_F(FerlIOTest, AddonsThatOthersCouldChangeAreNotLoaded) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the Xs in place, so this must be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/ferljet-addons-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string folder = root + "/Print/transport";
  // New folders get mode 0777 less the umask, so the first check below needs a umask that removes
  // write permission for group and others, such as 022.
  fs::create_directories(folder);
  const std::string file = folder + "/Test Recorder";
  fs::copy_file(TestAddonDir() + "/transport/Test Recorder", file);
  // The user folder is left empty, so that no second copy can be loaded when this one is refused.
  UseAddonDirs(root + "/Print", "");
  fPrinter.SetText("transport", "Test Recorder");
  std::string why;
  // Accepted before any mode is changed, so each refusal below comes from the changed mode alone.
  EXPECT_TRUE(IsTrustedAddonFile(file, &why)) << why;
  { OpenConnection(true)->Close(); }

  struct Case {
    const char* what;
    std::string path;
    mode_t mode;
    std::string reason;
  };
  // The last case loosens a folder two levels above the file, which shows that the whole chain is
  // walked and not just the folder that holds the add-on.
  const Case cases[] = {
      {"group-writable file", file, 0775, "the add-on " + file + " is writable by others; it is not loaded"},
      {"world-writable file", file, 0757, "the add-on " + file + " is writable by others; it is not loaded"},
      {"world-writable folder", folder, 0777, "the folder " + folder + " is writable by others"},
      {"group-writable parent", root + "/Print", 0775, "the folder " + root + "/Print is writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fAlerts.Clear();
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    EXPECT_FALSE(IsTrustedAddonFile(file, &why));
    // A search and not an equality, because a folder's reason comes wrapped in a sentence that
    // also names the add-on.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    OpenConnection(false);
    ASSERT_EQ(fAlerts.Count(), 1u);
    EXPECT_EQ(AlertHead(fAlerts.Records()[0].request.text), kText170);
    EXPECT_NE(AlertDetail(fAlerts.Records()[0].request.text).find(c.reason), std::string::npos);
    // Restored so that the next case fails for its own mode only.
    chmod(c.path.c_str(), 0755);
  }
  // A sticky folder (like /tmp) may be world-writable: nobody can replace
  // another's entries in it.
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  EXPECT_TRUE(IsTrustedAddonFile(file, &why)) << why;
  chmod(folder.c_str(), 0755);
  // Another owner, when the test may hand the file away.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(IsTrustedAddonFile(file, &why));
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    // The folder is given away and the file taken back, so the file's own check passes and the
    // reason must name the folder.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    EXPECT_FALSE(IsTrustedAddonFile(file, &why));
    EXPECT_NE(why.find("the folder " + folder + " belongs to another user"), std::string::npos) << why;
  }
  fs::remove_all(root);
}

TEST_F(FerlIOTest, BoundCountsFromTheLastProgress) {
  TRecorderState* state = Recorder(TestAddonDir(), "Test Recorder");
  ASSERT_NE(state, nullptr);
  // Four refusals, one byte taken, four refusals again: 8 s in all, but never
  // 5 s without progress, so the connection keeps going.
  state->script = {-1, -1, -1, -1, 1, -1, -1, -1, -1};
  UseFakeClock(5000000);
  fPrinter.SetText("transport", "Test Recorder");
  auto io = OpenConnection(true);
  io->Send("ab", 2);
  io->Flush();
  EXPECT_EQ(state->taken, "ab");
  // Eight waits of 1 s. Each run of four refusals reaches only 3 s when the bound is checked: 0 to
  // 3 s, then 4 to 7 s counted from the byte taken at 4 s. Counted from the start, the refusal at
  // 5 s would have given up.
  EXPECT_EQ(TFakeClock::now, 8000000);
  EXPECT_FALSE(io->IsBroken());
  io->Close();
  EXPECT_EQ(fAlerts.Count(), 0u);
}

// Spaces and inner dots are allowed, as in "Print To File" and "x.y"; ".." fails by the
// leading-dot rule.
TEST(TransportName, PlainFileNamesOnly) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"Parallel Port", true}, {"Print To File", true}, {"a", true},    {"", false},     {".", false},
      {"..", false},           {".hidden", false},      {"a/b", false}, {"/abs", false}, {"a\0b"s, false},
      {"trailing/", false},    {"x.y", true},
  };
  // Passing data and size keeps the NUL case at its full three bytes; a call with strlen would see
  // just "a" and accept it.
  for (const auto& c : cases) { EXPECT_EQ(IsPlainTransportName(c.name.data(), c.name.size()), c.plain) << c.name; }
}

// Open picks the buffer sizes by this kind, so the match must be exact: an add-on merely named
// like the parallel port gets the stream sizes.
TEST(TransportKind, TheAddOnsOwnNamesExactly) {
  const struct {
    const char* name;
    ETransportKind kind;
  } cases[] = {
      {"Parallel Port", ETransportKind::eParallelPort},
      {"USB Port", ETransportKind::eUSBPort},
      {"Serial Port", ETransportKind::eSerialPort},
      {"Network Port", ETransportKind::eNetworkPort},
      {"Print To File", ETransportKind::ePrintToFile},
      {"Preview", ETransportKind::ePreview},
      // Near misses are other add-ons: no kind is guessed from a part of a name.
      {"Test Parallel Recorder", ETransportKind::eOther},
      {"Serial Port2", ETransportKind::eOther},
      {"print to file", ETransportKind::eOther},
      {"Print To File ", ETransportKind::eOther},
      {"", ETransportKind::eOther},
      {nullptr, ETransportKind::eOther},
  };
  // The message replaces a null name, because streaming a null character pointer is undefined.
  for (const auto& c : cases) { EXPECT_EQ(transportKind(c.name), c.kind) << (c.name ? c.name : "null"); }
  EXPECT_TRUE(isDevicePort(transportKind("USB Port")));
  EXPECT_FALSE(isDevicePort(transportKind("Network Port")));
}

// The connection is never opened, so its destructor's asserts hold without a Close.
TEST(TransportGlobals, GetSocketReturnsTheOpenConnection) {
  TFerlIO io;
  gSocket = &io;
  EXPECT_EQ(&GetSocket(), &io);
  // Cleared before io goes out of scope, or the global would point to a destroyed object.
  gSocket = nullptr;
}

}  // namespace
