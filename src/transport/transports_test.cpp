// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fake_printer.h"
#include "transport_test_env.h"

namespace {

// Drives the transports end to end: a test stores a transport name and an address in the fake
// printer's settings, sends a job through TFerlIO, then compares what arrived at the far end. That
// end is a TFakePrinter on the network, the master side of a TPty, or files in a temporary folder.
// Failures are judged by the alerts the fixture records, so a test of a good job may also check
// that there were none. SendThrough and ExpectRefused cover the plain cases; tests of stalls,
// cancelling and early ends hold the TFerlIO themselves.
const char* const kText173 = "Tranport could not be initialized so the print job will be cancelled.";
const char* const kText174 = "Printer not responding.";

class TransportsTest : public TransportEnv {
 protected:
  void SetUp() override {
    TransportEnv::SetUp();
    UseAddonDirs(RealAddonDir(), TestUserAddonDir());
  }

  // Opens `transport` at `address`, sends `data`, closes; false when it did not open.
  bool SendThrough(const char* transport, const std::string& address, const std::string& data) {
    // The settings must be stored before Open, and they stay stored for later calls in the same
    // test.
    fPrinter.SetText("transport", transport);
    fPrinter.SetText("transport_address", address);
    TFerlIO io;
    if (!io.Open()) return false;
    io.Send(data.data(), long(data.size()));
    io.Close();
    // True says only that the transport opened; whether the bytes arrived is for the caller to
    // check at the receiver.
    return true;
  }

  void ExpectRefused(const char* transport, const std::string& address) {
    SCOPED_TRACE(std::string(transport) + " at \"" + address + "\"");
    // Earlier alerts are dropped so that the count of 1 below belongs to this attempt, which lets
    // tests call this in a loop.
    fAlerts.Clear();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendThrough(transport, address, "x"));
    // A bad address has to fail promptly, not after a long connection or device wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_EQ(fAlerts.Count(), 1u);
    const std::string text = fAlerts.Records()[0].request.text;
    EXPECT_EQ(AlertHead(text), kText173);
    // Why, from the transport itself.
    EXPECT_EQ(AlertDetail(text).rfind(std::string(transport) + ": ", 0), 0u) << text;
  }
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The bytes run 17, 148, 23, 154 and so on. Since 131 is odd, 256 bytes in a row hold each byte
  // value once, including NUL, line feed and the XON and XOFF codes, so a port that alters or
  // swallows control bytes is noticed. The pattern repeats every 256 bytes.
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 17) & 0xFF);
  return s;
}

