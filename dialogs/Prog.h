// The progress window: heading, current item, bar and the Cancel button that
// is the only way to interrupt a long operation. The calls that drive it
// (ShowProgress, StepProgress...) and its state are in dialogs/UserInterface.h.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// Drawing the window costs far more than the work of a small file: a change
// is drawn at once when the last drawing is this old, else held and drawn
// when it is (the latest of the held changes wins). Timed by
// ProgressClockNow (dialogs/UserInterface.h).
constexpr int64_t ProgressDrawInterval = 60;  // milliseconds

class TForm8 : public QDialog {
  Q_OBJECT

public:
  explicit TForm8(QWidget* parent = nullptr);

  QLabel* Text;
  QLineEdit* Edit;
  QProgressBar* Prog;
  QPushButton* Btn;

  // The window side of the progress calls. Start draws at once; the changes
  // after it are drawn at most every ProgressDrawInterval.
  void Start(const std::string& heading);
  void SetCaption(const std::string& text);
  void SetHeading(const std::string& text);
  void SetBar(int position);
  // Draws the changes held back: before a question, and at the end.
  void ShowLatest();
  void Finish();

  void BtnClick();
  void BtnKeyDown(int key);
  void EditEnter();
  void FormCloseQuery(bool& CanClose);
  void FormShow();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

private:
  // Draws the held changes when the last drawing is old enough (or now).
  void Draw(bool now);

  // From a show until the window is first painted, the window system may
  // still place or size it (its frame becomes known, a manager places new
  // windows itself): each such change centres it again.
  bool Placing_ = false;
  // Changes not drawn yet (texts as given: most are never drawn), and when
  // the window was last drawn.
  std::string HeldCaption_, HeldHeading_;
  int HeldBar_ = 0;
  bool CaptionHeld_ = false, HeadingHeld_ = false, BarHeld_ = false;
  int64_t DrawnAt_ = 0;
  // Draws what is held once its time has come, should no other change come.
  QTimer* Later_;
};

extern TForm8* Form8;
