/*
 * Builds the setup dialog in code: it creates, names and lays out labels, edits, buttons, check
 * boxes and three groups of radio buttons, then wires their signals. Each showing loads the
 * current OptionFlags and DefaultFolder into the controls, with Loading_ raised so that filling
 * them does not mark a change. User clicks and edits set Changed. The Close button, or Enter in
 * either edit, applies the changes only when Changed is set: it stores the choices, takes the wipe
 * rounds, checks the default folder and saves the settings file. The remaining buttons open
 * documents, the web address or the command-line help.
 */
#include "mainwindow/Info_p.h"

#include "app/SettingsFile.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "archive/SaveArchiveRequest.h"
#include "mainwindow/ChooserRules.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainWindowLink.h"
#include "mainwindow/MainWindowState.h"
#include "platform/Files.h"
#include "platform/ProgramPath.h"
#include "platform/Shell.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

TForm11* Form11 = nullptr;

namespace {

// Returns the same pointer, so creating and naming a widget fit in one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = Named(new QLabel(parent), name);
  SetPlainText(label, text);
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = Named(new QPushButton(parent), name);
  SetCaption(button, caption);
  // With autoDefault off, a focused button does not become the dialog's default, so Enter is left
  // to the key handler installed on the edits.
  button->setAutoDefault(false);
  return button;
}

