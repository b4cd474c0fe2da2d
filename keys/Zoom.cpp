/*
 * Shows the current key in large fixed-width characters, in groups of four. On each
 * non-spontaneous show, MeasureCells sizes a cell from the font, and FormShow takes the width from
 * the main window. A non-drawing ZoomKeyDraw pass then gives the height, which places the lower
 * bevel and the button and sizes the window. paintEvent runs the same layout with Painter set, so
 * drawing matches the measured layout. On close, Covering stops the key being painted while Image1
 * covers the window, and ShowZoomKey reuses the one window on later calls.
 */
#include "keys/Zoom.h"

#include "dialogs/KeyMatcher.h"
#include "dialogs/WindowBase.h"
#include "keys/KeySetup.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

TForm5* Form5 = nullptr;

namespace {

// Every line of cells starts at this x; the caption starts there too.
constexpr int LeftMargin = 20;

// The same font is used for measuring and drawing, so cell sizes fit the drawn glyphs.
QFont ZoomFont() {
  QFont font("Courier New", 14, QFont::Bold);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

// The key as characters; the copy is overwritten before it is dropped.
struct TKeyChars {
  QString Text;
  // A fresh copy is built on each ZoomKeyDraw call, so the text exists only for one layout or
  // paint; Length bounds the copy, so no terminator is needed.
  TKeyChars() : Text(QString::fromUtf8(CurrentKeyText.Data(), qsizetype(CurrentKeyText.Length()))) {}
  ~TKeyChars() { Text.fill(QChar(0)); }
};

}  // namespace

// Example with CellWidth 10, AvailableWidth 100 and 10 characters: the first group goes at x 20,
// 30, 40 and 50, and x becomes 73; 40+73 is not below 100, so each group takes its own line and
// the last line holds 2 cells. With 0 characters no cells are made, and Height is
// Top+CellHeight+12.
TZoomLayout ZoomKeyLayout(size_t Characters, int CellWidth, int CellHeight, int AvailableWidth, int Top) {
  TZoomLayout layout;
  int x = LeftMargin, y = Top;
  size_t j = 0;
  while (j < Characters) {
    // A group that does not fit starts a new line, unless the line is still
    // empty: a window narrower than one group would never get it placed.
    if (4 * CellWidth + x < AvailableWidth || x == LeftMargin) {
      for (int k = 0; k < 4 && j < Characters; ++k, ++j) {
        layout.Cells.push_back({x, y});
        x += CellWidth;
      }
      // The gap between groups is one cell plus 3 pixels.
      x += CellWidth + 3;
    } else {
      x = LeftMargin;
      y += CellHeight + 12;
    }
  }
  layout.Height = y + CellHeight + 12;
  return layout;
}

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setWindowTitle(" Zoom key");
  StaticText1 = new QLabel(this);
  SetPlainText(StaticText1, "Key: from left to right, from top to bottom:");
  StaticText1->setGeometry(LeftMargin, 8, 400, 20);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(10, 32, 100, 4);
  Bevel2 = new QFrame(this);
  Bevel2->setFrameShape(QFrame::HLine);
  Bevel2->setFrameShadow(QFrame::Sunken);
  Bevel2->setGeometry(10, 60, 100, 4);
  Button4 = new QPushButton(this);
  SetCaption(Button4, "Close  [Esc]");
  SetHint(Button4, "Esc");
  Button4->resize(120, 28);
  connect(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
  InstallKeyHandler(Button4, [this](TKeyStroke& k) {
    if (KeyIs(k, Qt::Key_Escape, ssNone)) {
      k.Suppress = true;
      Button4Click();
    }
  });
  Image1 = new QLabel(this);
  Image1->setAutoFillBackground(true);
  Image1->hide();
}

void TForm5::MeasureCells() {
  const QFontMetrics fm(ZoomFont());
  Cw = 0;
  Ch = 0;
  for (int c = 33; c <= 255; ++c) {
    const int w = fm.horizontalAdvance(QChar(c));
    if (Cw < w) Cw = w + 3;
    // Ch ends as the font's line height.
    Ch = std::max(Ch, fm.height());
  }
}

int TForm5::ZoomKeyDraw(bool Draw) {
  TKeyChars key;
  // Cells start 12 pixels below the upper bevel.
  const TZoomLayout layout = ZoomKeyLayout(size_t(key.Text.size()), Cw, Ch, W, Bevel1->y() + 12);
  // Painter is set only inside paintEvent, so the call from FormShow only measures.
  if (Draw && Painter) {
    Painter->setFont(ZoomFont());
    const QFontMetrics fm(ZoomFont());
    for (size_t i = 0; i < layout.Cells.size(); ++i)
      Painter->drawText(layout.Cells[i].X, layout.Cells[i].Y + fm.ascent(), QString(key.Text[qsizetype(i)]));
  }
  return layout.Height;
}

void TForm5::FormShow() {
  Covering = false;
  MeasureCells();
  QWidget* main = MainWindow();
  // Without a main window the width is 800-40 = 760.
  W = (main ? main->width() : 800) - 40;
  const int h = ZoomKeyDraw(false);
  const int top = StaticText1->y();
  Bevel1->setGeometry(Bevel1->x(), Bevel1->y(), W - 2 * Bevel1->x(), Bevel1->height());
  // The lower bevel sits at the returned height, just below the last line of cells.
  Bevel2->setGeometry(Bevel1->x(), h, Bevel1->width(), Bevel2->height());
  Button4->move((W - Button4->width()) / 2, Bevel2->y() + Bevel2->height() + top);
  // The caption's top margin is reused as the gap above the button and the margin below it.
  resize(W, h + Bevel2->height() + Button4->height() + 2 * top);
  CentreOnMainWindow(this);
}

void TForm5::FormActivate() {
  Button4->setFocus();
  update();
}

void TForm5::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows raised by the window system skip the re-layout.
  if (!event->spontaneous()) {
    FormShow();
    FormActivate();
  }
}

void TForm5::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Covering is set only by FormClose, so during closing the key is not redrawn.
  if (Covering) return;
  QPainter painter(this);
  Painter = &painter;
  ZoomKeyDraw(true);
  Painter = nullptr;
}

void TForm5::Button4Click() { close(); }

void TForm5::FormClose() {
  // Paint the key away before the window goes, so no picture of it remains.
  Covering = true;
  Image1->setGeometry(rect());
  Image1->show();
  Image1->raise();
  // repaint paints at once, and processEvents lets the cover reach the screen before it is hidden
  // again.
  repaint();
  QCoreApplication::processEvents();
  Image1->hide();
  QCoreApplication::processEvents();
}

void TForm5::done(int result) {
  // The key is covered before the dialog hides.
  FormClose();
  QDialog::done(result);
}

void ShowZoomKey() {
  // The window has no parent and is kept for later calls.
  if (!Form5) Form5 = new TForm5;
  RunModal(*Form5);
}
