/*
 * Builds the key window on top of TKeyEntryWindow by placing the shared controls in a grid and
 * sending every control's key strokes to KeyDown. Each requested show runs the shared BeginShow
 * with the open-archive tag. Request runs the window modally and reports whether it was accepted.
 * RefuseKey overrides the base's hook to refuse one key.
 */
#include "sfx/SfxKeyWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "keys/KeySetup.h"
#include "keys/KeyWindowHelp.h"

namespace Sfx {

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : TKeyEntryWindow(parent) {
  setObjectName("Form6");
  for (QPushButton* b : {BitBtn14, BitBtn7, BitBtn3, BitBtn2, BitBtn4}) b->setMinimumSize(150, 28);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(8);
  grid->addWidget(StaticText1, 0, 0, 1, 3);
  auto* inner = new QGridLayout;
  inner->setContentsMargins(10, 0, 10, 0);
  inner->setSpacing(8);
  inner->addWidget(Edit1, 0, 0, 1, 2);
  inner->addWidget(CheckBox1, 0, 2);
  inner->addWidget(BitBtn14, 1, 0);
  inner->addWidget(BitBtn7, 1, 1);
  inner->addWidget(BitBtn3, 2, 0);
  inner->addWidget(BitBtn2, 2, 1);
  inner->addWidget(BitBtn4, 2, 2);
  grid->addLayout(inner, 1, 0, 1, 3);
  grid->addWidget(StatusBar1, 2, 0, 1, 3);

  // Open is wired to BitBtn1Click, the same handler Enter reaches at the end of KeyDown.
  connect(BitBtn4, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
  InstallKeyHandler({Edit1, CheckBox1, BitBtn14, BitBtn7, BitBtn3, BitBtn2, BitBtn4, this},
                    [this](TKeyStroke& k) { KeyDown(k); });
  InstallRightClickHelp(StaticText1, KeyBitsHelp);
}

TKeyRequestResult TForm6::Request(int32_t Purpose) {
  TKeyRequestResult r;
  r.Tag = Purpose;
  // Only a modal result of exactly 1 counts as accepted; Tag just carries Purpose back unchanged.
  r.Accepted = RunModal(*this) == 1;
  return r;
}

void TForm6::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows the program asks for run FormShow, so title, size and place are set for each
  // request but not when the window system reshows the window.
  if (!event->spontaneous()) FormShow();
}

void TForm6::FormShow() {
  setWindowTitle(" Key input for archive decryption");
  // Fitted before centring, so the centring uses the final size.
  FitDialogToLayout(this);
  CentreOnMainWindow(this);
  BeginShow(KeyTagOpenArchive);
}

// Key 1 "." would start the program's private mode, which this program
// cannot open: it is refused and the key cleared.
bool TForm6::RefuseKey() {
  // Only key number 1 that is exactly "." is refused; "." as a later key, or any longer text,
  // passes.
  if (KeyNumber != 1 || CurrentKeyText.View() != ".") return false;
  ShowMessageDialog(DotKeyMessage, mbOK, mkCaution);
  // BitBtn2 is Clear, which empties the refused key.
  BitBtn2Click();
  return true;
}

void TForm6::KeyDown(TKeyStroke& k) {
  // The shared handler takes its shortcuts first and returns true when it used the stroke.
  if (SharedKeyDown(k)) return;
  // Ctrl + Enter (Next key) is taken above; Enter with any other modifiers
  // opens as Enter alone does.
  if (k.Key == Qt::Key_Return) BitBtn1Click();
}

}  // namespace Sfx
