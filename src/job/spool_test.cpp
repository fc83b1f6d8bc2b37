// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "job/page_index.h"
#include "job/spool_file.h"
#include "job/spool_file_stream.h"
#include "job/spool_writer.h"
#include "platform/data_io.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/pixel_runs.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "printer_folder.h"
#include "runtime/entry_scope.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

// Exercises the spool format from both ends: the writer builds files in memory, then the page
// index, the full check and the record readers must agree with offsets computed by hand. Damaged
// variants are made by patching bytes of a good file at those same offsets. The fixture creates
// the memory manager before each test and expects it to hold no chunks afterwards, so an index has
// to be destroyed by the end of the test body.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override { fCall.makeMemMgr(); }
  void TearDown() override { EXPECT_EQ(gMemMgr->CountChunks(), 0); }
  TEntryScope fCall;
};

BMessage jobSettings() {
  BMessage m(FourCC("okok"));
  m.AddInt32(settings_key::kCopies, 2);
  m.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  return m;
}

// Copies the buffer, so the bytes can be patched and outlive the BMallocIO.
std::vector<uint8> bytesOf(BMallocIO& io) {
  const uint8* p = static_cast<const uint8*>(io.Buffer());
  return std::vector<uint8>(p, p + io.BufferLength());
}

// Pages of 1, 2 and 3 pictures, written by the spool writer.
std::vector<uint8> threePageSpool() {
  BMallocIO io;
  TSpoolWriter writer(&io);
  EXPECT_EQ(writer.writeSettings(jobSettings()), B_OK);
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(writer.beginPage(), B_OK);
    for (int i = 0; i < page; ++i) {
      // The pictures are all alike, which gives the records one common size and lets the tests
      // compute page offsets by multiplication.
      std::vector<uint8> pic = make_filled_rect_picture(BRect(0, 0, 99, 49), {255, 0, 0, 255});
      EXPECT_EQ(writer.addFlattenedPicture(BPoint(10, 20), BRect(0, 0, 99, 49), pic.data(), pic.size()), B_OK);
    }
    EXPECT_EQ(writer.endPage(), B_OK);
  }
  EXPECT_EQ(writer.finish(), B_OK);
  return bytesOf(io);
}

// The top byte is widened to uint32 before the shift: a byte of 0x80 or more shifted by 24 does
// not fit a signed int.
int32 le32(const std::vector<uint8>& b, size_t at) {
  return int32(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32(b[at + 3]) << 24);
}
void put32(std::vector<uint8>& b, size_t at, int32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8(uint32(v) >> (8 * i));
}
void put64(std::vector<uint8>& b, size_t at, int64 v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8(uint64(v) >> (8 * i));
}

// Page 1 starts at 28 plus this size, since the settings message directly follows the file header.
size_t settingsSize() { return size_t(jobSettings().FlattenedSize()); }

