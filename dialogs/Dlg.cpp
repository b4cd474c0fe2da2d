#include "dialogs/Dlg.h"

#include "dialogs/DlgLayout.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <vector>

TForm7* Form7 = nullptr;

namespace {

// Between the frame of the scrolling lines and the lines themselves.
constexpr int ViewPadding = 3;

// The height a line of the label takes as the label draws it (QPainter's
// text layout, which boundingRect measures): characters that the label's font
// lacks come from another font, whose ascent and descent may be larger. A line
// under another one stands the font's leading lower where that is positive; a
// font with a negative leading draws its lines closer together, never cutting
// one, so a line's own height is enough there.
int LineHeight(const QFont& font, const QString& line) {
  const QFontMetrics metrics(font);
  const int alone = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, line).height();
  return alone + std::max(0, qCeil(QFontMetricsF(font).leading()));
}

QLabel* NewTextLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// Lines first to last, one under the other.
QString JoinLines(const std::vector<std::string>& lines, size_t first, size_t last) {
  std::string joined;
  for (size_t i = first; i < last; ++i) joined += (i > first ? "\n" : "") + lines[i];
  return ToQ(joined);
}

QLabel* NewIcon(QWidget* parent, QStyle::StandardPixmap pixmap) {
  auto* icon = new QLabel(parent);
  icon->setGeometry(12, 14, 32, 32);
  icon->setPixmap(parent->style()->standardIcon(pixmap).pixmap(32, 32));
  icon->hide();
  return icon;
}

}  // namespace

TForm7::TForm7(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  Label1 = NewTextLabel(this, "Label1");
  Label1->move(56, 13);
  TextView = new QScrollArea(this);
  TextView->setObjectName("TextView");
  TextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LabelMiddle = NewTextLabel(nullptr, "LabelMiddle");
  LabelMiddle->setContentsMargins(ViewPadding, 0, ViewPadding, 0);
  TextView->setWidget(LabelMiddle);
  TextView->hide();
  LabelEnd = NewTextLabel(this, "LabelEnd");
  LabelEnd->hide();
  ImgError = NewIcon(this, QStyle::SP_MessageBoxCritical);
  ImgUwaga = NewIcon(this, QStyle::SP_MessageBoxWarning);
  ImgInfo = NewIcon(this, QStyle::SP_MessageBoxInformation);
  ImgPyt = NewIcon(this, QStyle::SP_MessageBoxQuestion);

  QPushButton** fields[] = {&BtnRetry, &BtnContinue, &BtnOK, &BtnYes, &BtnYesAll, &BtnNo,
                           &BtnNoAll, &BtnBreak, &BtnIgnore, &BtnCancel, &BtnHelp};
  void (TForm7::*clicks[])() = {&TForm7::BtnRetryClick, &TForm7::BtnContinueClick, &TForm7::BtnOKClick,
                                &TForm7::BtnYesClick,   &TForm7::BtnYesAllClick,   &TForm7::BtnNoClick,
                                &TForm7::BtnNoAllClick, &TForm7::BtnBreakClick,    &TForm7::BtnIgnoreClick,
                                &TForm7::BtnCancelClick, &TForm7::BtnHelpClick};
  // Buttons share one size: 80 x 25, or wider when a caption needs it.
  int width = 80, height = 25;
  for (size_t i = 0; i < DlgButtonOrder.size(); ++i) {
    auto* button = new QPushButton(this);
    button->setObjectName(DlgButtonOrder[i].Name);
    SetCaption(button, DlgButtonOrder[i].Caption);
    button->setAutoDefault(true);
    button->hide();
    connect(button, &QPushButton::clicked, this, clicks[i]);
    width = std::max(width, button->sizeHint().width());
    height = std::max(height, button->sizeHint().height());
    *fields[i] = button;
    Ordered[i] = button;
  }
  for (QPushButton* button : Ordered) button->setFixedSize(width, height);
}

QPushButton* TForm7::ButtonOf(int32_t bit) const {
  for (size_t i = 0; i < DlgButtonOrder.size(); ++i)
    if (DlgButtonOrder[i].Bit == bit) return Ordered[i];
  return nullptr;
}

