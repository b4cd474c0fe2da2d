/*
 * Runs the information window in one of its modes and keeps the checksum report's state in globals
 * shared with the report handlers. ShowInfoText passes Form4's Tag to the user interface, and the
 * window side (ShowText) fills the text box, runs modally and then returns everything to the
 * normal mode through FormClose. Showing calls FormShow, which sizes the window and picks the
 * controls for the Tag. The event filter routes mouse moves to the auto-close logic and turns Esc
 * on any control into a close.
 */
#include "dialogs/Info.h"

#include "dialogs/InfoReport.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "platform/Attributes.h"
#include "platform/Files.h"

// These globals outlive any single run of the window. The report strings are read by the save,
// compare and copy handlers, and MouseEntered is cleared by ShowText and set by mouse moves.
bool MouseEntered = false;
bool SizingAllowed = false;
std::string ReportChecksum;
std::string ReportBody;
std::string ReportCompare;
std::string ReportSaveName;
std::string ReportLoadName;
TForm4* Form4 = nullptr;

// Leaves Form4 and its Tag alone; only the shared strings and flags are reset.
void ResetInfoState() {
  MouseEntered = false;
  SizingAllowed = false;
  ReportChecksum.clear();
  ReportBody.clear();
  ReportCompare.clear();
  ReportSaveName.clear();
  ReportLoadName.clear();
}

void ShowInfoText(const std::string& text) {
  // The mode comes from Form4's Tag, or is 0 when no window exists.
  UserInterface().InfoText(text, Form4 ? Form4->Tag : 0);
  // Without the window (scripted, command line) the mode still ends here.
  if (Form4) Form4->Tag = 0;
}

namespace {

constexpr const char* ReportFilter = "Qelm-MAC checksum files (*.zlks)|*.ZLKS|All files (*.*)|*.*";

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  SetCaption(button, caption);
  button->setGeometry(place);
  // Auto-default lets the focused button answer Enter.
  button->setAutoDefault(true);
  return button;
}