QLabel* Bold(QLabel* label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Shared by the label, the edit and the browse button of the folder line.
const char* const FolderHelp = "Selects in which folder by default all encrypted data will be saved.";

}  // namespace

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setObjectName("Form11");
  setWindowTitle(QString(" ") + AppTitle + " - Setup");

  Image1 = Named(new QLabel(this), "Image1");
  // The drive icon comes from the current style at 48x48 pixels.
  Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
  Image2 = Bold(NewLabel(this, "Image2", AppTitle));
  Label3 = NewLabel(this, "Label3", ProductWebAddress);
  Label3->setStyleSheet("QLabel { color: #1f4fb0; text-decoration: underline; }");
  // The three header widgets send their events through this dialog's eventFilter, which turns a
  // left press into Image1Click.
  for (QLabel* l : {Image1, Image2, Label3}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }

  StaticText8 = Bold(NewLabel(this, "StaticText8", "Default folder:"));
  Edit2 = Named(new QLineEdit(this), "Edit2");
  BitBtn2 = NewButton(this, "BitBtn2", "...");
  Button2 = NewButton(this, "Button2", "Reset");
  StaticText5 = Bold(NewLabel(this, "StaticText5", "Documentation:"));
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  // The order of these items matters: Button1Click passes the current index to CipherDocument.
  ComboBox1->addItems({"Documentation of the Qelm Stream Cipher",
                       "Documentation of the Qelm-KSA3 Key Initialization Algorithm",
                       "Documentation of the Qelm-MAC Authentication Scheme"});
  Button1 = NewButton(this, "Button1", "Show");
  Button5 = NewButton(this, "Button5", "User's manual");
  Button6 = NewButton(this, "Button6", "Support  [www]");
  Button7 = NewButton(this, "Button7", "Parameter list");

  CheckBox1 = Named(new QCheckBox("Full screen", this), "CheckBox1");
  StaticText6 = Bold(NewLabel(this, "StaticText6", "Open application in mode:"));
  RadioButton21 = Named(new QRadioButton("File Mode", this), "RadioButton21");
  RadioButton22 = Named(new QRadioButton("Text Mode", this), "RadioButton22");
  StaticText3 = Bold(NewLabel(this, "StaticText3", "Default text encryption mode:"));
  RadioButton1 = Named(new QRadioButton("Email", this), "RadioButton1");
  RadioButton2 = Named(new QRadioButton("File", this), "RadioButton2");
  RadioButton3 = Named(new QRadioButton("Chat", this), "RadioButton3");
  RadioButton4 = Named(new QRadioButton("Text", this), "RadioButton4");
  StaticText7 = Bold(NewLabel(this, "StaticText7", "Default key size:"));
  RadioButton11 = Named(new QRadioButton("128", this), "RadioButton11");
  RadioButton12 = Named(new QRadioButton("256", this), "RadioButton12");
  RadioButton13 = Named(new QRadioButton("512", this), "RadioButton13");
  StaticText9 = Bold(NewLabel(this, "StaticText9", "Default archives:"));
  CheckBox2 = Named(new QCheckBox("Self-decrypting (exe)", this), "CheckBox2");
  CheckBox3 = Named(new QCheckBox("Save original locations", this), "CheckBox3");
  CheckBox4 = Named(new QCheckBox("Encrypt separately - to other folder", this), "CheckBox4");
  CheckBox6 = Named(new QCheckBox("Decrypt to original locations", this), "CheckBox6");
  CheckBox5 = Named(new QCheckBox("Remember key", this), "CheckBox5");
  CheckBox7 = Named(new QCheckBox("Wrap text", this), "CheckBox7");
  StaticText10 = Bold(NewLabel(this, "StaticText10", "Number of wipe rounds:"));
  Edit1 = Named(new QLineEdit(this), "Edit1");
  // Two characters are enough for rounds 0..99.
  Edit1->setMaxLength(2);
  Edit1->setFixedWidth(40);
  CheckBox8 = Named(new QCheckBox("Open folder after decryption", this), "CheckBox8");
  CheckBox9 = Named(new QCheckBox("Decrypt to default folder", this), "CheckBox9");
  CheckBox10 = Named(new QCheckBox("Operation report", this), "CheckBox10");
  BitBtn1 = NewButton(this, "BitBtn1", " Close  [Esc]");
  SetHint(BitBtn1, "Esc");

  // Each set of radio buttons is a choice of its own.
  for (const auto& set : {std::vector<QRadioButton*>{RadioButton21, RadioButton22},
                          std::vector<QRadioButton*>{RadioButton1, RadioButton2, RadioButton3, RadioButton4},
                          std::vector<QRadioButton*>{RadioButton11, RadioButton12, RadioButton13}}) {
    // Qt makes radio buttons that share a parent one exclusive set; a separate QButtonGroup for
    // each set keeps the three choices apart.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : set) group->addButton(r);
  }

  auto* head = new QHBoxLayout;
  head->addWidget(Image1);
  head->addWidget(Image2);
  head->addStretch(1);
  head->addWidget(Label3);
  auto* folder = new QHBoxLayout;
  folder->addWidget(StaticText8);
  folder->addWidget(Edit2, 1);
  folder->addWidget(BitBtn2);
  auto* options = new QGridLayout;
  int row = 0;
  // Puts the label in column 0 and the controls from column 1 on, then moves to the next row; for
  // example, StaticText7 lands in row 3 with the key sizes in columns 1 to 3.
  const auto line = [&](QWidget* label, std::initializer_list<QWidget*> controls) {
    if (label) options->addWidget(label, row, 0);
    int column = 1;
    for (QWidget* c : controls) options->addWidget(c, row, column++);
    ++row;
  };
  line(nullptr, {CheckBox1});
  line(StaticText6, {RadioButton21, RadioButton22});
  line(StaticText3, {RadioButton1, RadioButton2, RadioButton3, RadioButton4});
  line(StaticText7, {RadioButton11, RadioButton12, RadioButton13});
  line(StaticText9, {CheckBox2, CheckBox3});
  // Rows 5 to 8 hold pairs of options at columns 1 and 3, each spanning two columns.
  options->addWidget(CheckBox4, row, 1, 1, 2);
  options->addWidget(CheckBox6, row++, 3, 1, 2);
  options->addWidget(CheckBox5, row, 1, 1, 2);
  options->addWidget(CheckBox7, row++, 3, 1, 2);
  options->addWidget(CheckBox8, row, 1, 1, 2);
  options->addWidget(CheckBox9, row++, 3, 1, 2);
  options->addWidget(CheckBox10, row, 1, 1, 2);
  auto* rounds = new QHBoxLayout;
  rounds->addWidget(StaticText10);
  rounds->addWidget(Edit1);
  rounds->addStretch(1);
  options->addLayout(rounds, row++, 3, 1, 2);
  auto* documents = new QHBoxLayout;
  documents->addWidget(StaticText5);
  documents->addWidget(ComboBox1, 1);
  documents->addWidget(Button1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Button5);
  bottom->addWidget(Button6);
  bottom->addWidget(Button7);
  bottom->addWidget(Button2);
  bottom->addStretch(1);
  bottom->addWidget(BitBtn1);
  // Passing this installs the layout on the dialog, which then holds all nested layouts.
  auto* form = new QVBoxLayout(this);
  form->addLayout(head);
  form->addLayout(folder);
  form->addLayout(options);
  form->addLayout(documents);
  form->addLayout(bottom);

  const auto touched = [this] {
    // Only clicked and textEdited are connected, and Qt emits neither for setChecked or setText;
    // Loading_ also holds Changed back while ShowChoices fills the controls.
    if (!Loading_) Changed = true;
  };
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           CheckBox1, RadioButton21, RadioButton22, RadioButton1, RadioButton2, RadioButton3, RadioButton4,
           RadioButton11, RadioButton12, RadioButton13, CheckBox2, CheckBox3, CheckBox4, CheckBox6, CheckBox5,
           CheckBox7, CheckBox8, CheckBox9, CheckBox10})
    connect(b, &QAbstractButton::clicked, this, touched);
  connect(Edit1, &QLineEdit::textEdited, this, touched);
  connect(Edit2, &QLineEdit::textEdited, this, touched);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm11::BitBtn1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm11::Button2Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm11::BitBtn2Click);
  connect(Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
  connect(Button5, &QPushButton::clicked, this, &TForm11::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm11::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TForm11::Button7Click);

  // Enter in the edits closes as the Close button does.
  InstallKeyHandler({Edit1, Edit2}, [this](TKeyStroke& key) {
    if (KeyIs(key, Qt::Key_Return, ssNone)) {
      key.Suppress = true;
      BitBtn1Click();
    }
  });
  // All three controls of the folder line show the same help.
  for (QWidget* c : std::initializer_list<QWidget*>{StaticText8, Edit2, BitBtn2}) InstallRightClickHelp(c, FolderHelp);
  InstallRightClickHelp(Button2, "Restores original settings.");
}

