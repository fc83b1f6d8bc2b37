// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and deletes the whole tree at the end of the scope. Tests
// declare it first, because locals are destroyed in reverse order and the folder then outlives the
// files and nodes opened in it.
class TempDir {
 public:
  TempDir() {
    // An unset variable and an empty one both select /tmp.
    const char* base = std::getenv("FERLJET_TEST_BUILD_DIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/pcore-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. The vector
    // copies only the string's characters, which is why the terminating NUL is added by hand.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    // An ASSERT macro returns an expression, which a constructor may not do, so a failure is only
    // recorded here.
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    fPath = buf.data();
  }
  ~TempDir() { fs::remove_all(fPath); }
  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& leaf) const { return fPath + "/" + leaf; }

 private:
  std::string fPath;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv or unsetenv may invalidate the pointer
  // getenv returned. A null value unsets the variable, which is not the same as setting it to "".
  ScopedEnv(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty optional records that the variable did not exist, so it is removed again instead of
    // being left as an empty string.
    if (fOld) setenv(fName.c_str(), fOld->c_str(), 1);
    else unsetenv(fName.c_str());
  }

 private:
  std::string fName;
  std::optional<std::string> fOld;
};

// Keeps a test's choice of attribute storage from leaking into the tests that run after it. Nested
// scopes unwind correctly because each one restores the setting it found.
class ScopedSidecar {
 public:
  // The member initialiser runs before the body, so fOld captures the setting before it is
  // changed.
  explicit ScopedSidecar(bool forced) : fOld(attr_sidecar_forced()) { set_attr_sidecar_forced(forced); }
  ~ScopedSidecar() { set_attr_sidecar_forced(fOld); }

 private:
  bool fOld;
};

