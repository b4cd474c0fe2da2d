#include "archive/Load.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include "app/SettingsFile.h"
#include "archive/ArchiveWindowParts.h"
#include "archive/DecryptLocationHelp.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(" Choose location for decrypted files");

  RadioButton1 = new QRadioButton("Decrypt to original locations", this);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton1->setGeometry(16, 14, 400, 22);
  RadioButton2 = new QRadioButton("Decrypt to folder:", this);
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setGeometry(16, 44, 400, 22);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(36, 72, 440, 26);
  BitBtn1 = NewArchiveButton(this, "BitBtn1", "Choose folder", QRect(484, 70, 130, 30), "Insert");
  CheckBox2 = NewArchiveCheckBox(this, "CheckBox2", "To default folder", QRect(36, 108, 250, 22));
  BitBtn4 = NewArchiveButton(this, "BitBtn4", " Save default", QRect(484, 104, 130, 30), "Ctrl + S");
  CheckBox1 = NewArchiveCheckBox(this, "CheckBox1", "Open folder after decryption", QRect(36, 136, 300, 22));
  CheckBox1->setChecked(true);
  OriginalFoldersText = NewArchiveLabel(this, "OriginalFoldersText", "", QRect(16, 164, 598, 74));
  OriginalFoldersText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BitBtn2 = NewArchiveButton(this, "BitBtn2", " Decrypt", QRect(344, 246, 130, 32), "Enter");
  BitBtn3 = NewArchiveButton(this, "BitBtn3", " Cancel", QRect(484, 246, 130, 32), "Esc");
  StatusBar1 = NewHelpStatusBar(this, 288, 630);
  setFixedSize(630, 310);

  FolderDialog.Kind = fdFolder;
  FolderDialog.Title = "Choose location for decrypted files";

  connect(RadioButton1, &QRadioButton::clicked, this, &TForm10::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TForm10::RadioButton2Click);
  connect(Edit1, &QLineEdit::textEdited, this, &TForm10::Edit1Change);
  connect(CheckBox2, &QCheckBox::clicked, this, &TForm10::CheckBox2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm10::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm10::BitBtn4Click);
  Edit1->installEventFilter(this);

  InstallKeyHandler({RadioButton1, RadioButton2, Edit1, BitBtn1, CheckBox2, BitBtn4, CheckBox1, BitBtn2, BitBtn3},
                    [this](TKeyStroke& key) { FormKeyDown(key); });

  InstallRightClickHelp(RadioButton1, OriginalLocationsHelp);
  InstallRightClickHelp(RadioButton2, ChosenFolderHelp);
  InstallRightClickHelp(Edit1, DecryptFolderEditHelp);
  InstallRightClickHelp(BitBtn1, [this] { return WithShortcut(ChooseFolderHelp, BitBtn1); });
  InstallRightClickHelp(BitBtn3, [this] { return WithShortcut(CancelLocationHelp, BitBtn3); });
  InstallRightClickHelp(BitBtn2, [this] { return WithShortcut(AcceptLocationHelp, BitBtn2); });
  InstallRightClickHelp(CheckBox1, OpenFolderAfterHelp);
  InstallRightClickHelp(CheckBox2, [] {
    return "Selects that all decrypted files/folders will be saved in the default decryption folder (currently: " +
           DecryptionFolder + "). To define it use the 'Save default' button.";
  });
  InstallRightClickHelp(BitBtn4, [this] { return WithShortcut("Saves default decryption folder.", BitBtn4); });
}

bool TForm10::Execute(TDecryptLocationRequest& request) {
  Request = &request;
  FormShow();
  const int result = RunModal(*this);
  KeepChoices();
  Guard = true;
  Request = nullptr;
  return result == QDialog::Accepted;
}

void TForm10::SetEditText(const std::string& text) {
  const bool guard = Guard;
  Guard = true;
  Edit1->setText(ToQ(text));
  Guard = guard;
}

void TForm10::KeepChoices() {
  OpenFolderAfterDecryption = CheckBox1->isChecked();
  DecryptToDefaultFolder = CheckBox2->isChecked();
}

void TForm10::FormShow() {
  Guard = true;
  CentreOnMainWindow(this);
  CheckBox1->setChecked(OpenFolderAfterDecryption);
  CheckBox2->setChecked(DecryptToDefaultFolder);
  DecryptionTarget = InitialDecryptTarget(Request->ArchivePath);
  // Original locations are offered but never chosen beforehand.
  RadioButton1->setEnabled(Request->FullPaths);
  RadioButton1->setChecked(false);
  RadioButton2->setChecked(true);
  UpdateEnabling();
  SetEditText(DecryptionTarget);
  Edit1->setFocus();
  Guard = false;
}

