#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdlib>
#include <cstdio>
#include <ftw.h>
#include <unistd.h>

#include "platform/storage.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "ui/qt/qt_support.h"
#include "ui_test_support.h"

namespace fjqt_test {

namespace {
std::vector<std::function<QObject*()>>& registry() {
  static std::vector<std::function<QObject*()>> list;
  return list;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

int registerTestClass(std::function<QObject*()> factory) {
  registry().push_back(std::move(factory));
  return int(registry().size());
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  QString dir = qEnvironmentVariable("FERLJET_SCREENSHOT_DIR", QDir::tempPath() + QStringLiteral("/ferljet-screenshots"));
  QDir().mkpath(dir);
  QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

TempPrinter::TempPrinter(const std::string& name) : fName(name) {
  char pattern[] = "/tmp/ferljet-uiqt-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  FJ_ASSERT(made);
  fRoot = made;
  ::setenv("XDG_CONFIG_HOME", (fRoot + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fRoot + "/data").c_str(), 1);
  fFolder = fRoot + "/config/ferljet/printers/" + name;
  QDir().mkpath(QString::fromStdString(fFolder));
}

TempPrinter::~TempPrinter() { ::nftw(fRoot.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

DriverGlobals::DriverGlobals(int language) {
  gMemMgr = new MemMgr(8);
  gUI = new TUIStr(language == 1000 ? TUIStr::eGerman : TUIStr::eEnglish);
}

DriverGlobals::~DriverGlobals() {
  delete gUI;
  gUI = nullptr;
  delete gMemMgr;
  gMemMgr = nullptr;
}

}  // namespace fjqt_test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  fjqt::applyLook();
  int failures = 0;
  for (auto& factory : fjqt_test::registry()) {
    QObject* test = factory();
    failures += QTest::qExec(test, argc, argv);
    delete test;
  }
  return failures == 0 ? 0 : 1;
}