// Reads in binary so bytes compare exactly. A missing file yields an empty string, so it shows up
// as a failed comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(File, OpenModes) {
  TempDir dir;
  std::string path = dir / "spool";
  struct Case {
    const char* what;
    uint32 mode;
    bool exists;
    status_t expected;
  };
  // Creation depends on B_CREATE_FILE alone: write access to a missing file still fails.
  // B_FAIL_IF_EXISTS matters only when the file is there, so the same mode, 0x0302, appears once
  // with each outcome.
  const Case cases[] = {
      {"read missing", B_READ_ONLY, false, B_ENTRY_NOT_FOUND},
      {"write missing", B_WRITE_ONLY, false, B_ENTRY_NOT_FOUND},
      {"create missing", B_WRITE_ONLY | B_CREATE_FILE, false, B_OK},
      {"create existing", B_READ_WRITE | B_CREATE_FILE, true, B_OK},
      {"exclusive on existing", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, true, B_FILE_EXISTS},
      {"exclusive on missing", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, false, B_OK},
      {"read existing", B_READ_ONLY, true, B_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row left, so the rows do not depend on their order. Removing a
    // missing file is not an error.
    fs::remove(path);
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // closed before BFile opens the path.
    if (c.exists) std::ofstream(path) << "old";
    BFile file(path.c_str(), c.mode);
    EXPECT_EQ(file.InitCheck(), c.expected);
  }
  // A BFile refuses a directory even for reading, while BNode and BDirectory accept one.
  BFile onDir(dir.Path().c_str(), B_READ_ONLY);
  EXPECT_EQ(onDir.InitCheck(), B_IS_A_DIRECTORY);

  std::ofstream(path) << "0123456789";
  {
    // B_CREATE_FILE is left out on purpose: erasing works on the existing ten-byte file and brings
    // its size to 0 at opening.
    BFile erase(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
    ASSERT_EQ(erase.InitCheck(), B_OK);
    off_t size = -1;
    EXPECT_EQ(erase.GetSize(&size), B_OK);
    EXPECT_EQ(size, 0);
  }
  BFile readOnly(path.c_str(), B_READ_ONLY);
  EXPECT_TRUE(readOnly.IsReadable());
  EXPECT_FALSE(readOnly.IsWritable());
  // Only the sign is checked, so the test does not fix which negative status a refused write
  // gives.
  EXPECT_LT(readOnly.Write("x", 1), 0);
}

TEST(File, ReadWriteSeekAndSize) {
  TempDir dir;
  BFile file((dir / "f").c_str(), B_READ_WRITE | B_CREATE_FILE);
  ASSERT_EQ(file.InitCheck(), B_OK);
  EXPECT_EQ(file.Write("abcdef", 6), 6);
  EXPECT_EQ(file.Position(), 6);
  // The write starts beyond the end at 6, which leaves a gap at offsets 6 to 9. The size becomes
  // 10 + 1 = 11.
  EXPECT_EQ(file.WriteAt(10, "Z", 1), 1);
  EXPECT_EQ(file.Position(), 6);  // WriteAt leaves the position
  off_t size;
  ASSERT_EQ(file.GetSize(&size), B_OK);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(file.Seek(2, SEEK_SET), 2);
  char buf[4] = {};
  EXPECT_EQ(file.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Relative to the end: 11 - 1 = 10. The next seek counts from there, giving 10 - 1 = 9.
  EXPECT_EQ(file.Seek(-1, SEEK_END), 10);
  EXPECT_EQ(file.Seek(-1, SEEK_CUR), 9);
  EXPECT_EQ(file.ReadAt(0, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  // Reading exactly at the end, offset 11 of 11, is end of file and gives 0, not an error.
  EXPECT_EQ(file.ReadAt(11, buf, 2), 0);
  // A target before the start of the file is refused with a status; it is not clamped to 0.
  EXPECT_EQ(file.Seek(-100, SEEK_SET), B_BAD_VALUE);
  EXPECT_EQ(file.SetSize(3), B_OK);
  ASSERT_EQ(file.GetSize(&size), B_OK);
  EXPECT_EQ(size, 3);
  // A file that was never opened answers I/O calls with B_NO_INIT, the same status InitCheck
  // reports.
  BFile unset;
  EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
  EXPECT_EQ(unset.Read(buf, 1), B_NO_INIT);
}

// ---------------------------------------------------------------------------
// Attributes, with extended attributes and with sidecar files

class Attributes : public ::testing::TestWithParam<bool> {
 protected:
  bool Sidecar() const { return GetParam(); }
  // Sets the storage switch first, then checks that the xattr run can work here. Without the skip,
  // the raw getxattr checks would fail on a file system that refuses extended attributes.
  void SetUp() override {
    fSidecar.emplace(Sidecar());
    if (!Sidecar()) {
      // The probe file stays in fDir, so the xattr run must expect it in the folder listing later.
      std::string probe = fDir / "probe";
      std::ofstream(probe) << "";
      if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no extended attributes here";
    }
  }
  TempDir fDir;
  // Optional because the switch is set in SetUp, not when the fixture is constructed. Destroying
  // the fixture restores the old setting.
  std::optional<ScopedSidecar> fSidecar;
};

// Each target is written through one node, then read and changed through a second one, so values
// must pass through storage and not only through the first node's memory. The raw storage is
// inspected last, after the edits.
TEST_P(Attributes, ReadWriteInfoRemoveOnFilesAndDirectories) {
  std::string filePath = fDir / "job.spool";
  std::ofstream(filePath) << "spool";
  std::string dirPath = fDir / "DeskJet 970";
  fs::create_directory(dirPath);
  struct Target {
    const char* what;
    std::string path;
    std::string sidecar;
  };
  // The two sidecar places differ: a file's lies beside it and carries its leaf name, a
  // directory's lies inside it.
  const Target targets[] = {{"file", filePath, fDir / ".job.spool.ferljet-attrs"},
                            {"directory", dirPath, dirPath + "/.ferljet-attrs"}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.what);
    {
      BNode node(t.path.c_str());
      ASSERT_EQ(node.InitCheck(), B_OK);
      // The length counts the terminating NUL: nine characters plus one. The NUL is stored as
      // ordinary data, which lets the later reads be compared as C strings.
      EXPECT_EQ(node.WriteAttr("_spool/Status", B_ASCII_TYPE, 0, "Completed", 10), 10);
      const int32 language = 1000;
      EXPECT_EQ(node.WriteAttr("UI Language", B_INT32_TYPE, 0, &language, 4), 4);
      const float where[2] = {12.5f, 40};
      EXPECT_EQ(node.WriteAttr("ferl_status_window_posn", B_POINT_TYPE, 0, where, 8), 8);
    }
    // A fresh node sees what the first one wrote.
    BNode node(t.path.c_str());
    char text[32] = {};
    // The buffer holds 32 bytes but the result is 10: a read returns what is stored, not what was
    // asked for.
    EXPECT_EQ(node.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, text, sizeof(text)), 10);
    EXPECT_STREQ(text, "Completed");
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("_spool/Status", &info), B_OK);
    EXPECT_EQ(info.type, B_ASCII_TYPE);
    // The size covers the data only; the four bytes of the type code are not counted.
    EXPECT_EQ(info.size, 10);
    int32 language = 0;
    EXPECT_EQ(node.ReadAttr("UI Language", B_INT32_TYPE, 0, &language, 4), 4);
    EXPECT_EQ(language, 1000);
    float where[2] = {};
    EXPECT_EQ(node.ReadAttr("ferl_status_window_posn", B_POINT_TYPE, 0, where, 8), 8);
    EXPECT_EQ(where[0], 12.5f);
    EXPECT_EQ(where[1], 40.0f);

    // Offsets and short buffers.
    EXPECT_EQ(node.ReadAttr("_spool/Status", B_ASCII_TYPE, 4, text, 3), 3);
    // Offsets count from 0 in the data, so bytes 4 to 6 of "Completed" are "let".
    EXPECT_EQ(std::string(text, 3), "let");
    EXPECT_EQ(node.ReadAttr("_spool/Status", B_ASCII_TYPE, 10, text, 3), 0);
    // Offset 0 replaces the whole value; a later offset patches it.
    EXPECT_EQ(node.WriteAttr("_spool/Status", B_ASCII_TYPE, 0, "Cancelled", 10), 10);
    // The shorter value must leave no tail of "Cancelled" behind, so the size drops from 10 to 5.
    EXPECT_EQ(node.WriteAttr("_spool/Status", B_ASCII_TYPE, 0, "Done", 5), 5);
    ASSERT_EQ(node.GetAttrInfo("_spool/Status", &info), B_OK);
    EXPECT_EQ(info.size, 5);
    // Offset 4 is the NUL that ends "Done". Three bytes written there replace it and extend the
    // value to 4 + 3 = 7, giving "Done!!" with a new NUL.
    EXPECT_EQ(node.WriteAttr("_spool/Status", B_ASCII_TYPE, 4, "!!", 3), 3);
    // Wipes the bytes of earlier reads so that the comparison sees only this read's result.
    std::memset(text, 0, sizeof(text));
    EXPECT_EQ(node.ReadAttr("_spool/Status", B_ASCII_TYPE, 0, text, sizeof(text)), 7);
    EXPECT_STREQ(text, "Done!!");

    std::vector<std::string> names;
    char name[B_ATTR_NAME_LENGTH];
    while (node.GetNextAttrName(name) == B_OK) names.push_back(name);
    // Names come in byte order, not in the order written: 'U' sorts before '_', and '_' before the
    // lower-case letters.
    EXPECT_EQ(names, (std::vector<std::string>{"UI Language", "_spool/Status", "ferl_status_window_posn"}));
    EXPECT_EQ(node.RewindAttrs(), B_OK);
    EXPECT_EQ(node.GetNextAttrName(name), B_OK);

    EXPECT_EQ(node.RemoveAttr("UI Language"), B_OK);
    // Removing an absent attribute is reported, so a second removal does not succeed silently.
    EXPECT_EQ(node.RemoveAttr("UI Language"), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.ReadAttr("UI Language", B_INT32_TYPE, 0, &language, 4), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.GetAttrInfo("transport", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(node.ReadAttr("", B_ASCII_TYPE, 0, text, 1), B_BAD_VALUE);
    // Linux allows 255 bytes for an extended attribute name. The "user." prefix takes 5, which
    // leaves 250, so 251 is the first length refused.
    EXPECT_EQ(node.ReadAttr(std::string(251, 'a').c_str(), B_ASCII_TYPE, 0, text, 1), B_NAME_TOO_LONG);
    EXPECT_EQ(node.WriteAttr("x", B_ASCII_TYPE, -1, "a", 1), B_BAD_VALUE);

    // Where the bytes live.
    char raw[64];
    // Asks the kernel directly, bypassing BNode, to show which storage was really used.
    ssize_t rawSize = getxattr(t.path.c_str(), "user._spool/Status", raw, sizeof(raw));
    if (Sidecar()) {
      EXPECT_LT(rawSize, 0);
      EXPECT_TRUE(fs::exists(t.sidecar));
    } else {
      // The raw value is the 4-byte type code followed by the 7 data bytes of "Done!!" and its
      // NUL.
      ASSERT_EQ(rawSize, 4 + 7);
      EXPECT_EQ(std::string(raw, 4), "TEXT");
      EXPECT_STREQ(raw + 4, "Done!!");
      EXPECT_FALSE(fs::exists(t.sidecar));
    }
  }
  // A directory listing does not show the sidecars.
  BDirectory folder(fDir.Path().c_str());
  ASSERT_EQ(folder.InitCheck(), B_OK);
  std::vector<std::string> entries;
  BEntry entry;
  char leaf[B_FILE_NAME_LENGTH];
  while (folder.GetNextEntry(&entry) == B_OK) {
    entry.GetName(leaf);
    entries.push_back(leaf);
  }
  std::vector<std::string> expected = {"DeskJet 970", "job.spool"};
  // Appending keeps the expected list in name order, since "probe" sorts after "job.spool".
  if (!Sidecar()) expected.push_back("probe");
  EXPECT_EQ(entries, expected);
  // The folder now holds its own attribute storage, yet counts as empty: attribute files are
  // hidden from counting as well as from listing.
  EXPECT_EQ(BDirectory(dirPath.c_str()).CountEntries(), 0);
}

// Six writers store 120 attributes on one folder. Each write changes a shared set, so two writers
// that read the same old set and replaced it in turn would lose an attribute; the final loop would
// then find a name missing.
TEST_P(Attributes, ConcurrentWritersLoseNothing) {
  std::string path = fDir / "printer";
  fs::create_directory(path);
  constexpr int kThreads = 6;
  constexpr int kPerThread = 20;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The references to path
    // and the constants stay valid because the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      BNode node(path.c_str());  // one node each: separate locks
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = "a" + std::to_string(t) + "_" + std::to_string(i);
        // i stays below 1000, so each value names its writer: thread 3, write 7 stores 3007 under
        // "a3_7".
        int32 v = t * 1000 + i;
        EXPECT_EQ(node.WriteAttr(name.c_str(), B_INT32_TYPE, 0, &v, 4), 4);
      }
    });
  }
  // Reading starts only after all writers have finished; before that, a missing name would prove
  // nothing.
  for (auto& th : threads) th.join();
  BNode node(path.c_str());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      std::string name = "a" + std::to_string(t) + "_" + std::to_string(i);
      // No writer stores -1, so a value left untouched by the read cannot pass.
      int32 v = -1;
      ASSERT_EQ(node.ReadAttr(name.c_str(), B_INT32_TYPE, 0, &v, 4), 4) << name;
      EXPECT_EQ(v, t * 1000 + i);
    }
}