void TForm11::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every showing, so the controls always reflect the current settings.
  FormShow();
}

void TForm11::FormShow() {
  adjustSize();
  // The size is fixed after adjustSize, so the dialog cannot be resized.
  setFixedSize(size());
  CentreOnMainWindow(this);
  ShowChoices(SetupChoicesFromFlags(OptionFlags));
  Edit2->setText(ToQ(FolderWithoutSlash(DefaultFolder)));
  // Reset after loading, so merely showing the dialog counts as no change.
  Changed = false;
  BitBtn1->setFocus();
}

TSetupChoices TForm11::Choices() const {
  TSetupChoices c;
  c.FullScreen = CheckBox1->isChecked();
  c.StartInFileMode = !RadioButton22->isChecked();
  // RadioButton1 (Email) gives 0, RadioButton2 gives 2, RadioButton3 gives 3, and otherwise,
  // RadioButton4, gives 1. Key sizes give 0, 2 or else 1.
  c.TextMode = RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 2 : RadioButton3->isChecked() ? 3 : 1;
  c.KeySize = RadioButton11->isChecked() ? 0 : RadioButton13->isChecked() ? 2 : 1;
  c.SelfDecrypting = CheckBox2->isChecked();
  c.SaveLocations = CheckBox3->isChecked();
  c.EncryptToOtherFolder = CheckBox4->isChecked();
  c.DecryptToOriginal = CheckBox6->isChecked();
  c.RememberKey = CheckBox5->isChecked();
  c.WrapText = CheckBox7->isChecked();
  c.RoundsText = FromQ(Edit1->text());
  c.OpenFolderAfter = CheckBox8->isChecked();
  c.DecryptToDefault = CheckBox9->isChecked();
  c.OperationReport = CheckBox10->isChecked();
  return c;
}