void TForm10::UpdateEnabling() {
  const bool toFolder = RadioButton2->isChecked();
  CheckBox1->setEnabled(toFolder);
  CheckBox2->setEnabled(toFolder);
  BitBtn4->setEnabled(toFolder);
  SetPlainText(OriginalFoldersText, !toFolder && Request ? OriginalLocationsText(Request->OriginalFolders) : "");
}

// The radio buttons' and the edit's handlers run for the user's clicks and
// typing only (Qt's clicked and textEdited), never for changes made by code.
void TForm10::RadioButton1Click() {
  UpdateEnabling();
  SetEditText("");
}

void TForm10::RadioButton2Click() {
  UpdateEnabling();
  SetEditText(DecryptionTarget);
  Edit1->setFocus();
}

void TForm10::Edit1Change() {
  if (Guard) return;
  if (!RadioButton2->isChecked()) {  // typing chooses a folder, keeping what is typed
    RadioButton2->setChecked(true);
    UpdateEnabling();
  }
  if (RadioButton2->isChecked()) CheckBox2->setChecked(IsDefaultDecryptionFolder(FromQ(Edit1->text())));
}

void TForm10::Edit1Enter() {
  if (Edit1->text().isEmpty()) SetEditText(DecryptionTarget);
}

void TForm10::Edit1Exit() {
  if (!Guard && RadioButton2->isChecked()) DecryptionTarget = FromQ(Edit1->text());
}

void TForm10::CheckBox2Click() {
  if (Guard) return;
  DecryptionTarget = CheckBox2->isChecked() ? DecryptionFolder : FallbackDecryptFolder(Request ? Request->ArchivePath : "");
  SetEditText(DecryptionTarget);
}

void TForm10::BitBtn1Click() {
  const std::string start = Edit1->text().isEmpty() ? DecryptionTarget : FromQ(Edit1->text());
  FolderDialog.FileName = BrowseStartFolder(start, Request ? Request->ArchivePath : "");
  if (!FolderDialog.Execute()) return;
  DecryptionTarget = FullFolderPath(FolderDialog.FileName);
  RadioButton2->setChecked(true);
  UpdateEnabling();
  SetEditText(DecryptionTarget);
  if (RadioButton2->isChecked()) CheckBox2->setChecked(IsDefaultDecryptionFolder(DecryptionTarget));
  Edit1->setFocus();
}

void TForm10::BitBtn4Click() {
  if (!BitBtn4->isEnabled()) return;
  if (SaveDefaultDecryptionFolder(FromQ(Edit1->text()))) {
    CheckBox2->setChecked(true);
    SetEditText(DecryptionFolder);
    DecryptionTarget = DecryptionFolder;
  }
}

void TForm10::BitBtn2Click() {
  if (!Request) return;
  const std::string text = RadioButton2->isChecked() ? FromQ(Edit1->text()) : std::string();
  if (RadioButton2->isChecked()) DecryptionTarget = text;
  switch (CheckDecryptLocationAccept(RadioButton2->isChecked(), text, CheckBox1->isChecked(), *Request)) {
    case daAccepted:
      if (Request->ToFolder) DecryptionTarget = Request->Folder;
      done(QDialog::Accepted);
      break;
    case daFocusBrowse:
      BitBtn1->setFocus();
      break;
    case daFocusFolder:
      Edit1->setFocus();
      break;
  }
}

void TForm10::BitBtn3Click() { done(QDialog::Rejected); }

void TForm10::reject() { BitBtn3Click(); }

void TForm10::FormKeyDown(TKeyStroke& key) {
  RunShortcut(key, {{Qt::Key_Return, ssNone, [this] { BitBtn2Click(); }},
                    {Qt::Key_Escape, ssNone, [this] { BitBtn3Click(); }},
                    {Qt::Key_Insert, ssNone, [this] { BitBtn1Click(); }},
                    {Qt::Key_S, ssCtrl, [this] {
                       if (BitBtn4->isEnabled()) BitBtn4Click();
                     }}});
}

bool TForm10::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::FocusIn) Edit1Enter();
  if (watched == Edit1 && event->type() == QEvent::FocusOut) Edit1Exit();
  return QDialog::eventFilter(watched, event);
}