// The parameter becomes a readable suffix of the test name: false runs as Xattr, true as Sidecar.
INSTANTIATE_TEST_SUITE_P(Storage, Attributes, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Sidecar" : "Xattr"; });

TEST(AttributeSidecar, DamagedSidecarIsAnErrorAndIsNotOverwritten) {
  // Forced so that the damaged sidecar is consulted even where extended attributes work.
  ScopedSidecar forced(true);
  TempDir dir;
  std::string path = dir / "printer";
  fs::create_directory(path);
  // The strings with embedded NULs are built with an explicit length, since a plain literal would
  // be cut at its first NUL.
  const std::vector<std::string> damaged = {
      "junk", std::string("FJAT\x01\x00\x00\x00\xFF\xFF\xFF\x7F", 12),                   // name length huge
      std::string("FJAT\x01\x00\x00\x00\x01\x00\x00\x00x\0\0\0\0\xFF\xFF\xFF\xFF", 21),  // data length huge
      std::string("FJAT\x02\x00\x00\x00", 8),                                            // unknown version
  };
  for (const std::string& bytes : damaged) {
    std::ofstream(path + "/.ferljet-attrs", std::ios::binary) << bytes;
    BNode node(path.c_str());
    char buf[8];
    EXPECT_EQ(node.ReadAttr("x", B_ASCII_TYPE, 0, buf, sizeof(buf)), B_BAD_DATA);
    // A write must fail too, even for a new name: saving rewrites the whole set, and a set that
    // cannot be read would be lost.
    EXPECT_EQ(node.WriteAttr("y", B_ASCII_TYPE, 0, "v", 2), B_BAD_DATA);
    EXPECT_EQ(ReadFile(path + "/.ferljet-attrs"), bytes);
  }
}

TEST(AttributeText, FolderAttributesSurviveACopyWithoutExtendedAttributes) {
  TempDir dir;
  const std::string printer = dir / "Office";
  fs::create_directory(printer);
  {
    BNode node(printer.c_str());
    // The value holds a quote, a newline and a backslash, the characters that need escaping in a
    // quoted, one-line form. Its 13 bytes are 12 characters and the NUL.
    ASSERT_EQ(node.WriteAttr("Comments", B_ASCII_TYPE, 0, "Desk \"Jet\"\n\\", 13), 13);
    const int32 paper = 26;
    ASSERT_EQ(node.WriteAttr("paper size", B_INT32_TYPE, 0, &paper, 4), 4);
    // 0.1f has no exact binary form, so the text must carry enough digits to give back the
    // identical float. The comparisons after the copy are exact, without a tolerance.
    const float where[2] = {0.1f, -7.25f};
    ASSERT_EQ(node.WriteAttr("ferl_printdialog_window_posn", B_POINT_TYPE, 0, where, 8), 8);
    ASSERT_EQ(node.WriteAttr("raw", FourCC("RAWT"), 0, "\0\1\xFF", 3), 3);
  }
  // Plain, typed text, one attribute per line.
  const std::string text = ReadFile(printer + "/" + kAttrTextFile);
  EXPECT_NE(text.find("\"paper size\" LONG 26\n"), std::string::npos) << text;
  // The closing quote follows the escaped backslash directly, so the trailing NUL is not visible
  // in the text. Reading the copy still returns 13 bytes, so the NUL is restored on loading.
  EXPECT_NE(text.find("\"Comments\" TEXT \"Desk \\\"Jet\\\"\\n\\\\\"\n"), std::string::npos) << text;
  // A type without a text form of its own falls back to hexadecimal, two digits a byte, so 3 bytes
  // give 0001ff.
  EXPECT_NE(text.find("\"raw\" RAWT hex:0001ff\n"), std::string::npos) << text;

  // A copy of the files alone (as cp -r or tar without xattrs make it).
  const std::string copy = dir / "Copy";
  fs::create_directory(copy);
  fs::copy_file(printer + "/" + kAttrTextFile, copy + "/" + kAttrTextFile);
  BNode node(copy.c_str());
  char comments[32] = {};
  EXPECT_EQ(node.ReadAttr("Comments", B_ASCII_TYPE, 0, comments, sizeof comments), 13);
  EXPECT_STREQ(comments, "Desk \"Jet\"\n\\");
  int32 paper = 0;
  EXPECT_EQ(node.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, 4), 4);
  EXPECT_EQ(paper, 26);
  float where[2] = {};
  EXPECT_EQ(node.ReadAttr("ferl_printdialog_window_posn", B_POINT_TYPE, 0, where, 8), 8);
  EXPECT_EQ(where[0], 0.1f);
  EXPECT_EQ(where[1], -7.25f);
  char raw[3] = {};
  // Type 0 does not match the stored type, yet the read succeeds, because ReadAttr does not
  // compare types. GetAttrInfo below proves that the type itself survived the copy.
  EXPECT_EQ(node.ReadAttr("raw", 0, 0, raw, 3), 3);
  EXPECT_EQ(std::string(raw, 3), std::string("\0\1\xFF", 3));
  attr_info info;
  ASSERT_EQ(node.GetAttrInfo("raw", &info), B_OK);
  EXPECT_EQ(info.type, FourCC("RAWT"));
  // Not an entry of the folder.
  EXPECT_EQ(BDirectory(copy.c_str()).CountEntries(), 0);

  // Damaged text: an error, and the file is left for the user to mend.
  std::ofstream(copy + "/" + kAttrTextFile) << "\"paper size\" LONG twenty\n";
  // The word "twenty" is no number for a LONG, so loading fails as a whole. Writing the unrelated
  // name "x" is refused as well and leaves the text as it was.
  BNode damaged(copy.c_str());
  EXPECT_EQ(damaged.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, 4), B_BAD_DATA);
  EXPECT_EQ(damaged.WriteAttr("x", B_ASCII_TYPE, 0, "v", 2), B_BAD_DATA);
  EXPECT_EQ(ReadFile(copy + "/" + kAttrTextFile), "\"paper size\" LONG twenty\n");
}

