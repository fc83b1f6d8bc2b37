// Test harness of the Qt windows: one QApplication (offscreen) for every test
// class, screenshots under the build folder, and the driver globals a
// window expects.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fjqt_test {

// Registers a test class; the main runs each in turn.
int registerTestClass(std::function<QObject*()> factory);

#define FJQT_TEST_CLASS(Class) \
  static const int Class##_registered = ::fjqt_test::registerTestClass([] { return new Class; })

// Saves the widget as <FERLJET_SCREENSHOT_DIR>/<name>.png; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// A temporary settings tree (XDG_CONFIG_HOME and XDG_DATA_HOME point into
// it) with one printer folder; removed at destruction.
class TempPrinter {
 public:
  explicit TempPrinter(const std::string& name = "Test Printer");
  ~TempPrinter();
  const std::string& folder() const { return fFolder; }
  const std::string& name() const { return fName; }

 private:
  std::string fRoot;
  std::string fFolder;
  std::string fName;
};

// gMemMgr and gUI for one test, in a language (0 or 1000); torn down at
// destruction, checking that the memory manager has no live block.
class DriverGlobals {
 public:
  explicit DriverGlobals(int language = 0);
  ~DriverGlobals();
};

}  // namespace fjqt_test