TEST_F(SpoolTest, WriterLayoutAndIndex) {
  const std::vector<uint8> spool = threePageSpool();
  // The message the writer produced is the R5 form, right after the header.
  ASSERT_GT(spool.size(), 32u);
  EXPECT_EQ(le32(spool, 4), 3);
  EXPECT_EQ(std::vector<uint8>(spool.begin() + 28, spool.begin() + 32), (std::vector<uint8>{0x31, 0x42, 0x4F, 0x46}));
  const std::vector<uint8> pic = make_filled_rect_picture(BRect(0, 0, 99, 49), {255, 0, 0, 255});
  // The worked 54-byte picture: red FILL_RECT (0, 0, 99, 49) in a state change.
  const std::vector<uint8> golden = {0x02, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0x26, 0,
                                     0,    0, 0x00, 0x02, 0x0A, 0,    0,    0,    0x06, 0x03, 0x04, 0,   0,    0,
                                     0xFF, 0, 0,    0xFF, 0x02, 0x01, 0x10, 0,    0,    0,    0,    0,   0,    0,
                                     0,    0, 0,    0,    0,    0,    0xC6, 0x42, 0,    0,    0x44, 0x42};
  EXPECT_EQ(pic, golden);

  const size_t page1 = 28 + settingsSize();
  const size_t record = 24 + pic.size();
  const std::vector<size_t> starts = {page1, page1 + 52 + record, page1 + 2 * size_t{52} + 3 * record};
  BMemoryIO io(spool.data(), spool.size());
  io.Seek(7, SEEK_SET);
  TPageIndex index(&io);
  ASSERT_EQ(index.InitCheck(), B_OK) << index.ErrorText();
  EXPECT_EQ(io.Position(), 7);  // the read position is kept
  ASSERT_EQ(index.getTotalPageCount(), 3);
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(index.getPageOffsetInSpoolFile(i), off_t(starts[i]));
    EXPECT_EQ(le32(spool, starts[i]), i + 1);  // picture count
  }
  // Page headers: count, next-page offset, 40 zero bytes; the last points at the end.
  EXPECT_EQ(le32(spool, starts[0] + 4), int32(starts[1]));
  EXPECT_EQ(le32(spool, starts[2] + 4), int32(spool.size()));
  EXPECT_EQ(le32(spool, starts[2] + 8), 0);

  char why[256] = {};
  EXPECT_TRUE(TPageIndex::verifySpoolFile(&io, why, sizeof(why))) << why;
  EXPECT_EQ(io.Position(), 7);

  // Reading a page as the page loop does.
  spool_page_header page;
  ASSERT_TRUE(read_page_header(&io, index.getPageOffsetInSpoolFile(1), &page));
  EXPECT_EQ(page.pictureCount, 2);
  for (int32 p = 0; p < page.pictureCount; ++p) {
    BPoint where;
    BRect rect;
    BPicture picture;
    ASSERT_TRUE(read_picture_record(&io, &where, &rect, &picture, why, sizeof(why))) << why;
    EXPECT_EQ(where, BPoint(10, 20));
    EXPECT_EQ(rect, BRect(0, 0, 99, 49));
    EXPECT_EQ(picture.Flatten(), pic);
  }
}

TEST_F(SpoolTest, OnePageAndNonContiguousRecords) {
  BMallocIO io;
  TSpoolWriter writer(&io);
  writer.writeSettings(jobSettings());
  writer.beginPage();
  const std::vector<uint8> pic = make_filled_rect_picture(BRect(0, 0, 9, 9), {0, 0, 0, 255});
  writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 9, 9), pic.data(), pic.size());
  writer.endPage();
  writer.finish();
  std::vector<uint8> one = bytesOf(io);
  {
    BMemoryIO in(one.data(), one.size());
    TPageIndex index(&in);
    ASSERT_EQ(index.getTotalPageCount(), 1);
    EXPECT_EQ(index.getPageOffsetInSpoolFile(0), off_t(28 + settingsSize()));
  }
  // Two pages with 100 bytes belonging to no picture between them: the
  // index follows the stored offset.
  const size_t page1 = 28 + settingsSize();
  // The second page is made by hand: the one-page file, 100 filler bytes, then a copy of
  // everything from page 1's header to the end.
  std::vector<uint8> gap(one.begin(), one.end());
  gap.insert(gap.end(), 100, 0xEE);
  const size_t page2 = gap.size();
  gap.insert(gap.end(), one.begin() + long(page1), one.end());
  // Three fields still describe the old file: the page count at offset 4, page 1's next offset,
  // which pointed at the old end, and the same offset in the copied page header. Page 1 must now
  // lead over the filler to page2, and page 2 to the new end.
  put32(gap, 4, 2);
  put64(gap, page1 + 4, int64(page2));
  put64(gap, page2 + 4, int64(gap.size()));
  BMemoryIO in(gap.data(), gap.size());
  TPageIndex index(&in);
  ASSERT_EQ(index.InitCheck(), B_OK) << index.ErrorText();
  ASSERT_EQ(index.getTotalPageCount(), 2);
  EXPECT_EQ(index.getPageOffsetInSpoolFile(1), off_t(page2));
  char why[256] = {};
  EXPECT_TRUE(TPageIndex::verifySpoolFile(&in, why, sizeof(why))) << why;
}