TEST(AttributeText, AFolderWithOnlyExtendedAttributesIsReadAndMovesOverOnItsFirstWrite) {
  TempDir dir;
  const std::string printer = dir / "Old";
  fs::create_directory(printer);
  // sizeof counts the literal's NUL: 16 bytes in all, of which 4 are the type code and 12 the data
  // that ReadAttr returns.
  const char value[] = "TEXTDeskJet 890";  // as earlier versions stored it
  if (setxattr(printer.c_str(), "user.Comments", value, sizeof value, 0) != 0)
    GTEST_SKIP() << "no extended attributes here";
  BNode node(printer.c_str());
  char model[32] = {};
  EXPECT_EQ(node.ReadAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model), 12);
  EXPECT_STREQ(model, "DeskJet 890");
  // Reading alone must not create the text file; only a write moves the folder over.
  EXPECT_FALSE(fs::exists(printer + "/" + kAttrTextFile));
  const int32 language = 1000;
  ASSERT_EQ(node.WriteAttr("UI Language", B_INT32_TYPE, 0, &language, 4), 4);
  // The first write carries over the whole old set, so "Comments" appears although only "UI
  // Language" was written.
  const std::string text = ReadFile(printer + "/" + kAttrTextFile);
  EXPECT_NE(text.find("\"Comments\" TEXT \"DeskJet 890\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"UI Language\" LONG 1000\n"), std::string::npos) << text;
  // The extended attributes still mirror the folder's attributes.
  char raw[16];
  // Four bytes of type code and four of int32 value make 8.
  EXPECT_EQ(getxattr(printer.c_str(), "user.UI Language", raw, sizeof raw), 8);
  EXPECT_EQ(node.RemoveAttr("Comments"), B_OK);
  // Removal has to reach the mirror as well as the text file, so the kernel no longer finds the
  // attribute either.
  EXPECT_LT(getxattr(printer.c_str(), "user.Comments", raw, sizeof raw), 0);
  EXPECT_EQ(node.ReadAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model), B_ENTRY_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Paths and folders