void TForm7::Arrange(const std::string& text, int32_t kind) {
  TDlgMetrics m;
  // Before the first show the frame is unknown; the window manager adds it.
  m.BorderWidth = std::max(0, frameGeometry().width() - width());
  m.BorderHeight = std::max(0, frameGeometry().height() - height());
  if (QWidget* main = MainWindow())
    m.MainClientWidth = main->width();
  else
    m.MainClientWidth = DialogWorkArea().width();
  m.ButtonWidth = BtnOK->width();
  m.ButtonHeight = BtnOK->height();

  for (QLabel* icon : {ImgError, ImgUwaga, ImgInfo, ImgPyt}) icon->hide();
  if (const char* caption = KindCaption(kind)) {
    setWindowTitle(caption);
    QLabel* icons[] = {ImgError, ImgUwaga, ImgInfo, ImgPyt};
    icons[kind - 1]->show();
  }
  m.CaptionWidth = TitleWidth(*this);

  Label1->clear();
  const QFont font = Label1->font();
  const QFontMetrics fm(font);
  const TTextMeasure measure{[&fm](const std::string& line) { return fm.horizontalAdvance(ToQ(line)); },
                             [&font](const std::string& line) { return LineHeight(font, ToQ(line)); }};
  const TFittedText fitted = FitMessageText(text, AvailableTextWidth(m), measure);
  const std::vector<std::string>& lines = fitted.Block.Lines;

  // The whole dialog stays on the screen. Before the first show its frame is
  // unknown: the main window's, from the same window manager, stands in.
  TDlgMetrics onScreen = m;
  onScreen.WorkAreaHeight = DialogWorkArea().height();
  if (QWidget* main = MainWindow())
    onScreen.BorderHeight = std::max(m.BorderHeight, main->frameGeometry().height() - main->height());
  const TTextParts parts = SplitText(fitted.Block, TextRoom(onScreen), TextView->frameWidth());
  const int lineWidth = fitted.Block.Width + 1;
  Label1->setText(JoinLines(lines, 0, parts.Head));
  Label1->resize(lineWidth, parts.HeadHeight);
  int textWidth = lineWidth;
  if (parts.Scrolls) {
    const size_t tail = lines.size() - parts.Tail;
    LabelMiddle->setText(JoinLines(lines, parts.Head, tail));
    LabelMiddle->resize(lineWidth + 2 * ViewPadding, parts.MiddleHeight);
    // Its lines stand under the first ones, the frame and the scroll bar around them.
    const int inset = TextView->frameWidth() + ViewPadding;
    const int bar = TextView->verticalScrollBar()->sizeHint().width();
    TextView->setGeometry(m.LabelLeft - inset, m.LabelTop + parts.ViewTop, lineWidth + 2 * inset + bar,
                          parts.ViewHeight);
    textWidth = lineWidth + inset + bar;
    // A line at a time, starting at the top.
    TextView->verticalScrollBar()->setSingleStep(fitted.Block.Heights[parts.Head]);
    TextView->verticalScrollBar()->setValue(0);
    LabelEnd->setText(JoinLines(lines, tail, lines.size()));
    LabelEnd->setGeometry(m.LabelLeft, m.LabelTop + parts.TailTop, lineWidth, parts.TailHeight);
  }
  TextView->setVisible(parts.Scrolls);
  LabelEnd->setVisible(parts.Scrolls);

  const TDlgPlacement p = PlaceMessageDialog(m, Buttons, textWidth, parts.Height);
  for (QPushButton* b : Ordered) b->hide();
  for (const auto& [bit, left] : p.ButtonLefts) {
    QPushButton* b = ButtonOf(bit);
    b->move(left, p.ButtonTop);
    b->show();
  }
  setFixedSize(p.Width - m.BorderWidth, p.Height - m.BorderHeight);
  CentreOnMainWindow(this);

  QPushButton* focus = DefaultButton > 0 && (Buttons & DefaultButton) ? ButtonOf(DefaultButton) : nullptr;
  if (!focus) focus = ButtonOf(p.ButtonLefts.front().first);
  focus->setDefault(true);
  focus->setFocus();
}

int32_t TForm7::Execute(const std::string& text, int32_t buttons, int32_t kind) {
  LastButton = 0;
  ModalResult = 0;
  Buttons = ShownButtons(buttons);
  Arrange(text, kind);
  RunModal(*this);
  FormClose();
  // Only a window closed from outside (the program ending) has no answer.
  return ModalResult ? ModalResult : NeutralAnswer(Buttons);
}

void TForm7::Press(int32_t bit) {
  if (!isVisible()) return;
  LastButton = bit;
  ModalResult = bit;
  done(bit);
}

void TForm7::BtnOKClick() { Press(mbOK); }
void TForm7::BtnRetryClick() { Press(mbRetry); }
void TForm7::BtnYesClick() { Press(mbYes); }
void TForm7::BtnYesAllClick() { Press(mbYesToAll); }
void TForm7::BtnNoClick() { Press(mbNo); }
void TForm7::BtnNoAllClick() { Press(mbNoToAll); }
void TForm7::BtnCancelClick() { Press(mbCancel); }
void TForm7::BtnHelpClick() { Press(mbHelp); }
void TForm7::BtnBreakClick() { Press(mbBreak); }
void TForm7::BtnIgnoreClick() { Press(mbIgnore); }
void TForm7::BtnContinueClick() { Press(mbContinue); }

void TForm7::BtnKeyDown(int key) {
  if (key == Qt::Key_Escape && ModalResult == 0 && EscapeAllowed(Buttons)) Press(mbCancel);
}

void TForm7::FormCloseQuery(bool& CanClose) {
  if (ModalResult != 0) {
    CanClose = true;
  } else if (EscapeAllowed(Buttons)) {
    LastButton = mbCancel;
    ModalResult = mbCancel;
    CanClose = true;
  } else {
    CanClose = false;
  }
}

void TForm7::FormClose() {
  DefaultButton = 0;
  Label1->clear();
  LabelMiddle->clear();
  LabelEnd->clear();
}

void TForm7::closeEvent(QCloseEvent* event) {
  if (AskCloseQuery(event, [this](bool& canClose) { FormCloseQuery(canClose); })) done(ModalResult);
}

// Esc reaches the dialog from whichever button has the focus.
void TForm7::reject() { BtnKeyDown(Qt::Key_Escape); }