// A pseudo terminal: its slave side is a character device like a port.
struct TPty {
  // raw: the test sets the slave to raw bytes itself (a port that the
  // transport does not configure).
  explicit TPty(bool raw = true) {
    // The slave cannot be opened until grantpt and unlockpt have run on the master, so this order
    // matters.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    // ptsname returns a pointer to static storage that a later call may overwrite, so the path is
    // copied into a string.
    slavePath = ptsname(master);
    // Keep the slave open so the master reads stay valid after the transport closes.
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    // Left as it is, the slave keeps the terminal's normal line handling, and raw bytes then prove
    // that the transport set them.
    if (!raw) return;
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  ~TPty() {
    ::close(slave);
    ::close(master);
  }
  std::string ReadAvailable() {
    std::string out;
    char buf[4096];
    int flags = fcntl(master, F_GETFL);
    // Without O_NONBLOCK the read after the last byte would wait forever, since the slave is still
    // open. The old flags are put back after the loop.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    fcntl(master, F_SETFL, flags);
    return out;
  }
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

TEST_F(TransportsTest, NetworkPortDeliversEveryByteInOrder) {
  TFakePrinter printer;
  std::string data = Pattern(100000);
  ASSERT_TRUE(SendThrough("Network Port", printer.Address(), data));
  // The tail of the job can still be on its way after Close, so the received bytes are compared
  // only once the printer has seen the connection end.
  ASSERT_TRUE(printer.WaitForClosed(1));
  EXPECT_EQ(printer.ConnectionCount(), 1);
  EXPECT_EQ(printer.Received(), data);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(TransportsTest, NetworkPortCompletesShortWritesToASlowPrinter) {
  TFakePrinter printer(TFakePrinter::Mode::kTrickle);
  // 8 << 20 is 8,388,608 bytes, meant to outrun the socket buffers of a slow reader. Writes then
  // take only part of the data, and a sender that did not resume at the right byte would lose or
  // repeat some.
  std::string data = Pattern(8 << 20);
  ASSERT_TRUE(SendThrough("Network Port", printer.Address(), data));
  ASSERT_TRUE(printer.WaitForClosed(1, 20000));
  EXPECT_EQ(printer.Received(), data);
}

TEST_F(TransportsTest, NetworkPortUnreachableOrBadAddressFailsTheOpen) {
  TFakePrinter refusing(TFakePrinter::Mode::kRefuse);
  ExpectRefused("Network Port", refusing.Address());
  // The list has a missing port, port 0, 65536 (one above the highest port), letters for a port,
  // an unclosed bracket, text after a bracket, a space, a leading dash, a second port and a slash.
  // Each must fail the open with its own alert.
  for (const char* address : {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:abc", "[::1", "[::1]x",
                              "a b", "-host", "127.0.0.1:9100:1", "host/x:9100"}) {
    ExpectRefused("Network Port", address);
  }
}

TEST_F(TransportsTest, NetworkPortTakesABracketedAddress) {
  TFakePrinter printer;
  // ESC and E are separate literals because E is a hex digit: written together, the compiler would
  // read one escape, \x1bE.
  ASSERT_TRUE(SendThrough("Network Port", "[127.0.0.1]:" + std::to_string(printer.Port()),
                          "\x1b"
                          "E"));
  ASSERT_TRUE(printer.WaitForClosed(1));
  EXPECT_EQ(printer.Received(), "\x1b"
                                "E");
}

TEST_F(TransportsTest, StalledPrinterIsGivenUpAfterTheBound) {
  TFakePrinter printer(TFakePrinter::Mode::kStall);
  UseFakeClock(3000000);
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  TFerlIO io;
  ASSERT_TRUE(io.Open());
  // 16 MiB is more than the connection is expected to buffer, so the send runs into the stall
  // instead of ending early.
  std::string data = Pattern(16 << 20);
  io.Send(data.data(), long(data.size()));
  EXPECT_TRUE(io.IsBroken());
  // The send must give up when the fake clock reads exactly 3000000, the figure passed to
  // UseFakeClock.
  EXPECT_EQ(TFakeClock::now, 3000000);
  io.Close();
  ASSERT_EQ(fAlerts.Count(), 1u);
  EXPECT_EQ(fAlerts.Records()[0].request.text, kText174);
}

TEST_F(TransportsTest, StalledPrinterThatRecoversGetsEveryByte) {
  TFakePrinter printer(TFakePrinter::Mode::kStall);
  printer.SetStallAfter(64 << 10);
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  TFerlIO io;
  ASSERT_TRUE(io.Open());
  // Send does not return while the printer stalls, so another thread has to resume it. The pause
  // of 2500 ms is longer than two write waits of kWriteWaitMs (1000).
  std::thread resumer([&printer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    printer.Resume();
  });
  std::string data = Pattern(16 << 20);
  io.Send(data.data(), long(data.size()));
  // The thread is joined before the first ASSERT that follows, because an early return with a
  // joinable std::thread would terminate the program.
  resumer.join();
  EXPECT_FALSE(io.IsBroken());
  io.Close();
  ASSERT_TRUE(printer.WaitForClosed(1, 20000));
  EXPECT_EQ(printer.Received(), data);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

// A printer that closed the connection will not take the job later: the job
// stops at once with the reason, without waiting for the retry bound.
TEST_F(TransportsTest, PrinterThatHangsUpStopsTheJobAtOnce) {
  TFakePrinter printer(TFakePrinter::Mode::kHangUp);
  UseFakeClock(2000000);
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  TFerlIO io;
  ASSERT_TRUE(io.Open());
  // The hang-up must be complete before the first send, or the test would depend on timing.
  ASSERT_TRUE(printer.WaitForClosed(1));
  std::string data = Pattern(1 << 20);
  // The kernel may still accept data on a connection the other end has closed and report the error
  // only later, so up to four sends are allowed.
  for (int i = 0; i < 4 && !io.IsBroken(); ++i) io.Send(data.data(), long(data.size()));
  EXPECT_TRUE(io.IsBroken());
  io.Close();
  EXPECT_TRUE(TFakeClock::sleeps.empty());
  ASSERT_EQ(fAlerts.Count(), 1u);
  const std::string text = fAlerts.Records()[0].request.text;
  // Either error is correct: which one appears depends on whether the write meets a closed
  // connection or a reset from the peer.
  EXPECT_TRUE(text == "Writing to the printer failed: broken pipe. The print job was stopped." ||
              text == "Writing to the printer failed: connection reset by peer. The print job was stopped.")
      << text;
  EXPECT_EQ(io.FailureText(), text);
}

TEST_F(TransportsTest, CancelEndsTheWaitForAStalledPrinter) {
  TFakePrinter printer(TFakePrinter::Mode::kStall);
  fPrinter.SetText("transport", "Network Port");
  fPrinter.SetText("transport_address", printer.Address());
  TFerlIO io;
  ASSERT_TRUE(io.Open());
  // The flag is raised from a second thread because this one is inside Send when the cancel comes,
  // 1500 ms later.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    gUserCancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  std::string data = Pattern(16 << 20);
  io.Send(data.data(), long(data.size()));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(io.IsBroken());
  io.Close();
  // The user asked for the stop, so the job ends as broken but without an alert.
  EXPECT_EQ(fAlerts.Count(), 0u);
}

TEST_F(TransportsTest, PrintToFileNumbersJobsInAFolderAndNeverOverwrites) {
  TTempFolder out;
  {
    int fd = ::open(out.File("job-1.pcl").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);
  }
  ASSERT_TRUE(SendThrough("Print To File", out.Path(), "first"));
  // A trailing slash names the same folder, and the numbering goes on from the files already
  // there: 1 was taken before the test, 2 by the first job, so this one gets 3.
  ASSERT_TRUE(SendThrough("Print To File", out.Path() + "/", "second"));
  EXPECT_EQ(ReadFileBytes(out.File("job-1.pcl")), "keep");
  EXPECT_EQ(ReadFileBytes(out.File("job-2.pcl")), "first");
  EXPECT_EQ(ReadFileBytes(out.File("job-3.pcl")), "second");

  ASSERT_TRUE(SendThrough("Print To File", out.File("named.pcl"), "third"));
  EXPECT_EQ(ReadFileBytes(out.File("named.pcl")), "third");
  // An explicit file name is not numbered: when it exists, the open is refused and the contents
  // must stay as they were.
  ExpectRefused("Print To File", out.File("named.pcl"));
  EXPECT_EQ(ReadFileBytes(out.File("named.pcl")), "third");
  ExpectRefused("Print To File", out.File("no-such-folder/x.pcl"));
  ExpectRefused("Print To File", "relative.pcl");
  ExpectRefused("Print To File", "");
}

TEST_F(TransportsTest, DevicePortsWriteToACharacterDevice) {
  for (const char* transport : {"Parallel Port", "USB Port"}) {
    SCOPED_TRACE(transport);
    TPty pty;
    // Nothing reads the master until the job is closed, so the terminal has to buffer all 5000
    // bytes. ReadAvailable then needs more than one of its 4096-byte reads.
    std::string data = Pattern(5000);
    ASSERT_TRUE(SendThrough(transport, pty.slavePath, data));
    EXPECT_EQ(pty.ReadAvailable(), data);
  }
}

TEST_F(TransportsTest, MissingOrWrongDevicesFailTheOpen) {
  TTempFolder dir;
  {
    int fd = ::open(dir.File("plain").c_str(), O_WRONLY | O_CREAT, 0644);
    ::close(fd);
  }
  // Nobody opens the other end of this FIFO, so a blocking open for writing would hang here
  // instead of failing.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  for (const char* transport : {"Parallel Port", "USB Port", "Serial Port"}) {
    ExpectRefused(transport, dir.File("missing"));
    ExpectRefused(transport, dir.File("plain"));
    ExpectRefused(transport, dir.File("fifo"));
    ExpectRefused(transport, dir.Path());
    ExpectRefused(transport, "dev/lp0");
  }
  // Refusing a regular file must not leave bytes in it.
  EXPECT_EQ(ReadFileBytes(dir.File("plain")), "");
}

TEST_F(TransportsTest, SerialPortTakesItsSettingsFromThePrinter) {
  TPty pty(false);
  fPrinter.SetText("transport", "Serial Port");
  fPrinter.SetText("transport_address", pty.slavePath);
  fPrinter.SetText("_serial/DataRate", "19200");
  fPrinter.SetText("_serial/StopBits", "2");
  fPrinter.SetText("_serial/DataBits", "7");
  fPrinter.SetText("_serial/Parity", "Even");
  fPrinter.SetText("_serial/FlowControl", "Hardware");
  TFerlIO io;
  ASSERT_TRUE(io.Open());
  termios tio{};
  // Terminal settings belong to the tty and not to a descriptor, so the test's own slave
  // descriptor shows what the transport set.
  ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
  // A pseudo terminal keeps the rate and the raw modes; it ignores framing
  // and flow control, which the refusal cases below cover.
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  // With output processing still on, the line feed would reach the master as carriage return and
  // line feed, four bytes instead of three.
  io.Send("\x1b"
          "E\n",
          3);
  io.Close();
  EXPECT_EQ(pty.ReadAvailable(), "\x1b"
                                 "E\n");
}

TEST_F(TransportsTest, SerialPortRefusesSettingsItCannotTake) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"_serial/DataRate", "12345"}, {"_serial/DataRate", "fast"}, {"_serial/StopBits", "3"},
      {"_serial/DataBits", "9"},     {"_serial/Parity", "Maybe"},  {"_serial/FlowControl", "Yes"},
  };
  for (const auto& c : cases) {
    TPty pty;
    fPrinter.SetText(c.key, c.value);
    ExpectRefused("Serial Port", pty.slavePath);
    // The bad value is removed so that the next case fails on its own key. configure checks the
    // rate first, so a leftover "12345" would hide every later case.
    fPrinter.Remove(c.key);
  }
  TPty pty(false);  // defaults (57600 8N1) when no settings are stored
  ASSERT_TRUE(SendThrough("Serial Port", pty.slavePath, "ok\n"));
  EXPECT_EQ(pty.ReadAvailable(), "ok\n");
}

TEST_F(TransportsTest, PreviewWritesOnePngPerPageBesideTheJob) {
  TTempFolder out;
  // Two pages of two black raster rows each (method 0, one plane).
  const std::string page = "\x1b*t300R\x1b*r1A\x1b*b0M\x1b*b2W\xff\xff\x1b*b2W\xf0\x0f\x1b*rC\f";
  // The same page twice between two resets, so a page count of 2 comes from the form feeds and not
  // from separate jobs.
  const std::string job = "\x1b"
                          "E" +
                          page + page +
                          "\x1b"
                          "E";
  ASSERT_TRUE(SendThrough("Preview", out.Path(), job));
  EXPECT_EQ(ReadFileBytes(out.File("job-1.pcl")), job);
  for (const char* png : {"job-1-page-1.png", "job-1-page-2.png"}) {
    EXPECT_EQ(ReadFileBytes(out.File(png)).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
  }
  // The form feed that ends page 2 must not start a third.
  EXPECT_EQ(ReadFileBytes(out.File("job-1-page-3.png")), "");

  ASSERT_TRUE(SendThrough("Preview", out.Path(),
                          "\x1b"
                          "E"));  // no page at all
  EXPECT_EQ(ReadFileBytes(out.File("job-2.pcl")), "\x1b"
                                                  "E");
  EXPECT_EQ(ReadFileBytes(out.File("job-2-page-1.png")), "");

  ExpectRefused("Preview", out.File("missing-folder"));
  ExpectRefused("Preview", "relative");
}

}  // namespace

namespace {

// A job that ends early (cancelled, or a write failed) is never kept as if
// it were whole: Print To File and Preview keep its bytes as
// NAME.incomplete, Preview draws no pages of it, and the job number stays
// taken.
TEST_F(TransportsTest, JobsThatEndEarlyAreKeptAsIncomplete) {
  TTempFolder out;
  const std::string page = "\x1b*t300R\x1b*r1A\x1b*b0M\x1b*b2W\xff\xff\x1b*rC\f";
  for (const char* transport : {"Print To File", "Preview"}) {
    SCOPED_TRACE(transport);
    fPrinter.SetText("transport", transport);
    fPrinter.SetText("transport_address", out.Path());
    // The second round shows that job-1.pcl.incomplete still holds number 1, although job-1.pcl
    // itself is gone.
    for (int n = 1; n <= 2; ++n) {
      TFerlIO io;
      ASSERT_TRUE(io.Open());
      io.Send(page.data(), long(page.size()));
      io.MarkIncomplete();
      io.Close();
    }
    for (const char* name : {"job-1.pcl.incomplete", "job-2.pcl.incomplete"}) {
      EXPECT_EQ(ReadFileBytes(out.File(name)), page) << name;
    }
    for (const char* name : {"job-1.pcl", "job-2.pcl", "job-1-page-1.png"}) {
      EXPECT_FALSE(std::filesystem::exists(out.File(name))) << name;
    }
    // The folder is emptied so that the next transport starts again at job-1.
    std::filesystem::remove_all(out.Path());
    std::filesystem::create_directory(out.Path());
  }
  // A file target keeps its name free for the next job.
  const std::string file = out.File("report.pcl");
  fPrinter.SetText("transport", "Print To File");
  fPrinter.SetText("transport_address", file);
  {
    TFerlIO io;
    ASSERT_TRUE(io.Open());
    io.Send(page.data(), long(page.size()));
    io.MarkIncomplete();
    io.Close();
  }
  EXPECT_EQ(ReadFileBytes(file + ".incomplete"), page);
  // The incomplete file was moved away from this name, so the same target can be opened again
  // without being refused as existing.
  ASSERT_TRUE(SendThrough("Print To File", file, page));
  EXPECT_EQ(ReadFileBytes(file), page);
  EXPECT_EQ(fAlerts.Count(), 0u);
}

}  // namespace
