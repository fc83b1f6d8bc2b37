// SPDX-License-Identifier: GPL-2.0-or-later
// The resource packer, run on small resource folders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty input folder. The process id in its name keeps test programs that run
// at the same time apart.
class ResourcePack : public ::testing::Test {
 protected:
  void SetUp() override {
    fRoot = fs::path(testing::TempDir()) / ("pack-" + std::to_string(getpid()));
    fs::remove_all(fRoot);
    fs::create_directories(fRoot / "in");
  }
  void TearDown() override { fs::remove_all(fRoot); }

  void write(const std::string& rel, const std::string& bytes) {
    const fs::path p = fRoot / "in" / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the packer finds the whole file.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  int pack() {
    // The quotes keep paths with spaces together; the packer's error text is thrown away, as the
    // tests go by its exit code.
    const std::string cmd = std::string("'") + RESOURCE_PACK_PATH + "' '" + (fRoot / "in").string() + "' '" +
                            out().string() + "' 2>/dev/null";
    const int rc = system(cmd.c_str());
    // A packer ended by a signal gives -1, which no test can mistake for success or for the
    // refusal code 1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // SetUp makes only "in", so the packer has to create the "out" folder itself.
  fs::path out() const { return fRoot / "out" / "blob.rsrc"; }
  std::vector<uint8_t> blob() const {
    std::ifstream in(out(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path fRoot;
};

// Fixes the format byte by byte. Header and three entries take 16 + 3 * 16 = 64 bytes, where the
// first text starts; its 9 bytes put the next at 73, and 2 more put the picture at 75. Texts get a
// closing NUL, pictures do not.
TEST_F(ResourcePack, GoldenBlob) {
  write("strings/en.txt", "# comment\n\n7 \"a \\\"b\\\" \\\\ \"\n");
  // The line ends in CR LF, and the CR must not reach the text. The id 1007 is 0x3EF, stored as EF
  // 03 00 00.
  write("strings/de.txt", "1007 \"x\"\r\n");
  write("cat2/3.png", "PNG");
  write("cat2/README", "skipped: not <id>.<ext>");
  ASSERT_EQ(pack(), 0);
  // Sorted by type, then id; 'CSTR' sorts before 'cat2'.
  const std::vector<uint8_t> expected = {
      'F', 'J', 'R', 'S', 1,    0,   0,    0,   3,  0, 0, 0, 0, 0, 0, 0,  // magic, version, count
      'R', 'T', 'S', 'C', 7,    0,   0,    0,   64, 0, 0, 0, 9, 0, 0, 0,  // 'CSTR' 7
      'R', 'T', 'S', 'C', 0xEF, 3,   0,    0,   73, 0, 0, 0, 2, 0, 0, 0,  // 'CSTR' 1007
      '2', 't', 'a', 'c', 3,    0,   0,    0,   75, 0, 0, 0, 3, 0, 0, 0,  // 'cat2' 3
      'a', ' ', '"', 'b', '"',  ' ', '\\', ' ', 0,                        // a "b" \ + NUL
      'x', 0,                                                             //
      'P', 'N', 'G',
  };
  EXPECT_EQ(blob(), expected);
}

TEST_F(ResourcePack, RefusesBadInputAndWritesNothing) {
  struct Case {
    const char* what;
    const char* file;
    const char* bytes;
  } cases[] = {
      {"no quotes", "strings/en.txt", "1 text\n"},
      {"unterminated", "strings/en.txt", "1 \"text\n"},
      {"text after the quote", "strings/en.txt", "1 \"a\" b\n"},
      {"unknown escape", "strings/en.txt", "1 \"a\\n\"\n"},
      {"no id", "strings/en.txt", "\"a\"\n"},
      {"duplicate id", "strings/en.txt", "1 \"a\"\n1 \"b\"\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(fRoot / "in");
    // Removes the output as well, so a blob found afterwards can only come from this case.
    fs::remove_all(fRoot / "out");
    write(k.file, k.bytes);
    EXPECT_EQ(pack(), 1);
    EXPECT_FALSE(fs::exists(out()));
  }
  // Two files for one picture id.
  fs::remove_all(fRoot / "in");
  // The id is the name before the dot, so both files claim 'cat2' 1.
  write("cat2/1.png", "a");
  write("cat2/1.bmp", "b");
  EXPECT_EQ(pack(), 1);
  EXPECT_FALSE(fs::exists(out()));
}

// No input is not an error: the result is the 16-byte header alone, with a count of 0.
TEST_F(ResourcePack, EmptyFolderGivesAnEmptyBlob) {
  ASSERT_EQ(pack(), 0);
  EXPECT_EQ(blob(), (std::vector<uint8_t>{'F', 'J', 'R', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
