#include "sfx/SfxLocationWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "archive/DecryptLocationHelp.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"

namespace Sfx {

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setObjectName("Form10");
  RadioButton1 = new QRadioButton(this);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2 = new QRadioButton(this);
  RadioButton2->setObjectName("RadioButton2");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setMinimumWidth(420);
  const auto button = [this](const char* name, const char* hint) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setMinimumSize(130, 30);
    SetHint(b, hint);
    return b;
  };
  BitBtn1 = button("BitBtn1", "Insert");
  BitBtn2 = button("BitBtn2", "Enter / Ctrl + Enter");
  BitBtn3 = button("BitBtn3", "Esc");
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  StatusBar1 = new QLabel(this);
  StatusBar1->setTextFormat(Qt::PlainText);
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);
  StatusBar1->setMinimumHeight(22);

  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(0, 12, 0, 0);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(16, 0, 16, 8);
  grid->setSpacing(8);
  grid->addWidget(RadioButton1, 0, 0, 1, 3);
  grid->addWidget(RadioButton2, 1, 0, 1, 3);
  grid->addWidget(Edit1, 2, 0, 1, 2);
  grid->addWidget(BitBtn1, 2, 2);
  grid->addWidget(CheckBox1, 3, 0, 1, 3);
  grid->addWidget(BitBtn2, 4, 1, Qt::AlignRight);
  grid->addWidget(BitBtn3, 4, 2);
  outer->addLayout(grid, 0, 0);
  outer->addWidget(StatusBar1, 1, 0);

  FolderDialog.Kind = fdFolder;
  FolderDialog.Title = "Choose location for decrypted files";

  connect(RadioButton1, &QRadioButton::clicked, this, &TForm10::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TForm10::RadioButton2Click);
  connect(Edit1, &QLineEdit::textEdited, this, &TForm10::Edit1Change);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm10::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm10::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm10::BitBtn3Click);
  InstallKeyHandler({RadioButton1, RadioButton2, Edit1, BitBtn1, CheckBox1, BitBtn2, BitBtn3},
                    [this](TKeyStroke& key) { KeyDown(key); });

  InstallRightClickHelp(RadioButton1, OriginalLocationsHelp);
  InstallRightClickHelp(RadioButton2, ChosenFolderHelp);
  InstallRightClickHelp(Edit1, DecryptFolderEditHelp);
  InstallRightClickHelp(BitBtn1, [this] { return WithShortcut(ChooseFolderHelp, BitBtn1); });
  InstallRightClickHelp(BitBtn3, [this] { return WithShortcut(CancelLocationHelp, BitBtn3); });
  InstallRightClickHelp(BitBtn2, [this] { return WithShortcut(AcceptLocationHelp, BitBtn2); });
  InstallRightClickHelp(CheckBox1, OpenFolderAfterHelp);
}

bool TForm10::Execute(TDecryptLocationRequest& request) {
  Request = &request;
  FormShow();
  const int result = RunModal(*this);
  Request = nullptr;
  return result == QDialog::Accepted;
}

void TForm10::SetEditText(const std::string& text) {
  Guard = true;
  Edit1->setText(ToQ(text));
  Guard = false;
}

void TForm10::FormShow() {
  FitDialogToLayout(this);
  CentreOnMainWindow(this);
  SuggestedFolder = FallbackDecryptFolder(Request->ArchivePath);
  RadioButton1->setEnabled(Request->FullPaths);
  RadioButton1->setChecked(Request->FullPaths);
  RadioButton2->setChecked(!Request->FullPaths);
  UpdateDim();
  if (RadioButton1->isChecked()) {
    SetEditText("");
    RadioButton1->setFocus();
  } else {
    SetEditText(SuggestedFolder);
    Edit1->setFocus();
  }
}

void TForm10::UpdateDim() { CheckBox1->setEnabled(RadioButton2->isChecked()); }

void TForm10::RadioButton1Click() {
  UpdateDim();
  SetEditText("");
}

void TForm10::RadioButton2Click() {
  UpdateDim();
  SetEditText(SuggestedFolder);
  Edit1->setFocus();
}

void TForm10::Edit1Change() {
  if (Guard || RadioButton2->isChecked()) return;
  RadioButton2->setChecked(true);
  UpdateDim();
}

void TForm10::BitBtn1Click() {
  const std::string typed = FromQ(Edit1->text());
  FolderDialog.FileName =
      BrowseStartFolder(typed.empty() ? SuggestedFolder : typed, Request ? Request->ArchivePath : "");
  if (!FolderDialog.Execute()) return;
  RadioButton2->setChecked(true);
  UpdateDim();
  SetEditText(FullFolderPath(FolderDialog.FileName));
  Edit1->setFocus();
}

void TForm10::BitBtn2Click() {
  if (!Request) return;
  const bool toFolder = RadioButton2->isChecked();
  switch (CheckDecryptLocationAccept(toFolder, toFolder ? FromQ(Edit1->text()) : std::string(), CheckBox1->isChecked(),
                                     *Request)) {
    case daAccepted:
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

void TForm10::KeyDown(TKeyStroke& key) {
  if (key.Key == Qt::Key_Return && (key.Shift == ssNone || key.Shift == ssCtrl)) {
    key.Suppress = true;
    BitBtn2Click();
  } else if (KeyIs(key, Qt::Key_Escape, ssNone)) {
    key.Suppress = true;
    BitBtn3Click();
  } else if (KeyIs(key, Qt::Key_Insert, ssNone)) {
    key.Suppress = true;
    BitBtn1Click();
  }
}

}  // namespace Sfx