TEST_F(SpoolTest, APageWithoutPicturesIsABlankPage) {
  BMallocIO io;
  TSpoolWriter writer(&io);
  writer.writeSettings(jobSettings());
  writer.beginPage();
  writer.endPage();
  writer.finish();
  std::vector<uint8> bytes = bytesOf(io);
  // The picture count is the first field of the page header, so it sits exactly at the start of
  // the page.
  EXPECT_EQ(le32(bytes, 28 + settingsSize()), 0);
  BMemoryIO in(bytes.data(), bytes.size());
  TPageIndex index(&in);
  ASSERT_EQ(index.InitCheck(), B_OK) << index.ErrorText();
  EXPECT_EQ(index.getTotalPageCount(), 1);
  char why[256] = {};
  EXPECT_TRUE(TPageIndex::verifySpoolFile(&in, why, sizeof(why))) << why;
}

TEST_F(SpoolTest, DamagedFilesAreRefusedWithAReason) {
  const std::vector<uint8> good = threePageSpool();
  const size_t page1 = 28 + settingsSize();
  const size_t firstPicture = page1 + 52 + 24;
  ASSERT_EQ(good.size(), page1 + 3 * size_t{52} + 6 * size_t{78});  // 78: one picture record
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8>&)> damage;
    const char* reason;  // a phrase of the error text
    bool indexFails;     // the index already sees it (else only the full check)
  };
  const std::vector<Case> cases = {
      {"short header", [](auto& b) { b.resize(20); }, "28-byte header", true},
      {"no pages", [](auto& b) { put32(b, 4, 0); }, "at least one", true},
      {"negative pages", [](auto& b) { put32(b, 4, -3); }, "at least one", true},
      {"more pages than records", [](auto& b) { put32(b, 4, 4); }, "only 3 page records", true},
      {"huge page count", [](auto& b) { put32(b, 4, 0x7FFFFFFF); }, "only 3 page records", true},
      {"fewer pages than records", [](auto& b) { put32(b, 4, 2); }, "more page records", true},
      {"bad message magic", [](auto& b) { b[28] = 'X'; }, "settings message", true},
      {"message size past the end", [](auto& b) { put32(b, 36, 0x7FFFFFF0); }, "settings message", true},
      {"next page past the end", [page1](auto& b) { put64(b, page1 + 4, int64(b.size()) + 9); }, "outside", true},
      {"next page backwards", [page1](auto& b) { put64(b, page1 + 4, 0); }, "outside", true},
      {"next page negative", [page1](auto& b) { put64(b, page1 + 4, -52); }, "outside", true},
      {"negative picture count", [page1](auto& b) { put32(b, page1, -1); }, "pictures", true},
      {"too many pictures", [page1](auto& b) { put32(b, page1, 1000000); }, "pictures", true},
      {"picture version", [firstPicture](auto& b) { put32(b, firstPicture, 7); }, "picture", false},
      {"picture op size", [firstPicture](auto& b) { put32(b, firstPicture + 12, 0x7FFFFFFF); }, "picture", false},
      {"more pictures than the page holds", [page1](auto& b) { put32(b, page1 + 52 + 78, 3); }, "picture", false},
      {"cut inside the last page", [](auto& b) { b.resize(b.size() - 10); }, "picture", false},
  };
  for (const Case& c : cases) {
    std::vector<uint8> bytes = good;
    c.damage(bytes);
    BMemoryIO io(bytes.data(), bytes.size());
    {
      TPageIndex index(&io);
      EXPECT_EQ(index.InitCheck() != B_OK, c.indexFails) << c.what << ": " << index.ErrorText();
    }
    char why[256] = {};
    EXPECT_FALSE(TPageIndex::verifySpoolFile(&io, why, sizeof(why))) << c.what;
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  // Every truncation of the file is refused, none is a crash.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    std::vector<uint8> bytes(good.begin(), good.begin() + long(cut));
    BMemoryIO io(bytes.data(), bytes.size());
    char why[256] = {};
    EXPECT_FALSE(TPageIndex::verifySpoolFile(&io, why, sizeof(why))) << "cut at " << cut;
    EXPECT_NE(why[0], '\0');
  }
}

