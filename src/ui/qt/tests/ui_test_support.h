// SPDX-License-Identifier: GPL-2.0-or-later
// Test harness of the Qt windows: one QApplication (offscreen) for every test
// class, screenshots under the build folder, and the driver globals a
// window expects.
#pragma once

#include <QApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/entry_scope.h"

class BMessage;
class BNode;

namespace fjqt_test {

// Registers a test class; the main runs each in turn.
int registerTestClass(std::function<QObject*()> factory);

#define FJQT_TEST_CLASS(Class) \
  static const int Class##_registered = ::fjqt_test::registerTestClass([] { return new Class; })

// Saves the widget as <FERLJET_SCREENSHOT_DIR>/<name>.png; returns the path.
// The test fails when a text on the visible part of the window is cut off
// (see clippedTexts).
QString saveScreenshot(QWidget* widget, const QString& name);

// The visible labels, buttons, box titles and text views of a window whose
// text does not fit their frame, as "object name: text".
QStringList clippedTexts(QWidget* window);

// A temporary settings tree (XDG_CONFIG_HOME and XDG_DATA_HOME point into
// it) with one printer folder; removed at destruction.
class TempPrinter {
 public:
  explicit TempPrinter(const std::string& name = "Test Printer");
  ~TempPrinter();
  const std::string& folder() const { return fFolder; }
  const std::string& name() const { return fName; }
  // Typed attributes of the printer's folder.
  void setText(const char* attr, const std::string& value);
  void setInt(const char* attr, int32_t value);
  std::string text(const char* attr) const;  // "<missing>" when absent
  int32_t integer(const char* attr) const;   // -12345 when absent
  bool point(const char* attr, float* x, float* y) const;
  // A printer as add_printer leaves it: name, model, paper size, language.
  void configure(const std::string& model, int32_t paperSize = 2, int32_t language = 0);

 private:
  std::string fRoot;
  std::string fFolder;
  std::string fName;
};

// The globals of an entry point for one test: gMemMgr, gUI in a language
// (0 or 1000) and, with a printer, gPrinterAttrDir and gJobSettings (from
// the job's settings message, or as the dialogs make it without one).
class DriverGlobals {
 public:
  explicit DriverGlobals(int language = 0, TempPrinter* printer = nullptr, BMessage* job = nullptr);
  ~DriverGlobals();
  // Blocks of the memory manager still live.
  long liveBlocks() const;

 private:
  TEntryScope fCall;
};

// The library's windows for the setup windows of the driver, with the Qt
// loop of the test counted as running; undone at destruction.
class WindowsOn {
 public:
  WindowsOn();
  ~WindowsOn();
};

// Runs an entry point on its own thread, as the print server does, while the
// test's thread keeps the Qt loop turning.
class EntryThread {
 public:
  // unblock: what lets work end early when the test failed half-way (the
  // default closes every window).
  explicit EntryThread(std::function<void()> work, std::function<void()> unblock = {});
  ~EntryThread();
  bool done() const { return fDone; }

 private:
  std::atomic<bool> fDone{false};
  std::function<void()> fUnblock;
  std::thread fThread;
};

// The visible top-level widget with this object name, or null.
template <class T = QWidget>
T* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name) && w->isVisible()) return dynamic_cast<T*>(w);
  return nullptr;
}

}  // namespace fjqt_test