TEST(Path, JoinsLeavesParentsAndNormalizes) {
  struct Case {
    const char* dir;
    const char* leaf;
    bool normalize;
    const char* path;  // null: refused
  };
  // Doubled and trailing slashes are folded even without normalize, but "." and ".." are resolved
  // only with it. "/a/b/../c/." drops b and the dot and gives "/a/c"; "/.." cannot climb above the
  // root and stays "/".
  const Case cases[] = {
      {"/a/b", nullptr, false, "/a/b"},       {"/a/b/", "c", false, "/a/b/c"}, {"/a//b", "c/d", false, "/a/b/c/d"},
      {"/a/b/../c/.", nullptr, true, "/a/c"}, {"/..", nullptr, true, "/"},     {"/", nullptr, false, "/"},
      {"/a", "/abs", false, nullptr},         {"", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    BPath p(c.dir, c.leaf, c.normalize);
    if (c.path) {
      ASSERT_EQ(p.InitCheck(), B_OK) << c.dir;
      EXPECT_STREQ(p.Path(), c.path) << c.dir;
    } else {
      EXPECT_NE(p.InitCheck(), B_OK) << c.dir;
      EXPECT_EQ(p.Path(), nullptr);
    }
  }
  BPath p("/x/y");
  EXPECT_EQ(p.Append("Print"), B_OK);
  EXPECT_STREQ(p.Path(), "/x/y/Print");
  EXPECT_STREQ(p.Leaf(), "Print");
  // The refused append leaves the path as it was, which the parent "/x/y" below confirms.
  EXPECT_EQ(p.Append("/etc"), B_BAD_VALUE);
  BPath parent;
  EXPECT_EQ(p.GetParent(&parent), B_OK);
  EXPECT_STREQ(parent.Path(), "/x/y");
  BPath root("/");
  // The root has no parent, so the call reports an error instead of returning the root again.
  EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(std::string(BPath("rel").Path()), std::string(cwd) + "/rel");
}

TEST(FindDirectory, FollowsTheDesktopFoldersAndTheBuildTree) {
  TempDir dir;
  std::string config = dir / "config";
  std::string data = dir / "data";
  std::string home = dir / "home";
  ScopedEnv c("XDG_CONFIG_HOME", config.c_str());
  ScopedEnv d("XDG_DATA_HOME", data.c_str());
  ScopedEnv h("HOME", home.c_str());
  BPath path;
  ASSERT_EQ(find_directory(B_USER_ADDONS_DIRECTORY, &path), B_OK);
  EXPECT_EQ(std::string(path.Path()), data + "/ferljet/add-ons");
  // Without create, the path is only computed; nothing is made on disk until the call below passes
  // true.
  EXPECT_FALSE(fs::exists(path.Path()));
  ASSERT_EQ(find_directory(B_USER_ADDONS_DIRECTORY, &path, true), B_OK);
  EXPECT_TRUE(fs::is_directory(path.Path()));
  // User and common settings resolve to the same folder.
  for (directory_which which : {B_USER_SETTINGS_DIRECTORY, B_COMMON_SETTINGS_DIRECTORY}) {
    ASSERT_EQ(find_directory(which, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), config + "/ferljet");
  }
  EXPECT_EQ(find_directory(directory_which(12345), &path), B_BAD_VALUE);
  // A failed lookup clears the path, which still held the result of the previous call, so a caller
  // cannot go on with a stale folder.
  EXPECT_EQ(path.InitCheck(), B_NO_INIT);

  const char* build = std::getenv("FERLJET_TEST_BUILD_DIR");
  const char* source = std::getenv("FERLJET_SOURCE_DIR");
  // These checks need both variables and are passed over without a message when either is missing.
  if (build && source) {
    ASSERT_EQ(find_directory(B_BEOS_ADDONS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), BPath(build, "add-ons").Path());
    ASSERT_EQ(find_directory(B_BEOS_DOCUMENTATION_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), BPath(source, "docs").Path());
  }
}

TEST(FindDirectory, RelativeOrMissingVariablesFallBackToHome) {
  TempDir dir;
  std::string home = dir / "home";
  ScopedEnv h("HOME", home.c_str());
  // Unset, empty and relative values must all be treated as absent. The cast gives the list one
  // element type, as nullptr and the literals would not deduce to a common one.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv c("XDG_CONFIG_HOME", value);
    ScopedEnv d("XDG_DATA_HOME", value);
    BPath path;
    ASSERT_EQ(find_directory(B_COMMON_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), home + "/.config/ferljet");
    ASSERT_EQ(find_directory(B_USER_ADDONS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), home + "/.local/share/ferljet/add-ons");
  }
}

