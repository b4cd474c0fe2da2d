// The key zoom window: the current key in large characters, in groups of four,
// so that it can be copied by hand.
#pragma once

#include <QDialog>

#include <vector>

class QFrame;
class QLabel;
class QPushButton;

// Where the characters of a key go. Groups of four never break across lines,
// and every line holds at least one group, however narrow the window.
struct TZoomCell {
  int X, Y;
};
struct TZoomLayout {
  std::vector<TZoomCell> Cells;  // one per character
  int Height = 0;                // below the last line
};
TZoomLayout ZoomKeyLayout(size_t Characters, int CellWidth, int CellHeight, int AvailableWidth, int Top);

class TForm5 : public QDialog {
  Q_OBJECT

public:
  explicit TForm5(QWidget* parent = nullptr);

  QLabel* StaticText1;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QPushButton* Button4;
  QLabel* Image1;  // covers the key while the window closes

  void FormShow();
  void FormActivate();
  // Lays out (and with Draw, paints) CurrentKeyText; returns the height used.
  int ZoomKeyDraw(bool Draw);
  void FormClose();
  void Button4Click();
  bool FormCanResize() const { return true; }

  int CellWidth() const { return Cw; }
  int CellHeight() const { return Ch; }
  int AvailableWidth() const { return W; }

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

public:
  void done(int result) override;

private:
  void MeasureCells();
  QPainter* Painter = nullptr;
  int Cw = 0, Ch = 0, W = 0;
  bool Covering = false;
};

extern TForm5* Form5;
// Shows the zoom window (creating it on first use) for CurrentKeyText.
void ShowZoomKey();
