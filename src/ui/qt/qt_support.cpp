// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/qt/qt_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/bitmap.h"
#include "runtime/resource_mgr.h"
#include "runtime/ui_str.h"

namespace fjqt {

namespace {
// Supplies what the Qt windows share: fonts shrunk to fit their space, bitmaps turned into images,
// widgets placed by pixel, and calls moved onto the Qt thread. Windows built from these helpers
// use pixel-sized fonts and the panel colour, which applyLook also sets for the whole application.
// The shared state is the atomic beep counter and the screen frame under its mutex; applyLook
// writes that frame and screenFrame reads it. applyLook has no effect until a QApplication exists.
std::atomic<int> gBeeps{0};
std::mutex gScreenLock;
// Inclusive edges, so this is 1024 by 768. It stands until applyLook finds a primary screen.
BRect gScreen(0, 0, 1023, 767);
}  // namespace

QColor panelColor() { return QColor(216, 216, 216); }

// Qt takes the first installed family, then falls back on the sans-serif hint. The size is in
// pixels because the layouts are, and because fittedFont reads pixelSize(), which is -1 for a font
// set in points.
QFont swissFont(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  font.setPixelSize(pixelSize);
  return font;
}

QFont plainFont() { return swissFont(12); }

int textWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

// With a 12 pixel font and a minimum of 10, it tries 12, then 11, and settles on 10 without
// measuring again, so the text may still be too wide at the minimum.
QFont fittedFont(const QFont& font, const QString& text, int width, int minPixelSize) {
  QFont fitted = font;
  for (int size = font.pixelSize(); size > minPixelSize && textWidth(fitted, text) > width; --size)
    fitted.setPixelSize(size - 1);
  return fitted;
}

// Asks the current style for the text area. The option takes its rectangle from the widget, so the
// combo box needs its final size before this is called.
int comboTextWidth(const QComboBox* combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.currentText = combo->currentText();
  return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

void fitComboLabel(QComboBox* combo) {
  const QFont font = plainFont();
  // Set on the list itself, so that shrinking the combo box font does not shrink the menu too.
  combo->view()->setFont(font);
  // Starts from the captured full font each time, so a short label chosen after a long one returns
  // to full size. Four pixels are held back as slack.
  auto fit = [combo, font] {
    combo->setFont(fittedFont(font, combo->currentText(), comboTextWidth(combo) - 4, font.pixelSize() - 2));
  };
  fit();
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, fit);
}

QString uiText(EUIStr id) { return gUI ? QString::fromUtf8(gUI->getUIStr(id)) : QString(); }

QImage imageFromBitmap(const BBitmap* bitmap) {
  if (bitmap == nullptr || !bitmap->IsValid()) return QImage();
  bool alpha = bitmap->ColorSpace() == B_RGBA32;
  // Other colour spaces give a null image, because the loop below assumes four bytes per pixel.
  if (!alpha && bitmap->ColorSpace() != B_RGB32) return QImage();
  QImage image(bitmap->Width(), bitmap->Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
  for (int32 y = 0; y < bitmap->Height(); ++y) {
    // Rows are stepped by BytesPerRow, which may be larger than width times four.
    const uint8* row = bits + size_t(y) * size_t(bitmap->BytesPerRow());
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32 x = 0; x < bitmap->Width(); ++x) {
      const uint8* p = row + size_t(x) * 4;
      // Hex bytes 10 20 30 40 become 0x40302010 with alpha and 0xFF302010 without, where the
      // fourth byte is ignored.
      out[x] = qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
  }
  return image;
}

// The loaded bitmap is deleted here, after its pixels are copied. If loading leaves the pointer
// null, the result is a null image and the delete does nothing.
QImage resourceImage(int32 id) {
  BBitmap* bitmap = nullptr;
  loadBitmapFromResource(FourCC("cat2"), id, &bitmap);
  QImage image = imageFromBitmap(bitmap);
  delete bitmap;
  return image;
}

void place(QWidget* widget, QRect frame, const char* name) {
  widget->setGeometry(frame);
  if (name) widget->setObjectName(QString::fromLatin1(name));
}

namespace {

// Merging changes the line height alone and keeps other block settings. It reaches only blocks
// that exist, so the text must already be in the document.
void setLineHeight(QTextDocument* document, int height) {
  QTextCursor cursor(document);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setLineHeight(height, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(format);
}

// The stand-in fonts' line spacing is about a sixth larger than the
// platform's (size x 1.2), which cuts the last line of texts laid out for
// it; the platform's spacing first, then at most two pixels less size.
void fitTextView(QTextEdit* view, int height) {
  QTextDocument* document = view->document();
  // Wraps the text at the view's width; the height tested below depends on it.
  document->setTextWidth(view->width());
  auto fits = [&] { return document->size().height() <= height; };
  if (fits()) return;
  QFont font = document->defaultFont();
  const int size = font.pixelSize();
  // The first round keeps the size and only tightens the spacing. If the third round is still too
  // tall, its size stays.
  for (int shrink = 0; shrink <= 2; ++shrink) {
    font.setPixelSize(size - shrink);
    view->setFont(font);
    document->setDefaultFont(font);
    // Size times 1.2, rounded up in integers: 12 gives 76 / 5 = 15, and 10 gives 64 / 5 = 12.
    setLineHeight(document, (font.pixelSize() * 6 + 4) / 5);
    if (fits()) return;
  }
}

}  // namespace

QTextEdit* makeTextView(QWidget* parent, QRect frame, const QString& text, const QFont& font, const char* name) {
  auto* view = new QTextEdit(parent);
  place(view, frame, name);
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::NoTextInteraction);
  view->setFrameShape(QFrame::NoFrame);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFocusPolicy(Qt::NoFocus);
  view->viewport()->setAutoFillBackground(false);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, panelColor());
  palette.setColor(QPalette::Window, panelColor());
  view->setPalette(palette);
  // Qt's default margin would take room from the frame on all sides.
  view->document()->setDocumentMargin(0);
  view->setFont(font);
  view->document()->setDefaultFont(font);
  view->setPlainText(text);
  // Comes last, since it measures the text with the font and margin set above.
  fitTextView(view, frame.height());
  return view;
}

QLabel* makeStringView(QWidget* parent, QRect frame, const QString& text, const char* name) {
  auto* label = new QLabel(text, parent);
  place(label, frame, name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QWidget* makeBackground(QWidget* window, const char* name) {
  auto* background = new QWidget(window);
  background->setObjectName(QString::fromLatin1(name));
  // The size is taken once; the background does not follow a later resize of the window.
  background->setGeometry(0, 0, window->width(), window->height());
  background->setAutoFillBackground(true);
  QPalette palette = background->palette();
  palette.setColor(QPalette::Window, panelColor());
  background->setPalette(palette);
  return background;
}

void beep() {
  // Counted before the application test, so a beep registers even when nothing can sound.
  gBeeps.fetch_add(1);
  if (qApp == nullptr) return;
  if (onUiThread()) QApplication::beep();
  else postToUiThread([] { QApplication::beep(); });
}

int beepCount() { return gBeeps.load(); }

bool onUiThread() { return qApp == nullptr || QThread::currentThread() == qApp->thread(); }

// Calls fn directly on the Qt thread, because a blocking queued call to one's own thread would
// deadlock. From other threads it needs a running Qt event loop, and the caller must not hold a
// lock that the Qt thread may be waiting for.
void runOnUiThread(const std::function<void()>& fn) {
  if (onUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(
      qApp, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

// Takes fn by value because it runs after the caller has moved on; it must not capture the
// caller's locals by reference.
void postToUiThread(std::function<void()> fn) {
  if (qApp == nullptr) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void placeWindow(QWidget* window, BRect frame) {
  // The content's geometry: decorations lie outside it, as on the platform.
  window->setGeometry(qrect(frame));
}

BRect screenFrame() {
  std::lock_guard<std::mutex> hold(gScreenLock);
  return gScreen;
}

void applyLook() {
  if (qApp == nullptr) return;
  // The style, palette and font are set once, but the screen is read on each call, so calling
  // again refreshes the frame.
  static bool applied = false;
  if (!applied) {
    applied = true;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, panelColor());
    palette.setColor(QPalette::Button, panelColor());
    QApplication::setPalette(palette);
    QApplication::setFont(plainFont());
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // QRect's right() and bottom() are already inclusive: a 1920 by 1080 screen at the origin
    // gives 1919 and 1079.
    QRect g = screen->geometry();
    std::lock_guard<std::mutex> hold(gScreenLock);
    gScreen = BRect(float(g.left()), float(g.top()), float(g.right()), float(g.bottom()));
  }
}

}  // namespace fjqt
