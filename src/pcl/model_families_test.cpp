// SPDX-License-Identifier: GPL-2.0-or-later
#include "pcl/model_families.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pcl_test_support.h"
#include "printer_folder.h"

// The service streams are found through the program's cookie.
extern "C" __attribute__((visibility("default"), weak)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

namespace {

// Kept as a separate string so that a following letter such as E or b can't be read as part of the
// hex escape.
const std::string kE = "\x1b";
// What startBytes() is expected to put on the wire: 645 zero bytes and a printer reset.
std::string StartBytes() { return std::string(645, '\0') + kE + "E"; }

// Reads the expected stream from the source tree, independently of the resource lookup under test.
// ServiceOperations takes an empty result to mean that the files have not been generated.
std::string Blob(int id) { return ReadFileBytes(SourceDir() + "/resources/cat1/" + std::to_string(id) + ".bin"); }

// Builds the expected request without buildPMLRequest, so that an error there can't hide in both
// sides of a comparison. The count is the measured body size: six identifier bytes and one value
// byte give 16.
std::string Pml(std::initializer_list<int> oid, int type, std::initializer_list<int> value) {
  std::string body =
      "PML " + Bytes({0x04, 0x00, int(oid.size())}) + Bytes(oid) + Bytes({type, int(value.size())}) + Bytes(value);
  return kE + "&b" + std::to_string(body.size()) + "W" + body;
}

using TFamilyTest = TPCLTest;

// The factory returns an owning raw pointer; wrapping it here means that destroying the result
// also sends what its queue still holds.
std::unique_ptr<TPCL_encapsulator> Make(const char* model, int32 quality = eBetterQuality, int32 autoDuplex = 0,
                                        int32 engaged = 0) {
  return std::unique_ptr<TPCL_encapsulator>(
      setUpPCLEncapsulator(TPCLJobTraits::Make(model, quality, autoDuplex, engaged)));
}

TEST_F(TFamilyTest, FactoryPicksFamilyAndCompression) {
  struct Case {
    const char* model;
    bool (*isFamily)(TPCL_encapsulator*);
    const char* method;
  };
  const std::vector<Case> cases = {
      {"DeskJet 890C", [](TPCL_encapsulator* e) { return dynamic_cast<T890FamilyEncapsulator*>(e) != nullptr; }, "9"},
      {"DeskJet 895Cse", [](TPCL_encapsulator* e) { return dynamic_cast<T895FamilyEncapsulator*>(e) != nullptr; }, "2"},
      {"Apple CSW 6500", [](TPCL_encapsulator* e) { return dynamic_cast<T870FamilyEncapsulator*>(e) != nullptr; }, "9"},
      {"PhotoSmart P1100", [](TPCL_encapsulator* e) { return dynamic_cast<T970FamilyEncapsulator*>(e) != nullptr; },
       "2"},
      {"P-2150U", [](TPCL_encapsulator* e) { return dynamic_cast<T670FamilyEncapsulator*>(e) != nullptr; }, "9"},
      {"DeskJet 855C", [](TPCL_encapsulator* e) { return dynamic_cast<T850FamilyEncapsulator*>(e) != nullptr; }, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fCapture.Sink().Clear();
    auto e = Make(c.model);
    EXPECT_TRUE(c.isFamily(e.get()));
    e->TransmitCompressionMode();
    // The compression command is still held by the queue at this point, so the encapsulator has to
    // be destroyed before the wire is compared.
    e.reset();
    EXPECT_EQ(Wire(), kE + "*b" + c.method + "M");
  }
}

// The job start of every family, after the start bytes, through \e&u300D.
TEST_F(TFamilyTest, JobPrologues) {
  const std::string o7 = kE + "*o7W" + Bytes({0x08, 0x09, 0x00, 0x00, 0x07, 0x01, 0x00});
  const std::string pcl3gui = kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n" + kE + "E" + o7 + o7;
  // The two closing commands of the prologue merge with the media commands after them, so only the
  // last letter of the whole "\e&l" run is a capital.
  const std::string tail = kE + "&l0l0e2a1h0M" + kE + "*o0M" + kE + "&u300D";
  struct Case {
    const char* model;
    int32 autoDuplex, engaged;
    std::string prologue;
  };
  // The 970 rows step through the duplex flags: the binding command and its PML request are
  // expected only when both are 1.
  const std::vector<Case> cases = {
      {"DeskJet 850C", 0, 0,
       kE + "*o5W" + Bytes({4, 9, 0, 0, 0}) + kE + "&i5W" + Bytes({7, 1, 0, 0, 1}) + kE + "!-c-15V" + kE + "*o5W" +
           Bytes({7, 8, 0, 0, 2}) + kE + "*o5W" + Bytes({7, 3, 0, 0, 0})},
      {"DeskJet 870Cxi", 0, 0, pcl3gui},
      {"DeskJet 890C", 0, 0, pcl3gui},
      {"DeskJet 895Cse", 0, 0, pcl3gui},
      {"DeskJet 970Cse", 0, 0, kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n"},
      {"DeskJet 970Cse", 1, 0, kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n"},
      {"DeskJet 970Cse", 1, 1,
       kE + "%-12345X@PJL ENTER LANGUAGE=PCL3GUI\n" + kE + "&l2S" + Pml({1, 4, 1, 4, 1, 6}, 0x08, {0x00})},
      {"DeskJet 690C", 0, 0,
       kE + "%-12345X@PJL ENTER LANGUAGE=PCLSLEEK\n" + kE + "E" + kE + "*b2B" + kE + "*o5W" +
           Bytes({4, 0x0C, 0, 0, 0}) + kE + "*o1D" + kE + "*o5W" + Bytes({1, 3, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " duplex " + std::to_string(c.autoDuplex) + std::to_string(c.engaged));
    fCapture.Sink().Clear();
    auto e = Make(c.model, eBetterQuality, c.autoDuplex, c.engaged);
    // Size and quality are set before startJob, whose output is compared below.
    e->setMediaSizeType(eUSLetter);
    e->setPrintQuality(ePQNormal);
    e->startJob();
    e->moveCAP(0, 0);  // pushes out the held \e&u300D; \e*p0Y stays held
    // Compared while the encapsulator is still alive, so the held Y move is not expected. The x is
    // lower case because that Y move has the same prefix and continues the group.
    EXPECT_EQ(Printable(Wire()), Printable(StartBytes().append(c.prologue).append(tail).append(kE).append("*p0x")));
  }
}

TEST_F(TFamilyTest, AlignmentSettings) {
  const std::vector<int> a1 = {1, 4, 1, 5, 3, 2, 5}, a2 = {1, 4, 1, 5, 3, 2, 6};
  // Takes a vector because the identifiers are reused in several rows; the type byte is fixed at
  // 0x08.
  auto pml = [](const std::vector<int>& oid, std::initializer_list<int> value) {
    std::string body = "PML " + Bytes({0x04, 0x00, int(oid.size())});
    for (int b : oid) body += char(b);
    body += Bytes({0x08, int(value.size())}) + Bytes(value);
    return kE + "&b" + std::to_string(body.size()) + "W" + body;
  };
  struct Case {
    const char* model;
    char p1, p2, p3, p4;
    std::string wire;
  };
  // The two-value families ignore the last two settings, so the 127s would show up as extra
  // requests if they were sent. In the 870 row, -2 goes out first as 0xE8 and 3 second as 0x24,
  // which pins the swapped order.
  const std::vector<Case> cases = {
      {"DeskJet 850C", 0, 0, 127, 127, pml(a1, {}) + pml(a2, {})},
      {"DeskJet 690C", 0, 0, 127, 127, pml(a1, {0x00}) + pml(a2, {0x00})},
      {"DeskJet 890C", 0, 0, 127, 127, pml(a1, {0x00}) + pml(a2, {0x00})},
      {"DeskJet 870Cxi", 3, -2, 127, 127, pml(a1, {0xE8}) + pml(a2, {0x24})},
      {"DeskJet 895Cse", 5, -5, 0, 2,
       pml(a1, {0x3C}) + pml(a2, {0xC4}) + pml({1, 4, 1, 5, 3, 1, 7}, {}) + pml({1, 4, 1, 5, 3, 2, 7}, {0x18})},
      {"DeskJet 970Cse", 1, 2, 3, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fCapture.Sink().Clear();
    // The temporary encapsulator is destroyed at the end of this statement, before the wire is
    // read.
    Make(c.model)->AlignmentTransmitSettings(c.p1, c.p2, c.p3, c.p4);
    EXPECT_EQ(Printable(Wire()), Printable(c.wire));
  }
  // Six bytes up to the W and a body of 16; a value byte adds one, and the count keeps its two
  // digits.
  EXPECT_EQ(pml(a1, {}).size(), 22u);
  EXPECT_EQ(pml(a1, {0}).size(), 23u);
}

// Service operations that send commands or the service streams.
TEST_F(TFamilyTest, ServiceOperations) {
  // Without the generated streams the expected bytes would be incomplete, so the test is skipped
  // instead of failing.
  if (Blob(3).empty()) GTEST_SKIP() << "resources/cat1 has not been generated";
  const std::string clean850 = StartBytes() + kE + "*o5W" + Bytes({7, 6, 0, 0, 1});
  const std::string cleanPml = StartBytes() + Pml({1, 4, 1, 5, 1, 1}, 0x04, {0x64});
  enum Op { eTest, eClean, eQuery, eResults };
  struct Case {
    const char* model;
    Op op;
    std::string wire;
    // Expected transport flushes: one for a query page, none for the other operations in the
    // table.
    int flushes;
  };
  const std::vector<Case> cases = {
      {"DeskJet 850C", eTest, StartBytes() + kE + "z", 0},
      {"DeskJet 690C", eTest, StartBytes() + kE + "z", 0},
      {"DeskJet 895Cse", eTest, Blob(3), 0},
      {"DeskJet 970Cse", eTest, Blob(3), 0},
      {"DeskJet 850C", eClean, clean850, 0},
      {"DeskJet 870Cxi", eClean, clean850, 0},
      {"DeskJet 890C", eClean, cleanPml, 0},
      {"DeskJet 690C", eClean, cleanPml, 0},
      {"DeskJet 970Cse", eClean, StartBytes() + Blob(7) + Blob(8) + Blob(3), 0},
      {"DeskJet 850C", eQuery, StartBytes() + Blob(0), 1},
      {"DeskJet 890C", eQuery, StartBytes() + Blob(2), 1},
      {"DeskJet 895Cse", eQuery, StartBytes() + Blob(4), 1},
      {"DeskJet 970Cse", eQuery, StartBytes() + Blob(6), 1},
      {"DeskJet 690C", eQuery, StartBytes() + Blob(9), 1},
      {"DeskJet 870Cxi", eResults, Blob(1), 0},
      {"DeskJet 890C", eResults, Blob(1), 0},
      {"DeskJet 895Cse", eResults, StartBytes() + Blob(5), 0},
      {"DeskJet 970Cse", eResults, "", 0},
      {"DeskJet 690C", eResults, Blob(10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " op " + std::to_string(c.op));
    fCapture.Sink().Clear();
    // The count is taken as a difference, so the check doesn't depend on Clear resetting it.
    const int32 flushesBefore = fCapture.Sink().FlushCount();
    {
      // The inner scope separates two checks: the size is compared while the encapsulator exists,
      // the full bytes after its destruction, which must add nothing.
      auto e = Make(c.model);
      switch (c.op) {
        case eTest: e->testPage(); break;
        case eClean: e->cleanPens(); break;
        case eQuery: e->AlignmentPrintQueryPage(); break;
        case eResults: e->AlignmentPrintResultsPage(); break;
      }
      // Nothing may stay held: the service jobs close the connection first.
      EXPECT_EQ(Wire().size(), c.wire.size());
    }
    // A plain truth check keeps whole service streams out of the failure message; only the first
    // 80 bytes are printed.
    EXPECT_TRUE(Wire() == c.wire) << Printable(Wire().substr(0, 80));
    EXPECT_EQ(fCapture.Sink().FlushCount() - flushesBefore, c.flushes);
  }
}

TEST(PMLRequest, WorkedExampleBytes) {
  const unsigned char oid[] = {0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x05};
  unsigned char out[48];
  // The value is setting -2 times 12. The count is 9 + 7 + 1, seen in the expected bytes as the
  // digits 0x31 0x37, and the last byte is -24 as 0xE8.
  const long n = buildPMLRequest(oid, 7, 0x08, -24, 1, out, sizeof out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
            Bytes({0x1B, 0x26, 0x62, 0x31, 0x37, 0x57, 0x50, 0x4D, 0x4C, 0x20, 0x04, 0x00,
                   0x07, 0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x05, 0x08, 0x01, 0xE8}));
}

}  // namespace