void MakeBold(QWidget* w) {
  QFont font = w->font();
  font.setBold(true);
  w->setFont(font);
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setWindowTitle(" Information");
  m1 = new QPlainTextEdit(this);
  m1->setObjectName("m1");
  m1->setReadOnly(true);
  m1->setGeometry(16, 16, 609, 225);
  QFont memoFont = m1->font();
  memoFont.setPointSize(10);
  m1->setFont(memoFont);

  // Panel1, Button1 and Button7 share this place. The mode and the Auto close box decide which of
  // them is visible.
  const QRect closePlace(475, 249, 150, 30);
  Panel1 = new QLabel("Close  [Esc]", this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(closePlace);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  MakeBold(Panel1);
  Button1 = NewButton(this, "Button1", "Close  [Esc]", closePlace);
  MakeBold(Button1);
  Button1->hide();
  CheckBox1 = new QCheckBox("Auto close", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(16, 254, 120, 22);
  CheckBox1->setChecked(true);
  CheckBox2 = new QCheckBox("Don't show this again", this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(150, 254, 200, 22);
  CheckBox2->hide();
  BtnKopiuj = NewButton(this, "BtnKopiuj", "Copy", QRect(150, 249, 100, 30));
  BtnKopiuj->hide();
  Button4 = NewButton(this, "Button4", "Save to file", QRect(16, 249, 130, 30));
  Button5 = NewButton(this, "Button5", "Compare with file", QRect(154, 249, 150, 30));
  Button6 = NewButton(this, "Button6", "Copy", QRect(312, 249, 100, 30));
  Button7 = NewButton(this, "Button7", "Close  [Esc]", closePlace);
  for (QPushButton* b : {Button4, Button5, Button6, Button7}) b->hide();
  // Holds the focus in the normal mode, where Enter should do nothing.
  ButtonNil = NewButton(this, "ButtonNil", "", QRect(0, 0, 0, 0));
  // Zero-sized and flat, so it cannot be seen, yet it can take the focus away from the real
  // buttons.
  ButtonNil->setFlat(true);

  SaveDialog1.Kind = fdSave;
  SaveDialog1.Title = "Select file to save Qelm-MAC checksum to";
  SaveDialog1.Filter = ReportFilter;
  OpenDialog1.Kind = fdOpen;
  OpenDialog1.Title = "Select file to load Qelm-MAC checksum from";
  OpenDialog1.Filter = ReportFilter;
  // Under the first filter, both dialogs complete a name with the report extension.
  SaveDialog1.Complete = OpenDialog1.Complete = DefaultExtension(ReportExtension);

  connect(CheckBox1, &QCheckBox::clicked, this, &TForm4::CheckBox1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
  connect(Button7, &QPushButton::clicked, this, &TForm4::Button1Click);
  connect(BtnKopiuj, &QPushButton::clicked, this, &TForm4::BtnKopiujClick);
  connect(Button6, &QPushButton::clicked, this, &TForm4::BtnKopiujClick);
  connect(Button4, &QPushButton::clicked, this, &TForm4::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm4::Button5Click);

  // Mouse moves over the text and the controls arm the auto close; Esc on any
  // control closes.
  setMouseTracking(true);
  Panel1->setMouseTracking(true);
  Panel1->installEventFilter(this);
  // The viewport is watched as well, because mouse moves over the text box's content arrive there
  // rather than at the box.
  for (QWidget* w : std::initializer_list<QWidget*>{m1, m1->viewport(), CheckBox1, CheckBox2, Button1, BtnKopiuj,
                                                    Button4, Button5, Button6, Button7, ButtonNil}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  // Puts the controls into the normal mode before the first show.
  FormClose();
}

void TForm4::ShowText(const std::string& text) {
  // Cleared so that hovering the close panel counts only after the mouse has moved over the text
  // or the other controls during this run.
  MouseEntered = false;
  SetMemo(text);
  RunModal(*this);
  FormClose();
}

void TForm4::SetMemo(const std::string& text) { m1->setPlainText(ToQText(text)); }

void TForm4::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TForm4::FormShow() {
  SizingAllowed = true;
  // Example: the text box at 16,16, 609 wide, and the panel ending at 249 + 30 give 641 by 295,
  // with equal margins on both sides and at the bottom.
  setFixedSize(2 * m1->x() + m1->width(), Panel1->y() + Panel1->height() + m1->y());
  SizingAllowed = false;
  CentreOnMainWindow(this);
  switch (Tag) {
    // Report mode: long lines scroll sideways instead of wrapping, and the report buttons replace
    // the auto-close controls, with Close focused.
    case 3:
      m1->setLineWrapMode(QPlainTextEdit::NoWrap);
      m1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      for (QWidget* w : std::initializer_list<QWidget*>{Panel1, Button1, CheckBox1}) w->hide();
      for (QPushButton* b : {Button4, Button5, Button6, Button7}) b->show();
      Button7->setFocus();
      break;
    // Plain mode shows only the close button, while the zero-sized button holds the focus so that
    // Enter does nothing.
    case 4:
      CheckBox1->hide();
      Panel1->hide();
      Button1->show();
      ButtonNil->setFocus();
      break;
    case 1:
      BtnKopiuj->show();
      BtnKopiuj->setFocus();
      break;
    default:
      ButtonNil->setFocus();
      break;
  }
}

bool TForm4::FormCanResize() const { return SizingAllowed; }

void TForm4::FormMouseMove() { MouseEntered = true; }

void TForm4::Panel1MouseMove() {
  // A window that opens with the cursor already on the panel stays open until the mouse has first
  // moved over something else.
  if (MouseEntered) close();
}

void TForm4::CheckBox1Click() {
  // Checked shows the hover panel and hides the button, and unchecked does the reverse; the box
  // keeps its state between runs.
  Panel1->setVisible(CheckBox1->isChecked());
  Button1->setVisible(!CheckBox1->isChecked());
}

void TForm4::Button1Click() { close(); }

void TForm4::m1KeyDown(int key) {
  if (key == Qt::Key_Escape) close();
}

void TForm4::mouseMoveEvent(QMouseEvent* event) {
  FormMouseMove();
  QDialog::mouseMoveEvent(event);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    if (watched == Panel1)
      Panel1MouseMove();
    else
      FormMouseMove();
  } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Esc is consumed here, so the watched control never receives it; mouse moves always pass on.
    m1KeyDown(Qt::Key_Escape);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm4::FormClose() {
  // Besides the Tag, the Auto close box is shown again, and CheckBox1Click matches the panel and
  // button to its kept state.
  Tag = 0;
  m1->clear();
  BtnKopiuj->hide();
  CheckBox1->show();
  CheckBox1Click();
  m1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (QPushButton* b : {Button4, Button5, Button6, Button7}) b->hide();
}

void TForm4::FocusButton7() {
  // Button7 is there in the report mode only; elsewhere the focus stays.
  if (Button7->isVisible()) Button7->setFocus();
}

void TForm4::BtnKopiujClick() {
  // In report mode a shown comparison block is dropped first, so the clipboard gets only the
  // checksum line and the body.
  if (Tag == 3) {
    ReportCompare.clear();
    SetMemo(ReportChecksum + ReportBody);
  }
  m1->selectAll();
  m1->copy();
  FocusButton7();
}

void TForm4::Button4Click() {
  ReportCompare.clear();
  const std::string report = ReportChecksum + ReportBody;
  SetMemo(report);
  // Lets the text box repaint before the modal dialog opens.
  QCoreApplication::processEvents();
  SaveDialog1.FileName = ReportSaveName;
  if (!SaveDialog1.Execute()) return;
  ReportSaveName = SaveDialog1.FileName;
  const std::string name = ReportSaveName;
  // An existing file is replaced only after Yes, and its read-only attribute is cleared so the
  // write can go through.
  if (FileExists(name)) {
    if (ShowMessageDialog("File " + name + " already exists. Overwrite it?", mbYes + mbCancel, mkCaution) != mbYes)
      return;
    ClearReadOnlyAttribute(name);
  }
  // The window's lines are exactly the report; taking the text itself keeps
  // characters the text box would change (non-breaking spaces).
  if (!SaveReportFile(name, report)) {
    ShowMessageDialog("Error in writing to file " + name + ".", mbOK, mkError);
    return;
  }
  // The compare dialog then proposes the file just saved.
  OpenDialog1.FileName = name;
  FocusButton7();
}

void TForm4::Button5Click() {
  ReportCompare.clear();
  SetMemo(ReportChecksum + ReportBody);
  QCoreApplication::processEvents();
  if (!OpenDialog1.Execute()) return;
  ReportLoadName = OpenDialog1.FileName;
  std::string firstLine;
  // Only as many bytes as the checksum has decide the match.
  if (!ReadReportFirstLine(ReportLoadName, ReportChecksum.size(), firstLine)) {
    ShowMessageDialog("Error reading from file " + ReportLoadName + ".", mbOK, mkError);
    return;
  }
  ReportCompare = ComparisonBlock(ReportLineMatches(firstLine, ReportChecksum), ReportLoadName);
  // The result block sits between the checksum line and the body until the next save, compare or
  // copy clears it.
  SetMemo(ReportChecksum + ReportCompare + ReportBody);
  FocusButton7();
  QCoreApplication::processEvents();
}
