#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears a variable for one test and puts the old value back.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TScopedVariable() {
    if (fOld)
      ::setenv(fName, fOld->c_str(), 1);
    else
      ::unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

TEST(Desktop, DisplayIsAvailableWhenEitherSessionVariableIsSet) {
  struct Case {
    const char* x11;
    const char* wayland;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, false}, {"", "", false},         {":0", nullptr, true},
      {nullptr, "wayland-0", true}, {"", "wayland-0", true}, {":1", "", true},
  };
  for (const Case& c : cases) {
    TScopedVariable x11("DISPLAY", c.x11);
    TScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(display_available(), c.expected)
        << "DISPLAY=" << (c.x11 ? c.x11 : "(unset)") << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
  }
}

}  // namespace