// The reading end of a file being written sees only what the writer has
// published: reads stop at it, a read past it waits for the writer (or its
// end or failure), and a page is found by its number whatever the order the
// pages came in.
TEST(SpoolFileStream, ReadersSeeOnlyWhatIsPublished) {
  TTempFolder folder;
  const std::string path = folder.File("s.spool");
  TSpoolFileStream stream(path.c_str());
  ASSERT_EQ(stream.InitCheck(), B_OK);
  BFile out(path.c_str(), B_READ_WRITE);
  const std::string bytes(100, 'x');
  ASSERT_EQ(out.Write(bytes.data(), bytes.size()), 100);
  std::atomic<bool> never{false};
  std::atomic<bool> stop{true};
  // Written but not published: nothing to see yet.
  EXPECT_EQ(stream.WaitForStart(stop), TSpoolFileStream::eStopped);
  off_t size = -1;
  EXPECT_EQ(stream.GetSize(&size), B_OK);
  EXPECT_EQ(size, 0);
  stream.PublishStart(40);
  EXPECT_EQ(stream.WaitForStart(never), TSpoolFileStream::eReady);
  char buffer[100];
  EXPECT_EQ(stream.ReadAt(30, buffer, 50), 10);
  EXPECT_EQ(stream.Seek(0, SEEK_END), 40);
  // Page 1 before page 0; a read past what is published waits for more.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stream.PublishPage(1, 70, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stream.PublishPage(0, 40, 70);
  });
  EXPECT_EQ(stream.ReadAt(40, buffer, 100), 60);
  off_t start = 0, end = 0;
  EXPECT_EQ(stream.WaitForPage(0, &start, &end, never), TSpoolFileStream::eReady);
  EXPECT_EQ(start, 40);
  EXPECT_EQ(end, 70);
  writer.join();
  EXPECT_EQ(stream.WaitForPage(1, &start, &end, never), TSpoolFileStream::eReady);
  EXPECT_EQ(start, 70);
  // The driver never writes into the file.
  EXPECT_LT(stream.Write(buffer, 1), 0);
  EXPECT_LT(stream.WriteAt(0, buffer, 1), 0);
  // A failure wakes a reader waiting for a page that will not come, and
  // names the reason; a read past the end then ends.
  std::thread failing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stream.PublishFailure("doc.pdf: page 3 cannot be read");
  });
  EXPECT_EQ(stream.WaitForPage(2, &start, &end, never), TSpoolFileStream::eFailed);
  failing.join();
  EXPECT_EQ(stream.FailureText(), "doc.pdf: page 3 cannot be read");
  EXPECT_EQ(stream.ReadAt(100, buffer, 10), 0);
}