void TForm11::ShowChoices(const TSetupChoices& c) {
  Loading_ = true;
  CheckBox1->setChecked(c.FullScreen);
  (c.StartInFileMode ? RadioButton21 : RadioButton22)->setChecked(true);
  // Indexed by code, the inverse of Choices: 0 RadioButton1, 1 RadioButton4, 2 RadioButton2, 3
  // RadioButton3. A code out of range shows 1; a key size out of range shows RadioButton12.
  QRadioButton* const textModes[] = {RadioButton1, RadioButton4, RadioButton2, RadioButton3};
  textModes[c.TextMode >= 0 && c.TextMode <= 3 ? c.TextMode : 1]->setChecked(true);
  QRadioButton* const keySizes[] = {RadioButton11, RadioButton12, RadioButton13};
  keySizes[c.KeySize >= 0 && c.KeySize <= 2 ? c.KeySize : 1]->setChecked(true);
  CheckBox2->setChecked(c.SelfDecrypting);
  CheckBox3->setChecked(c.SaveLocations);
  CheckBox4->setChecked(c.EncryptToOtherFolder);
  CheckBox6->setChecked(c.DecryptToOriginal);
  CheckBox5->setChecked(c.RememberKey);
  CheckBox7->setChecked(c.WrapText);
  Edit1->setText(ToQ(c.RoundsText));
  CheckBox8->setChecked(c.OpenFolderAfter);
  CheckBox9->setChecked(c.DecryptToDefault);
  CheckBox10->setChecked(c.OperationReport);
  Loading_ = false;
}

void TForm11::BitBtn1Click() {
  // Changes are applied only on this path; an unchanged dialog just closes.
  if (Changed) Apply();
  close();
}

void TForm11::Apply() {
  TMainWindowLink& link = MainLink();
  // The choices go into OptionFlags first, so ApplyOptionFlags below sees them together with the
  // rounds.
  StoreSetupChoices(Choices(), OptionFlags);
  // Only a whole number 0..99 is taken; anything else keeps the rounds.
  const uint16_t rounds = ParseWipeRounds(FromQ(Edit1->text()), link.WipeRounds());
  link.SetWipeRounds(rounds);
  // The edit is rewritten with the value actually taken; for example, text that does not parse
  // shows the link's current count again.
  Edit1->setText(QString::number(rounds));
  SetWipeRoundsFlags(rounds);
  link.ApplyOptionFlags();

  const std::string text = FromQ(Edit2->text());
  // An empty edit leaves DefaultFolder as it was.
  if (!text.empty()) {
    const std::string folder = FolderWithoutSlash(text);
    if (IsFullPath(folder) && FolderExists(folder)) {
      // DefaultFolder keeps its stored form, while the edit shows the path without the slash.
      DefaultFolder = FolderForm(folder);
      Edit2->setText(ToQ(folder));
      link.InitDefaultOutputFolder();
    } else {
      // On a relative or missing folder the edit goes back to the stored folder; the other choices
      // are still saved below.
      Edit2->setText(ToQ(FolderWithoutSlash(DefaultFolder)));
      ShowMessageDialog("Folder " + text + " does not exist", mbOK, mkError);
    }
  }
  // Saved last, so the file holds both the choices and the folder.
  SaveSettingsFile();
}

void TForm11::Button2Click() {
  // Only shows the defaults; setting Changed makes Close apply them. The folder edit is left as it
  // is.
  ShowChoices(SetupChoicesFromFlags(DefaultOptionFlags));
  Changed = true;
}

void TForm11::BitBtn2Click() {
  const std::string chosen = ChooseFolder("Choose default folder", FolderWithoutSlash(FromQ(Edit2->text())));
  // An empty result from the chooser leaves the edit unchanged.
  if (chosen.empty()) return;
  Edit2->setText(ToQ(FolderWithoutSlash(chosen)));
  Changed = true;
}

void TForm11::OpenDocument(const std::string& name) {
  const std::string folder = ProgramFolder();
  // A non-empty refusal is shown instead of opening anything.
  if (const std::string refusal = DocumentRefusal(folder, name); !refusal.empty()) {
    ShowMessageDialog(refusal, mbOK, mkError);
    return;
  }
  const std::string path = DocumentPath(folder, name);
  if (!OpenLocalPath(path)) ShowMessageDialog("No program could open the document " + path, mbOK, mkError);
}

void TForm11::Button1Click() {
  // A null name, for an index CipherDocument does not map, does nothing.
  if (const char* name = CipherDocument(ComboBox1->currentIndex())) OpenDocument(name);
}

void TForm11::Button5Click() { OpenDocument(ManualDocument); }

void TForm11::Button6Click() { OpenUrl(ProductWebAddress); }

void TForm11::Button7Click() { MainLink().ShowCommandLineHelp(); }

// Serves all three header widgets through eventFilter.
void TForm11::Image1Click() { OpenUrl(ProductWebAddress); }

bool TForm11::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == Image1 || watched == Image2 || watched == Label3)) {
    Image1Click();
    // Returning true consumes the press, so the widget itself does not handle it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
