#include "dialogs/Prog.h"

#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setWindowTitle("Progress");
  Text = new QLabel(this);
  Text->setObjectName("Text");
  Text->setTextFormat(Qt::PlainText);
  Text->setGeometry(16, 10, 500, 20);
  Edit = new QLineEdit(this);
  Edit->setObjectName("Edit");
  Edit->setReadOnly(true);
  Edit->setGeometry(16, 34, 500, 22);
  Prog = new QProgressBar(this);
  Prog->setObjectName("Prog");
  Prog->setRange(0, 500);
  Prog->setTextVisible(false);
  Prog->setGeometry(16, 64, 500, 18);
  Btn = new QPushButton(this);
  Btn->setObjectName("Btn");
  ::SetCaption(Btn, " Cancel  [Esc]");
  Btn->setAutoDefault(true);
  Btn->setGeometry(16 + (500 - 140) / 2, 94, 140, 28);
  connect(Btn, &QPushButton::clicked, this, &TForm8::BtnClick);
  Edit->installEventFilter(this);
  Later_ = new QTimer(this);
  Later_->setSingleShot(true);
  connect(Later_, &QTimer::timeout, this, [this] { Draw(false); });
  // Sized before any show, so that the first placement already knows the size.
  setFixedSize(2 * Edit->x() + Edit->width(), Btn->y() + Btn->height() + 10);
}

void TForm8::Start(const std::string& heading) {
  CaptionHeld_ = HeadingHeld_ = BarHeld_ = false;
  Later_->stop();
  SetPlainText(Text, heading);
  Edit->clear();
  Prog->setValue(0);
  if (!isVisible()) {
    // Nothing else may start while an operation runs.
    setWindowModality(Qt::ApplicationModal);
    StayAboveMainWindow(this);
    show();
  }
  Btn->setFocus();
  repaint();
  DrawnAt_ = ProgressClockNow();
}

void TForm8::SetCaption(const std::string& text) {
  HeldCaption_ = text;
  CaptionHeld_ = true;
  Draw(false);
}

void TForm8::SetHeading(const std::string& text) {
  HeldHeading_ = text;
  HeadingHeld_ = true;
  Draw(false);
}

void TForm8::SetBar(int position) {
  HeldBar_ = position;
  BarHeld_ = true;
  Draw(false);
}

void TForm8::ShowLatest() { Draw(true); }

void TForm8::Draw(bool now) {
  if (!CaptionHeld_ && !HeadingHeld_ && !BarHeld_) return;
  const int64_t at = ProgressClockNow();
  const int64_t age = at - DrawnAt_;
  if (!now && age >= 0 && age < ProgressDrawInterval) {
    if (!Later_->isActive()) Later_->start(static_cast<int>(ProgressDrawInterval - age));
    return;
  }
  Later_->stop();
  // Each drawing waits for the window system, which on a busy machine is a
  // wait for a processor. So one drawing paints the controls that changed,
  // each once: the bar, which paints itself at once on a new value, is
  // painted with the rest.
  QRegion changed;
  if (CaptionHeld_) {
    Edit->setText(ToQName(HeldCaption_));
    Edit->setCursorPosition(0);
    changed += Edit->geometry();
  }
  if (HeadingHeld_) {
    Text->setTextFormat(Qt::PlainText);
    Text->setText(ToQText(HeldHeading_));
    changed += Text->geometry();
  }
  if (BarHeld_ && Prog->value() != HeldBar_) {
    Prog->setUpdatesEnabled(false);
    Prog->setValue(HeldBar_);
    Prog->setUpdatesEnabled(true);
    changed += Prog->geometry();
  }
  CaptionHeld_ = HeadingHeld_ = BarHeld_ = false;
  if (isVisible() && !changed.isEmpty()) repaint(changed);
  DrawnAt_ = at;
}

void TForm8::Finish() {
  ShowLatest();
  if (isVisible()) close();
}

void TForm8::BtnClick() { CancelRequested = true; }

void TForm8::BtnKeyDown(int key) {
  if (key == Qt::Key_Escape) CancelRequested = true;
}

void TForm8::EditEnter() { Btn->setFocus(); }

void TForm8::FormCloseQuery(bool& CanClose) {
  CanClose = ProgressCloseAllowed;
  // The close box asks to cancel, like the button.
  if (!CanClose) CancelRequested = true;
}

void TForm8::FormShow() {
  setFixedSize(2 * Edit->x() + Edit->width(), Btn->y() + Btn->height() + 10);
  CentreOnMainWindow(this);
}

void TForm8::closeEvent(QCloseEvent* event) {
  if (AskCloseQuery(event, [this](bool& canClose) { FormCloseQuery(canClose); })) hide();
}

void TForm8::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Placing_ = true;
  FormShow();
}

void TForm8::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (Placing_) CentreOnMainWindow(this);
}

void TForm8::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (Placing_) CentreOnMainWindow(this);
}

void TForm8::paintEvent(QPaintEvent* event) {
  if (Placing_) {
    Placing_ = false;
    CentreOnMainWindow(this);
  }
  QDialog::paintEvent(event);
}

bool TForm8::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit && event->type() == QEvent::FocusIn) EditEnter();
  return QDialog::eventFilter(watched, event);
}

// Esc anywhere in the window is a cancel request, never a close.
void TForm8::reject() { BtnKeyDown(Qt::Key_Escape); }
