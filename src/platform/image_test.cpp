// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the add-on calls against a small test add-on, a folder of unloadable files and the running
// process itself. RealPath resolves links, so expected paths can be compared with the full names
// the image calls report. ImagesWithCookie walks the loaded images and asks each one for the
// marker symbol. The last test expects no marker before its own load, so an add-on loaded by an
// earlier test has to be unloaded there.
std::string RealPath(const char* path) {
  char* real = realpath(path, nullptr);
  // A path that cannot be resolved gives null and becomes an empty string; free accepts the null
  // as well.
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

// Every image that defines the marker itself, by file name.
std::vector<std::string> ImagesWithCookie() {
  std::vector<std::string> found;
  int32 cookie = 0;
  image_info info;
  while (get_next_image_info(B_CURRENT_TEAM, &cookie, &info) == B_OK) {
    void* symbol;
    if (get_image_symbol(info.id, "FerlJet20MagicCookie", B_SYMBOL_TYPE_DATA, &symbol) == B_OK)
      found.push_back(info.name);
  }
  return found;
}

TEST(Image, LoadsLooksUpAndUnloadsAnAddOn) {
  image_id id = load_add_on(PLATFORM_TEST_ADDON);
  ASSERT_GT(id, 0);
  struct Case {
    const char* name;
    int32 type;
    bool found;
  };
  // Asking for the wrong kind must fail even though the name exists, while B_SYMBOL_TYPE_ANY
  // accepts the data symbol.
  const Case cases[] = {
      {"FerlJet20MagicCookie", B_SYMBOL_TYPE_DATA, true},
      {"FerlJet20MagicCookie", B_SYMBOL_TYPE_ANY, true},
      {"FerlJet20MagicCookie", B_SYMBOL_TYPE_TEXT, false},
      {"test_addon_answer", B_SYMBOL_TYPE_TEXT, true},
      {"test_addon_answer", B_SYMBOL_TYPE_DATA, false},
      {"no_such_symbol", B_SYMBOL_TYPE_ANY, false},
      {"malloc", B_SYMBOL_TYPE_TEXT, false},  // in a library it pulls in, not in it
  };
  for (const Case& c : cases) {
    void* symbol = nullptr;
    EXPECT_EQ(get_image_symbol(id, c.name, c.type, &symbol) == B_OK, c.found) << c.name << " " << c.type;
  }
  void* symbol = nullptr;
  ASSERT_EQ(get_image_symbol(id, "FerlJet20MagicCookie", B_SYMBOL_TYPE_DATA, &symbol), B_OK);
  // The pointer leads into the loaded image, so it is read before the unload below.
  EXPECT_EQ(*static_cast<int32*>(symbol), 0x46524A54);
  ASSERT_EQ(get_image_symbol(id, "test_addon_answer", B_SYMBOL_TYPE_TEXT, &symbol), B_OK);
  EXPECT_EQ(reinterpret_cast<int32 (*)()>(symbol)(), 42);

  image_info info;
  ASSERT_EQ(get_image_info(id, &info), B_OK);
  EXPECT_EQ(info.type, B_ADD_ON_IMAGE);
  EXPECT_EQ(std::string(info.name), RealPath(PLATFORM_TEST_ADDON));

  EXPECT_EQ(unload_add_on(id), B_OK);
  // The id stays dead after the unload, for a second unload and for lookups alike.
  EXPECT_EQ(unload_add_on(id), B_BAD_IMAGE_ID);
  EXPECT_EQ(get_image_symbol(id, "test_addon_answer", B_SYMBOL_TYPE_TEXT, &symbol), B_BAD_IMAGE_ID);
}

TEST(Image, RefusesWhatIsNotAnAddOn) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  std::string dir = std::filesystem::temp_directory_path() / ("pcore-image-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load.
  std::ofstream(dir + "/Parallel Port") << "not an ELF file";
  EXPECT_EQ(load_add_on((dir + "/missing").c_str()), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(load_add_on((dir + "/Parallel Port").c_str()), B_NOT_AN_EXECUTABLE);
  EXPECT_EQ(load_add_on(dir.c_str()), B_NOT_AN_EXECUTABLE);
  EXPECT_EQ(load_add_on(""), B_BAD_VALUE);
  EXPECT_EQ(load_add_on(nullptr), B_BAD_VALUE);
  // A bare name is a file in the working folder, never a library search.
  EXPECT_LT(load_add_on("libc.so.6"), 0);
  std::filesystem::remove_all(dir);
}

TEST(Image, WalkFindsTheProgramFirstAndTheMarkerOnlyInItsImage) {
  int32 cookie = 0;
  image_info info;
  ASSERT_EQ(get_next_image_info(B_CURRENT_TEAM, &cookie, &info), B_OK);
  EXPECT_EQ(std::string(info.name), RealPath("/proc/self/exe"));
  EXPECT_EQ(info.type, B_APP_IMAGE);
  // Starts at 1 because the call above already took the program.
  int32 images = 1;
  while (get_next_image_info(B_CURRENT_TEAM, &cookie, &info) == B_OK) {
    EXPECT_EQ(info.name[0], '/');
    ++images;
  }
  EXPECT_GT(images, 2);  // the program, libc and more
  // Asking again with the spent cookie must not restart the walk.
  EXPECT_EQ(get_next_image_info(B_CURRENT_TEAM, &cookie, &info), B_BAD_VALUE);

  EXPECT_TRUE(ImagesWithCookie().empty());
  image_id id = load_add_on(PLATFORM_TEST_ADDON);
  ASSERT_GT(id, 0);
  EXPECT_EQ(ImagesWithCookie(), std::vector<std::string>{RealPath(PLATFORM_TEST_ADDON)});
  ASSERT_EQ(unload_add_on(id), B_OK);
  EXPECT_TRUE(ImagesWithCookie().empty());
}

}  // namespace
