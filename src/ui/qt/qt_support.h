// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the Qt windows: geometry in the platform's inclusive
// rectangles, the panel colour and fonts, pictures from the driver's
// resources, the beep, and crossing from a driver thread into the Qt thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

#include "platform/support_defs.h"
#include "runtime/ui_str.h"

class BBitmap;
class QComboBox;
class QLabel;
class QTextEdit;

namespace fjqt {

// (l, t, r, b) covers r - l + 1 by b - t + 1 pixels.
inline QRect qrect(float l, float t, float r, float b) {
  return QRect(int(l), int(t), int(r) - int(l) + 1, int(b) - int(t) + 1);
}
inline QRect qrect(BRect r) { return qrect(r.left, r.top, r.right, r.bottom); }

// The platform's panel background.
QColor panelColor();

// "Swis721 BT" / "Roman" at a pixel size, through the Helvetica-metric
// stand-ins that are installed.
QFont swissFont(int pixelSize);
// The controls' font.
QFont plainFont();

// Width of a text in a font, rounded up.
int textWidth(const QFont& font, const QString& text);

// The font itself when the text fits in width, else the same font a pixel
// smaller at a time, down to minPixelSize: the stand-in fonts run wider than
// the platform's, and a label should shrink a little rather than be cut.
QFont fittedFont(const QFont& font, const QString& text, int width, int minPixelSize);

// Width of the text area of a pop-up field (without its arrow and frame).
int comboTextWidth(const QComboBox* combo);
// Keeps the shown label of a pop-up field whole: a label too long for the
// field is shown up to two pixels smaller; the menu keeps the full font.
void fitComboLabel(QComboBox* combo);

// UI string id of gUI as a QString.
QString uiText(EUIStr id);

// Copies a 32-bit bitmap (bytes B, G, R, A) into an image; RGBA bitmaps keep
// their alpha so transparent pixels stay transparent.
QImage imageFromBitmap(const BBitmap* bitmap);
// Picture resource 'cat2' id as an image; a null image when it is missing.
QImage resourceImage(int32 id);

// A widget with absolute geometry: parent, frame, object name.
void place(QWidget* widget, QRect frame, const char* name = nullptr);
// A read-only, non-selectable text view on the panel colour. Its text wraps
// at the frame's width; text that would run past the bottom gets the
// platform's tighter line spacing, then a slightly smaller font.
QTextEdit* makeTextView(QWidget* parent, QRect frame, const QString& text, const QFont& font,
                        const char* name = nullptr);
// A string view (one line of text).
QLabel* makeStringView(QWidget* parent, QRect frame, const QString& text, const char* name = nullptr);
// A background view filling its window in the panel colour.
QWidget* makeBackground(QWidget* window, const char* name);

// The system beep. Counted, so tests can see it.
void beep();
int beepCount();

// Runs fn on the Qt thread and waits for it; runs it at once when called on
// the Qt thread. Without a running QApplication nothing can show a window
// and fn is run on the calling thread.
void runOnUiThread(const std::function<void()>& fn);
// Queues fn for the Qt thread without waiting.
void postToUiThread(std::function<void()> fn);
bool onUiThread();

// Places a top-level window so its frame's top-left corner lies at (x, y) on
// screen and its content has the size of the platform frame.
void placeWindow(QWidget* window, BRect frame);
// The frame of the primary screen in the platform's inclusive form.
BRect screenFrame();

// Sets the process-wide Qt look the windows are laid out for (Fusion, the
// panel colour, the plain font). Called once the QApplication exists.
void applyLook();

}  // namespace fjqt