TEST(FindDirectory, PrinterFoldersTakeOnlyPlainNames) {
  TempDir dir;
  std::string config = dir / "config";
  ScopedEnv c("XDG_CONFIG_HOME", config.c_str());
  struct Case {
    std::string name;
    bool accepted;
  };
  // The limits sit side by side: 255 bytes is the longest name accepted, 256 the first refused.
  // The name with a NUL is given its length, 3 + 1 + 4 = 8, so that the NUL reaches the check.
  const Case cases[] = {
      {"DeskJet 970", true},
      {"Apple CSW 6500", true},
      {std::string(255, 'p'), true},
      {"", false},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"/etc", false},
      {std::string("nul\0name", 8), false},
      {std::string(256, 'p'), false},
  };
  for (const Case& k : cases) {
    BPath path;
    status_t st = printer_settings_path(k.name, &path, true);
    if (k.accepted) {
      ASSERT_EQ(st, B_OK) << k.name;
      EXPECT_EQ(std::string(path.Path()), config + "/ferljet/printers/" + k.name);
      EXPECT_TRUE(fs::is_directory(path.Path()));
    } else {
      EXPECT_EQ(st, B_BAD_VALUE) << k.name;
      EXPECT_EQ(path.Path(), nullptr);
    }
  }
  // The refusal comes before any folder is made: with create set, "a/b" must not leave a half-made
  // "a" behind.
  EXPECT_FALSE(fs::exists(config + "/ferljet/printers/a"));
  EXPECT_FALSE(fs::exists(config + "/ferljet/nul"));
}

