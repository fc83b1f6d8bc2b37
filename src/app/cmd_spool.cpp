// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet spool dump / sample: shows what a spool file holds, and writes a
// small spool file of coloured pages for trying printers out.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app_support.h"
#include "app/document_input.h"
#include "job/page_index.h"
#include "job/spool_file.h"
#include "job/spool_writer.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/page_units.h"

namespace {

// Adds `spool dump` and `spool sample` to the command line; each parses its options into a shared
// object that its callback then hands to a worker function. Dumping goes front to back through the
// file: header, settings message, then the page chain through a TPageIndex, with each value turned
// into text that is fit for a terminal. Sampling goes the other way: it fills a settings message,
// then feeds generated rectangle pictures page by page to a TSpoolWriter. Errors end in
// ferljet::fail, and the listing printed before a late error stays on the output.
std::string typeName(type_code type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // The highest byte comes first, so 0x41424344 reads "ABCD"; a byte outside printable ASCII
    // becomes '?', which keeps the name four characters long.
    char c = char(type >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Names and texts come from the spool file: control bytes, quotes,
// backslashes and bytes that are not UTF-8 are shown as escapes, so that a
// file cannot send terminal commands or forge lines of the listing.
std::string printable(const char* text, size_t size) {
  std::string out;
  // Room for one escape: backslash, x, two hex digits and the terminating null.
  char hex[5];
  for (size_t i = 0; i < size;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so those
    // bytes, like stray continuation bytes, keep length 1 and are escaped below.
    if (c >= 0xC2 && c <= 0xF4) {
      length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // A sequence cut off by the end of the text must drop to length 1 before the loop, which
      // would otherwise read past `size`.
      if (i + length > size) length = 1;
      for (size_t k = 1; k < length; ++k) {
        // Setting the length to 1 also ends this loop.
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
      }
      // C1 control characters (C2 80 .. C2 9F), overlong forms and surrogates
      // are escaped too.
      const unsigned char next = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
      // The F4 test rejects code points above U+10FFFF. When the sequence was already refused,
      // `next` is 0 and a match here changes nothing.
      if ((c == 0xC2 && next < 0xA0) || (c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) ||
          (c == 0xF0 && next < 0x90) || (c == 0xF4 && next > 0x8F))
        length = 1;
    }
    if (length > 1) {
      out.append(text + i, length);
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      // Only the first byte of a refused sequence is escaped; the next pass judges the following
      // byte afresh. C2 9B thus comes out as \xC2\x9B.
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
    i += length;
  }
  return out;
}

// Copies the bytes because field data need not be aligned for T. It reads sizeof(T) bytes
// unchecked, so callers compare the size first.
template <typename T>
T load(const void* data) {
  T v;
  std::memcpy(&v, data, sizeof(v));
  return v;
}

// A numeric type whose size does not match its type falls out of the switch to the "<n bytes>"
// form, as unknown types do, so a malformed field is never loaded.
std::string formatItem(type_code type, const void* data, ssize_t size) {
  std::ostringstream out;
  switch (type) {
    case B_INT32_TYPE:
      if (size == 4) return std::to_string(load<int32>(data));
      break;
    case B_INT64_TYPE:
      if (size == 8) return std::to_string(load<int64>(data));
      break;
    case B_BOOL_TYPE:
      // Read as a byte, since a stored value other than 0 or 1 would not be a valid bool.
      if (size == 1) return load<uint8>(data) ? "true" : "false";
      break;
    case B_FLOAT_TYPE:
      if (size == 4) {
        out << load<float>(data);
        return out.str();
      }
      break;
    case B_POINT_TYPE:
      if (size == 8) {
        BPoint p = load<BPoint>(data);
        out << p.x << " " << p.y;
        return out.str();
      }
      break;
    case B_RECT_TYPE:
      if (size == 16) {
        BRect r = load<BRect>(data);
        out << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        return out.str();
      }
      break;
    case B_STRING_TYPE:
    case B_ASCII_TYPE:
      // The text may lack its terminating null, so the search for it stops at the item's size.
      return "\"" + printable(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size_t(size))) +
             "\"";
    default: break;
  }
  return "<" + std::to_string(size) + " bytes>";
}

void dumpSpool(const std::string& path) {
  BFile file(path.c_str(), B_READ_ONLY);
  if (file.InitCheck() != B_OK) ferljet::fail("cannot open the spool file " + ferljet::quoted(path));
  print_file_header header;
  if (!read_file_header(&file, &header)) ferljet::fail("The spool file is shorter than its 28-byte header.");
  // Nothing is shown of a file that is no spool file at all.
  file.Seek(off_t(kSpoolFileHeaderSize), SEEK_SET);
  BMessage settings;
  if (settings.Unflatten(&file) != B_OK) ferljet::fail("The job settings message in the spool file is damaged.");
  std::cout << "pages " << header.page_count << "\n";
  std::cout << "settings what " << typeName(settings.what) << "\n";
  const char* name = nullptr;
  type_code type = 0;
  int32 count = 0;
  // Fields are taken by index until GetInfo fails, and a field with three items gives three lines
  // of the same name.
  for (int32 i = 0; settings.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; ++i) {
    for (int32 item = 0; item < count; ++item) {
      const void* data = nullptr;
      ssize_t size = 0;
      if (settings.FindData(name, type, item, &data, &size) != B_OK) continue;
      std::cout << printable(name, std::strlen(name)) << " " << typeName(type) << " " << formatItem(type, data, size)
                << "\n";
    }
  }

  // The page index works with the global memory manager pointing here. The block below destroys
  // the index before the old manager is put back.
  MemMgr memory(8);
  MemMgr* previous = gMemMgr;
  gMemMgr = &memory;
  std::string error;
  {
    TPageIndex index(&file);
    if (index.InitCheck() != B_OK) error = index.ErrorText();
    // An index that failed lists no pages; its error text is kept for the end.
    const int32 pages = index.InitCheck() == B_OK ? index.getTotalPageCount() : 0;
    for (int32 i = 0; i < pages; ++i) {
      spool_page_header page;
      const off_t at = index.getPageOffsetInSpoolFile(i);
      if (!read_page_header(&file, at, &page)) break;
      std::cout << "page " << (i + 1) << " offset " << at << " pictures " << page.pictureCount << "\n";
    }
  }
  char why[256] = {};
  // Runs only after a good index, so that the first error found is the one reported.
  if (error.empty() && !TPageIndex::verifySpoolFile(&file, why, sizeof(why))) error = why;
  gMemMgr = previous;
  // Reported only now, when gMemMgr no longer points at the local manager.
  if (!error.empty()) ferljet::fail(error);
}

// The words are matched literally in writeSample; the option checks in register_spool_commands
// limit them to the known ones.
struct SampleOptions {
  std::string path;
  int pages = 3;
  int copies = 1;
  std::string paper = "letter";
  std::string orientation = "portrait";
  std::string quality = "better";
};

void writeSample(const SampleOptions& o) {
  const bool a4 = o.paper == "a4";
  const bool landscape = o.orientation == "landscape";
  // Sizes are in points, 72 to the inch: letter is 8.5 x 72 = 612 by 11 x 72 = 792.
  float width = a4 ? 595.27557f : 612;
  float height = a4 ? 841.88977f : 792;
  // Must precede the rectangles below, which take the turned size: landscape letter is 792 by 612.
  if (landscape) std::swap(width, height);
  BMessage settings(FourCC("okok"));
  settings.AddRect(settings_key::kPaperRect, BRect(0, 0, width, height));
  // Margins of 18 points left, top and right and 36 at the bottom: portrait letter gives (18, 18,
  // 594, 756).
  settings.AddRect(settings_key::kPrintableRect, BRect(18, 18, width - 18, height - 36));
  settings.AddInt32(settings_key::kXRes, kDotsPerInch);
  settings.AddInt32(settings_key::kYRes, kDotsPerInch);
  settings.AddInt32(settings_key::kOrientation, landscape ? eLandscape : ePortrait);
  settings.AddInt32(settings_key::kPaperSizeType, a4 ? eA4 : eUSLetter);
  settings.AddInt32(settings_key::kSafeMargins, 0);
  settings.AddInt32(settings_key::kFirstPage, 0);
  // First page 0 with the largest int32 as last page stands for all pages, the same pair TPageSink
  // tests for.
  settings.AddInt32(settings_key::kLastPage, 2147483647);
  settings.AddInt32(settings_key::kCopies, o.copies);
  settings.AddInt32(settings_key::kReverseOrder, 0);
  EPrintQuality quality = eBetterQuality;  // the option takes only the three words
  ferljet::ParseQualityWord(o.quality, &quality);
  settings.AddInt32(settings_key::kQuality, quality);
  settings.AddInt32(settings_key::kDuplexEngaged, 0);
  settings.AddInt32(settings_key::kUseAutoDuplexer, 0);

  BFile file(o.path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
  if (file.InitCheck() != B_OK) ferljet::fail("cannot create " + o.path);
  TSpoolWriter writer(&file);
  writer.writeSettings(settings);
  const rgb_color colours[] = {{0, 160, 220, 255}, {220, 0, 120, 255}, {240, 200, 0, 255}, {0, 0, 0, 255}};
  for (int page = 0; page < o.pages; ++page) {
    writer.beginPage();
    // A coloured band whose height tells the pages apart, and a black bar.
    const rgb_color c = colours[page % 4];
    // The bottom edge runs from 72 on the first page to 72 + 36 x 7 = 324 on the eighth, then
    // starts over; the colour repeats every four pages.
    std::vector<uint8> band =
        make_filled_rect_picture(BRect(36, 36, float(width - 72), float(72 + 36 * (page % 8))), c);
    // The bar grows by 40 points a page, its right edge at 76, 116, 156 and so on, which also
    // separates pages whose bands look alike.
    std::vector<uint8> bar = make_filled_rect_picture(
        BRect(36, float(height - 120), float(36 + 40 * (page + 1)), float(height - 90)), colours[3]);
    writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, width, height), band.data(), band.size());
    writer.addFlattenedPicture(BPoint(0, 0), BRect(0, 0, width, height), bar.data(), bar.size());
    writer.endPage();
  }
  if (writer.finish() != B_OK) ferljet::fail("cannot write " + o.path);
  std::cout << "Wrote " << o.pages << (o.pages == 1 ? " page" : " pages") << " to " << ferljet::quoted(o.path) << "\n";
}

}  // namespace

void register_spool_commands(CLI::App& app) {
  // `print` may have made the group already (it adds spool PRINTER FILE...).
  CLI::App* spool = nullptr;
  // Passing a filter makes CLI11 search the registered subcommands rather than those parsed.
  // Adding a second "spool" would be refused as a duplicate.
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return s->get_name() == "spool"; })) spool = sub;
  if (!spool) {
    spool = app.add_subcommand("spool", "Inspect and write spool files");
    spool->require_subcommand(1);
  }

  // The option keeps a plain reference to the string and the callback runs at parse time, after
  // this function has returned; the callback's copy of the pointer keeps the string alive.
  auto dumpPath = std::make_shared<std::string>();
  CLI::App* dump =
      spool->add_subcommand("dump", "Show the page count, every settings field (name type value) and every page");
  dump->add_option("SPOOLFILE", *dumpPath, "The spool file")->required();
  dump->callback([dumpPath] { dumpSpool(*dumpPath); });

  auto sample = std::make_shared<SampleOptions>();
  CLI::App* write = spool->add_subcommand("sample", "Write a spool file of simple coloured pages");
  write->add_option("SPOOLFILE", sample->path, "The spool file to write")->required();
  // Out-of-range values are rejected while parsing, so writeSample always has at least one page to
  // write.
  write->add_option("--pages", sample->pages, "Number of pages")->check(CLI::Range(1, 999));
  write->add_option("--copies", sample->copies, "Number of copies")->check(CLI::Range(1, 99));
  write->add_option("--paper", sample->paper, "Paper size")->check(CLI::IsMember({"letter", "a4"}));
  write->add_option("--orientation", sample->orientation, "Orientation")
      ->check(CLI::IsMember({"portrait", "landscape"}));
  write->add_option("--quality", sample->quality, "Print quality")->check(CLI::IsMember({"better", "faster", "gray"}));
  write->callback([sample] { writeSample(*sample); });
}
