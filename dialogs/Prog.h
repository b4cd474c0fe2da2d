// The progress window: heading, current item, bar and the Cancel button that
// is the only way to interrupt a long operation. The calls that drive it
// (ShowProgress, StepProgress...) and its state are in dialogs/UserInterface.h.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TForm8 : public QDialog {
  Q_OBJECT

public:
  explicit TForm8(QWidget* parent = nullptr);

  QLabel* Text;
  QLineEdit* Edit;
  QProgressBar* Prog;
  QPushButton* Btn;

  // The window side of the progress calls.
  void Start(const std::string& heading);
  void SetCaption(const std::string& text);
  void SetHeading(const std::string& text);
  void SetBar(int position);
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
  // From a show until the window is first painted, the window system may
  // still place or size it (its frame becomes known, a manager places new
  // windows itself): each such change centres it again.
  bool Placing_ = false;
};

extern TForm8* Form8;
