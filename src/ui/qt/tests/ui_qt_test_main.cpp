// SPDX-License-Identifier: GPL-2.0-or-later
#include <ftw.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>

#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"
#include "ui/ui_loader.h"
#include "ui/ui_presenters.h"
#include "ui_test_support.h"

namespace fjqt_test {

namespace {
// Runs the registered Qt test classes one after another under a single QApplication and supplies
// the fixtures they share. The registry is a function-local static, so it exists by the time
// static initialisers elsewhere add factories to it, before main walks the list. Fixtures act
// through construction and destruction: TempPrinter builds a settings tree, DriverGlobals sets up
// the entry point globals on that printer's folder, WindowsOn installs the window table, and
// EntryThread runs driver code beside the test's Qt loop. Saving a screenshot doubles as a layout
// check, because cut-off text fails the test.
std::vector<std::function<QObject*()>>& registry() {
  static std::vector<std::function<QObject*()>> list;
  return list;
}

// A non-zero result from remove() ends the nftw walk, so an entry that cannot be deleted leaves
// the rest in place.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

int registerTestClass(std::function<QObject*()> factory) {
  registry().push_back(std::move(factory));
  return int(registry().size());
}

QStringList clippedTexts(QWidget* window) {
  QStringList clipped;
  auto note = [&clipped](QWidget* w, const QString& text) { clipped << w->objectName() + QStringLiteral(": ") + text; };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Asks whether the widget would show if the window did, so the check also works before the
    // window is on screen and skips hidden pages.
    if (!w->isVisibleTo(window)) continue;
    const QFontMetrics metrics(w->font());
    if (auto* view = qobject_cast<QTextEdit*>(w)) {
      QTextDocument* document = view->document();
      // Wraps the text at the viewport's width first; otherwise the height below would not count
      // the wrapped lines.
      document->setTextWidth(view->viewport()->width());
      if (document->size().height() > view->viewport()->height()) note(w, view->toPlainText());
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
      if (metrics.horizontalAdvance(box->title()) > box->width() - 4) note(w, box->title());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // With 100 pixels of text room, a text 98 wide passes and one 99 wide is reported.
      if (metrics.horizontalAdvance(combo->currentText()) > fjqt::comboTextWidth(combo) - 2)
        note(w, combo->currentText());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      if (!label->wordWrap() && metrics.horizontalAdvance(label->text()) > label->width()) note(w, label->text());
    } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
      auto* button = static_cast<QAbstractButton*>(w);
      // The size hint covers the indicator as well as the text, so the whole button is compared
      // here.
      if (!button->text().isEmpty() && button->sizeHint().width() > button->width()) note(w, button->text());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
      // Link buttons draw their own text; their label is never shown.
      if (push->isFlat()) continue;
      if (metrics.horizontalAdvance(push->text()) + 8 > push->width()) note(w, push->text());
    }
  }
  return clipped;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QStringList clipped = clippedTexts(widget);
  // qFail records the failure and returns, so the picture is still written and can show what was
  // cut off.
  if (!clipped.isEmpty())
    QTest::qFail(qPrintable(name + QStringLiteral(": text cut off: ") + clipped.join(QStringLiteral("; "))), __FILE__,
                 __LINE__);
  QString dir =
      qEnvironmentVariable("FERLJET_SCREENSHOT_DIR", QDir::tempPath() + QStringLiteral("/ferljet-screenshots"));
  QDir().mkpath(dir);
  QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

TempPrinter::TempPrinter(const std::string& name) : fName(name) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/ferljet-uiqt-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  FJ_ASSERT(made);
  fRoot = made;
  ::setenv("XDG_CONFIG_HOME", (fRoot + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fRoot + "/data").c_str(), 1);
  fFolder = fRoot + "/config/ferljet/printers/" + name;
  QDir().mkpath(QString::fromStdString(fFolder));
}

