/*
 * Sets up the location window on top of TDecryptLocationWindow. It adds its own status label, lays
 * out the inherited controls and routes their key strokes to KeyDown. On each show it sets the
 * controls from the pending Request and suggests a folder derived from the archive path. The base
 * reaches the suggested folder, the enabling rule and the refit through the three overrides in the
 * header.
 */
#include "sfx/SfxLocationWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"

namespace Sfx {

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : TDecryptLocationWindow(parent) {
  setObjectName("Form10");
  Edit1->setMinimumWidth(420);
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) b->setMinimumSize(130, 30);
  SetHint(BitBtn2, "Enter / Ctrl + Enter");
  // The status label belongs to this class, so it is created here rather than by the base.
  StatusBar1 = new QLabel(this);
  StatusBar1->setTextFormat(Qt::PlainText);
  StatusBar1->setFrameShape(QFrame::Panel);
  StatusBar1->setFrameShadow(QFrame::Sunken);
  StatusBar1->setMinimumHeight(22);
  // "Decrypted files go to:" and its lines take the window's width and the
  // height they need (FitToFolderLines).
  OriginalFoldersText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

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
  grid->addWidget(OriginalFoldersText, 4, 0, 1, 3);
  grid->addWidget(BitBtn2, 5, 1, Qt::AlignRight);
  grid->addWidget(BitBtn3, 5, 2);
  outer->addLayout(grid, 0, 0);
  outer->addWidget(StatusBar1, 1, 0);

  InstallKeyHandler({RadioButton1, RadioButton2, Edit1, BitBtn1, CheckBox1, BitBtn2, BitBtn3},
                    [this](TKeyStroke& key) { KeyDown(key); });
}

void TForm10::FormShow() {
  // Guard stays true while the controls are set from the request and goes back to false once they
  // are all in place.
  Guard = true;
  SuggestedFolder = FallbackDecryptFolder(Request->ArchivePath);
  // Original locations can only be chosen when the request carries full paths; otherwise the
  // folder choice is forced and the button is disabled.
  RadioButton1->setEnabled(Request->FullPaths);
  RadioButton1->setChecked(Request->FullPaths);
  RadioButton2->setChecked(!Request->FullPaths);
  ShowWhereFilesGo();
  UpdateDim();
  // With original locations the folder edit is left empty and focus goes to that choice; otherwise
  // the suggested folder is typed in and focus goes to the edit.
  if (RadioButton1->isChecked()) {
    SetEditText("");
    RadioButton1->setFocus();
  } else {
    SetEditText(SuggestedFolder);
    Edit1->setFocus();
  }
  // Placed once its size is known.
  CentreOnMainWindow(this);
  Guard = false;
}

void TForm10::FitToFolderLines() {
  // The label's horizontal policy is Ignored, so its height is pinned to its size hint to fit its
  // lines. This happens only while it is shown, and then the whole dialog is refitted.
  if (OriginalFoldersText->isVisibleTo(this))
    OriginalFoldersText->setFixedHeight(OriginalFoldersText->sizeHint().height());
  FitDialogToLayout(this);
}

void TForm10::UpdateDim() {
  // The open-folder check box applies only to a chosen folder, and the folder lines only to
  // original locations, so each one follows its own radio button.
  CheckBox1->setEnabled(RadioButton2->isChecked());
  OriginalFoldersText->setEnabled(RadioButton1->isChecked());
}

void TForm10::KeyDown(TKeyStroke& key) {
  // Shared location shortcuts are handled first; when one is taken, nothing else happens here.
  if (LocationKeyDown(key)) return;
  if (KeyIs(key, Qt::Key_Return, ssCtrl)) {
    // Ctrl + Enter is suppressed so that the focused control does not act on it as well, and then
    // it starts Decrypt.
    key.Suppress = true;
    BitBtn2Click();
  }
}

}  // namespace Sfx