TEST(Directory, EntriesAndCreation) {
  TempDir dir;
  BDirectory folder(dir.Path().c_str());
  ASSERT_EQ(folder.InitCheck(), B_OK);
  EXPECT_TRUE(folder.IsDirectory());
  BDirectory sub;
  ASSERT_EQ(folder.CreateDirectory("printers", &sub), B_OK);
  EXPECT_EQ(sub.InitCheck(), B_OK);
  // CreateDirectory reports an existing folder as an error, whereas create_directory treats one as
  // success.
  EXPECT_EQ(folder.CreateDirectory("printers"), B_FILE_EXISTS);
  EXPECT_TRUE(folder.Contains("printers"));
  EXPECT_FALSE(folder.Contains("nothing"));
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(BDirectory((dir / "file").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
  // Counts the "printers" folder and the new file, although the BDirectory was opened before
  // either existed.
  EXPECT_EQ(folder.CountEntries(), 2);
  BEntry entry((dir / "file").c_str());
  EXPECT_TRUE(entry.Exists());
  EXPECT_TRUE(entry.IsFile());
  entry_ref ref;
  ASSERT_EQ(entry.GetRef(&ref), B_OK);
  EXPECT_STREQ(ref.name(), "file");
  // The reference carries the path from the entry to the file, so opening through it needs no
  // separate path string.
  BFile viaRef(&ref, B_READ_ONLY);
  EXPECT_EQ(viaRef.InitCheck(), B_OK);
  EXPECT_EQ(entry.Remove(), B_OK);
  // Exists looks at the file system again; the entry object remains usable after its file is gone.
  EXPECT_FALSE(entry.Exists());
  // Neither "a" nor "a/b" exists yet, so the call has to make the missing parents on the way.
  EXPECT_EQ(create_directory((dir / "a/b/c").c_str(), 0755), B_OK);
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
}

}  // namespace