// FTW_DEPTH visits a folder's contents before the folder, which remove() needs to find empty;
// FTW_PHYS removes symbolic links themselves instead of following them.
TempPrinter::~TempPrinter() { ::nftw(fRoot.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

void TempPrinter::setText(const char* attr, const std::string& value) {
  BNode node(fFolder.c_str());
  // The stored value includes the terminating null: "abc" is written as four bytes.
  node.WriteAttr(attr, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1);
}

void TempPrinter::setInt(const char* attr, int32_t value) {
  BNode node(fFolder.c_str());
  node.WriteAttr(attr, B_INT32_TYPE, 0, &value, sizeof value);
}

std::string TempPrinter::text(const char* attr) const {
  BNode node(fFolder.c_str());
  char buffer[512] = {};
  ssize_t n = node.ReadAttr(attr, B_ASCII_TYPE, 0, buffer, sizeof buffer - 1);
  if (n < 0) return "<missing>";
  return std::string(buffer, size_t(n));
}

int32_t TempPrinter::integer(const char* attr) const {
  BNode node(fFolder.c_str());
  int32_t value = 0;
  if (node.ReadAttr(attr, B_INT32_TYPE, 0, &value, sizeof value) != ssize_t(sizeof value)) return -12345;
  return value;
}

bool TempPrinter::point(const char* attr, float* x, float* y) const {
  BNode node(fFolder.c_str());
  float xy[2];
  // On a short or failed read the caller's x and y stay untouched.
  if (node.ReadAttr(attr, B_POINT_TYPE, 0, xy, sizeof xy) != ssize_t(sizeof xy)) return false;
  *x = xy[0];
  *y = xy[1];
  return true;
}

void TempPrinter::configure(const std::string& model, int32_t paperSize, int32_t language) {
  setText("Printer Name", fName);
  setText("Comments", model);
  setInt("paper size", paperSize);
  setInt("UI Language", language);
}

WindowsOn::WindowsOn() {
  setWindowPresenters(ferljet_ui_presenters());
  fjqt::setWindowsAvailable(true);
}

WindowsOn::~WindowsOn() {
  // Undone in reverse order: the factories stop making windows before the table is withdrawn.
  fjqt::setWindowsAvailable(false);
  restoreWindowPresenters();
}

EntryThread::EntryThread(std::function<void()> work, std::function<void()> unblock)
    : fUnblock(std::move(unblock)), fThread([this, work = std::move(work)] {
        // fThread is the last member declared, so fDone and fUnblock are already initialised when
        // this starts. fDone is set only after work has returned.
        work();
        fDone = true;
      }) {}

// A test that failed half-way leaves its entry point waiting: close every
// window so the dialogs cancel, and stop loudly rather than hang.
EntryThread::~EntryThread() {
  if (!fDone) {
    if (fUnblock) fUnblock();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->close();
    // Waiting this way keeps the Qt loop turning, which the closing dialogs need to hand their
    // answers back; a plain join here would block them.
    if (!QTest::qWaitFor([this] { return fDone.load(); }, 20000)) {
      std::fprintf(stderr, "entry point still running after its test ended\n");
      std::abort();
    }
  }
  fThread.join();
}

DriverGlobals::DriverGlobals(int language, TempPrinter* printer, BMessage* job)
    : fCall(printer ? new BNode(printer->folder().c_str()) : nullptr, TEntryScope::eOwnedNode) {
  fCall.makeMemMgr();
  if (printer) {
    if (job) fCall.makeJobSettings(job);
    else fCall.makeJobSettings();
  }
  fCall.makeUI(language == 1000 ? TUIStr::eGerman : TUIStr::eEnglish);
}

// Clears the flag so that a cancel in one test does not carry over into the next.
DriverGlobals::~DriverGlobals() { gUserCancel = false; }

long DriverGlobals::liveBlocks() const { return gMemMgr->CountChunks(); }

}  // namespace fjqt_test

int main(int argc, char** argv) {
  // Has to come before the QApplication, which reads the variable when it is constructed.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  fjqt::applyLook();
  // A first argument naming a test class runs only that class; the other
  // arguments go to Qt Test.
  QByteArray only;
  if (argc > 1 && argv[1][0] != '-') {
    only = argv[1];
    // Drops the class name but keeps the program name: {prog, TestX, -v2} becomes {prog, -v2} and
    // argc goes from 3 to 2.
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  int failures = 0;
  for (auto& factory : fjqt_test::registry()) {
    QObject* test = factory();
    // The class name comes from the object itself, so each factory runs even when its tests are
    // then skipped.
    if (only.isEmpty() || only == test->metaObject()->className()) failures += QTest::qExec(test, argc, argv);
    delete test;
  }
  // Exit statuses keep only eight bits, so a raw count of 256 failures would read as success.
  return failures == 0 ? 0 : 1;
}
