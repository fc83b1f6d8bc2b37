// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/roster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/storage.h"

namespace {

// Checks BRoster through its public calls, with a recording launcher in place of the desktop
// opener where a launch should succeed. Each test keeps the launcher it replaced and puts it back
// at the end, because the launcher is shared by the whole process and the recorders capture local
// variables by reference.
TEST(Roster, HandsTheArgumentsToTheLauncherUnchanged) {
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  BRosterLauncher old = set_roster_launcher([&](const std::string& type, const std::vector<std::string>& args) {
    calls.emplace_back(type, args);
    return B_OK;
  });
  const char* url[] = {"http://www.example.com/ferljet?a=1;b=$(rm -rf)"};
  team_id team = -5;
  EXPECT_EQ(be_roster->Launch("text/html", 1, url, &team), B_OK);
  EXPECT_GT(team, 0);
  const char* bad[] = {nullptr};
  EXPECT_EQ(be_roster->Launch("text/html", 1, bad), B_BAD_VALUE);
  EXPECT_EQ(be_roster->Launch(nullptr, 1, url), B_BAD_VALUE);
  // The null argument and the null type were refused before the launcher ran, so only the first
  // launch is recorded.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "text/html");
  EXPECT_EQ(calls[0].second, std::vector<std::string>{url[0]});
  set_roster_launcher(old);
}

TEST(Roster, DesktopOpenerRefusesOptionLikeArguments) {
  BRosterLauncher old = set_roster_launcher(nullptr);
  const char* option[] = {"--help"};
  // The check comes before the spawn, so neither of these calls starts a process.
  EXPECT_EQ(be_roster->Launch("text/html", 1, option), B_BAD_VALUE);
  EXPECT_EQ(be_roster->Launch("text/html", 0, nullptr), B_BAD_VALUE);
  set_roster_launcher(old);
}

TEST(Roster, PlatformDocumentationUrlsPointAtOurDocumentationFolder) {
  std::vector<std::string> got;
  BRosterLauncher old = set_roster_launcher([&](const std::string&, const std::vector<std::string>& args) {
    got = args;
    return B_OK;
  });
  BPath docs;
  ASSERT_EQ(find_directory(B_BEOS_DOCUMENTATION_DIRECTORY, &docs), B_OK);
  const char* url[] = {"file:///boot/beos/documentation/FerlJet 2.5/FerlJet2.5.html"};
  EXPECT_EQ(be_roster->Launch("text/html", 1, url), B_OK);
  ASSERT_EQ(got.size(), 1u);
  // The space in the folder name must arrive as %20, while the slashes stay as they are.
  std::string expected = std::string("file://") + docs.Path() + "/FerlJet%202.5/FerlJet2.5.html";
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(map_platform_url("https://ferljet.example/"), "https://ferljet.example/");
  set_roster_launcher(old);
}

}  // namespace