// A streamed file's pages are checked one by one as they come, as the
// whole-file check checks them: a damaged record is refused with a reason
// when its page is asked for, the pages before it print.
TEST_F(SpoolTest, StreamedPagesAreCheckedWhenTheyCome) {
  TTempFolder folder;
  const std::string path = folder.File("s.spool");
  TSpoolFileStream stream(path.c_str());
  BFile out(path.c_str(), B_READ_WRITE);
  TSpoolWriter writer(&out);
  writer.streamTo(&stream, {0, 1, 2});
  ASSERT_EQ(writer.writeSettings(jobSettings()), B_OK);
  std::vector<uint8> pic = make_filled_rect_picture(BRect(0, 0, 10, 10), {0, 0, 0, 255});
  for (int page = 0; page < 2; ++page) {
    writer.beginPage();
    writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 10, 10), pic.data(), pic.size());
    writer.endPage();
  }
  TPageIndex index(&stream);
  ASSERT_EQ(index.InitCheck(), B_OK);
  EXPECT_EQ(index.getTotalPageCount(), 3);
  std::atomic<bool> never{false};
  EXPECT_TRUE(index.pageReady(1, never));
  EXPECT_TRUE(index.pageReady(0, never));
  off_t first = index.getPageOffsetInSpoolFile(0);
  EXPECT_EQ(index.getPageOffsetInSpoolFile(1),
            first + off_t(kSpoolPageHeaderSize + kSpoolPictureHeadSize + pic.size()));
  // Page 3's picture is damaged on its way to the file.
  off_t at = out.Position();
  writer.beginPage();
  pic[0] = 99;  // no picture version the platform knows
  writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, 10, 10), pic.data(), pic.size());
  writer.endPage();
  EXPECT_FALSE(index.pageReady(2, never));
  EXPECT_NE(std::string(index.ErrorText()).find("damaged"), std::string::npos) << index.ErrorText();
  EXPECT_NE(std::string(index.ErrorText())
                .find(std::to_string(at + off_t(kSpoolPageHeaderSize) + off_t(kSpoolPictureHeadSize))),
            std::string::npos)
      << index.ErrorText();
  EXPECT_EQ(writer.finish(), B_OK);
}

// A picture of one DrawPixels written straight to the file, after the ops
// an empty recording holds, is the picture a recorder makes of it, byte for
// byte, for every pixel form the spool writer stores.
TEST_F(SpoolTest, PixelsPicturesAreWrittenAsRecorded) {
  struct Case {
    color_space space;
    int32 width, height, bytesPerRow;
    size_t length;
  };
  const color_space runs = color_space(uint32(kPixelRunsSpace) | uint32(kPixelRowRepeatsSpace));
  const std::vector<Case> cases = {
      {B_RGB24, 50, 3, 152, 456},
      {B_GRAY8, 75, 2, 76, 152},
      {B_GRAY1, 100, 4, 16, 64},
      {color_space(uint32(B_RGB24) | uint32(runs)), 50, 3, 152, 17},
      {color_space(uint32(B_GRAY1) | uint32(runs)), 100, 4, 16, 9},
  };
  for (const Case& c : cases) {
    std::vector<uint8> pixels(c.length);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8(i * 7 + 3);
    const BRect src(0, 0, float(c.width - 1), float(c.height - 1));
    const BRect dst(0, 0, float(c.width) * 0.24f - 1, float(c.height) * 0.24f - 1);
    const BPoint where(12.5f, 300.25f);
    BMallocIO recorded;
    {
      BPicture picture;
      BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
      recorder.BeginPicture(&picture);
      recorder.DrawPixels(src, dst, c.width, c.height, c.bytesPerRow, c.space, pixels.data(), pixels.size());
      recorder.EndPicture();
      TSpoolWriter writer(&recorded);
      writer.beginPage();
      ASSERT_EQ(writer.addPicture(where, dst, picture), B_OK);
    }
    // What the recorder writes before any drawing: the view's state.
    BPicture state;
    {
      BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
      recorder.BeginPicture(&state);
      recorder.EndPicture();
    }
    EXPECT_FALSE(state.OpData().empty());
    BMallocIO direct;
    {
      TSpoolWriter writer(&direct);
      writer.beginPage();
      ASSERT_EQ(writer.addPixelsPicture(where, dst, state.OpData(), src, dst, c.width, c.height, c.bytesPerRow, c.space,
                                        pixels.data(), pixels.size()),
                B_OK);
    }
    EXPECT_TRUE(bytesOf(direct) == bytesOf(recorded)) << "space " << std::hex << uint32(c.space);
  }
}

}  // namespace
