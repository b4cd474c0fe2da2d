/*
 * Implements the decryption-location window on top of TDecryptLocationWindow. It places the shared
 * controls and adds a "To default folder" check box, a "Save default" button and a status bar.
 * FormShow loads the settings into the controls and picks the preselected choice; Closed writes
 * the two check boxes back. DecryptionTarget holds the folder the user is heading for. It is
 * updated when Edit1 loses focus, when the default check box is toggled, or when the default is
 * saved. It is restored into an empty Edit1 on focus. Guard keeps handlers from rewriting it while
 * FormShow sets the controls.
 */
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
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : TDecryptLocationWindow(parent) {
  setWindowTitle(" Choose location for decrypted files");

  // Captions and places the buttons and check boxes that the base window creates.
  const auto place = [](QAbstractButton* control, const char* caption, QRect at) {
    SetCaption(control, caption);
    control->setGeometry(at);
  };
  place(RadioButton1, "Decrypt to original locations", QRect(16, 14, 400, 22));
  place(RadioButton2, "Decrypt to folder:", QRect(16, 44, 400, 22));
  Edit1->setGeometry(36, 72, 440, 26);
  place(BitBtn1, "Choose folder", QRect(484, 70, 130, 30));
  CheckBox2 = NewArchiveCheckBox(this, "CheckBox2", "To default folder", QRect(36, 108, 250, 22));
  BitBtn4 = NewArchiveButton(this, "BitBtn4", " Save default", QRect(484, 104, 130, 30), "Ctrl + S");
  place(CheckBox1, "Open folder after decryption", QRect(36, 136, 300, 22));
  // The y of 0 is provisional: FitToFolderLines moves both buttons below the folder lines.
  place(BitBtn2, " Decrypt", QRect(344, 0, 130, 32));
  SetHint(BitBtn2, "Enter");
  place(BitBtn3, " Cancel", QRect(484, 0, 130, 32));
  StatusBar1 = NewHelpStatusBar(this, 0, 630);
  FitToFolderLines();

  connect(CheckBox2, &QCheckBox::clicked, this, &TForm10::CheckBox2Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm10::BitBtn4Click);
  // The filter turns Edit1's focus changes into Edit1Enter and Edit1Exit.
  Edit1->installEventFilter(this);

  InstallKeyHandler({RadioButton1, RadioButton2, Edit1, BitBtn1, CheckBox2, BitBtn4, CheckBox1, BitBtn2, BitBtn3},
                    [this](TKeyStroke& key) { FormKeyDown(key); });

  // The text is built on each request, so it names the default folder as it is at that moment.
  InstallRightClickHelp(CheckBox2, [] {
    return "Selects that all decrypted files/folders will be saved in the default decryption folder (currently: " +
           DecryptionFolder + "). To define it use the 'Save default' button.";
  });
  InstallRightClickHelp(BitBtn4, [this] { return WithShortcut("Saves default decryption folder.", BitBtn4); });
}

void TForm10::Closed() {
  OpenFolderAfterDecryption = CheckBox1->isChecked();
  DecryptToDefaultFolder = CheckBox2->isChecked();
}

void TForm10::FormShow() {
  // While Guard is set, the focus moves and edit text set below do not overwrite DecryptionTarget.
  Guard = true;
  CheckBox1->setChecked(OpenFolderAfterDecryption);
  CheckBox2->setChecked(DecryptToDefaultFolder);
  DecryptionTarget = InitialDecryptTarget(Request->ArchivePath);
  // Original locations are offered, and chosen beforehand only when the
  // settings ask for that.
  const bool original = Request->FullPaths && DecryptToOriginalLocations;
  // Without stored full paths, original locations are disabled and the folder choice is selected.
  RadioButton1->setEnabled(Request->FullPaths);
  RadioButton1->setChecked(original);
  RadioButton2->setChecked(!original);
  ShowWhereFilesGo();
  UpdateEnabling();
  if (original) {
    // The edit stays empty for original locations; Edit1Enter refills it with DecryptionTarget if
    // the user enters it.
    SetEditText("");
    RadioButton1->setFocus();
  } else {
    SetEditText(DecryptionTarget);
    Edit1->setFocus();
  }
  // Placed once its size is known.
  CentreOnMainWindow(this);
  Guard = false;
}

void TForm10::FitToFolderLines() {
  // Under the check boxes: the lines of where the files go when there are
  // any, then the buttons and the status bar.
  constexpr int below = 164;
  // isVisibleTo works before the window itself is shown. Hidden lines take no height.
  const int lines = OriginalFoldersText->isVisibleTo(this) ? OriginalFoldersText->sizeHint().height() : 0;
  OriginalFoldersText->setGeometry(16, below, 598, lines);
  // With 40 pixels of lines, the buttons go to y 212, the status bar to 254, and the height is
  // 276. With none, the buttons go to 168 and the height is 232.
  const int buttons = lines > 0 ? below + lines + 8 : below + 4;
  BitBtn2->move(BitBtn2->x(), buttons);
  BitBtn3->move(BitBtn3->x(), buttons);
  StatusBar1->move(0, buttons + 42);
  setFixedSize(630, buttons + 64);
}

std::string TForm10::ProposedFolder() const { return DecryptionTarget; }

void TForm10::RememberTarget(const std::string& folder) { DecryptionTarget = folder; }

void TForm10::UpdateEnabling() {
  // The folder options work only with a chosen folder; the lines of original folders work only
  // with original locations.
  const bool toFolder = RadioButton2->isChecked();
  CheckBox1->setEnabled(toFolder);
  CheckBox2->setEnabled(toFolder);
  BitBtn4->setEnabled(toFolder);
  OriginalFoldersText->setEnabled(!toFolder);
}

// "To default folder" follows the folder shown.
void TForm10::FolderShown() {
  // With original locations chosen, the check box is left as it is.
  if (RadioButton2->isChecked()) CheckBox2->setChecked(IsDefaultDecryptionFolder(FromQ(Edit1->text())));
}

void TForm10::Edit1Enter() {
  if (Edit1->text().isEmpty()) SetEditText(DecryptionTarget);
}

void TForm10::Edit1Exit() {
  // Only a folder typed while that choice is active becomes the target, and not while FormShow is
  // filling the window.
  if (!Guard && RadioButton2->isChecked()) DecryptionTarget = FromQ(Edit1->text());
}

void TForm10::CheckBox2Click() {
  if (Guard) return;
  // Unchecking falls back to the folder derived from the archive's path, or from an empty path
  // when there is no request.
  DecryptionTarget = CheckBox2->isChecked() ? DecryptionFolder : FallbackDecryptFolder(Request ? Request->ArchivePath : "");
  SetEditText(DecryptionTarget);
}

void TForm10::BitBtn4Click() {
  // With original locations chosen the button is disabled, and nothing is saved.
  if (!BitBtn4->isEnabled()) return;
  if (SaveDefaultDecryptionFolder(FromQ(Edit1->text()))) {
    CheckBox2->setChecked(true);
    // UserFolder is read before SetEditText and written back after it, so it keeps the value it
    // had for the typed folder.
    const bool userFolder = UserFolder;  // the same folder, written out in full
    SetEditText(DecryptionFolder);
    UserFolder = userFolder;
    DecryptionTarget = DecryptionFolder;
  }
}

void TForm10::FormKeyDown(TKeyStroke& key) {
  // Keys the shared location handling takes are not looked at again; only the rest reach Ctrl+S.
  if (LocationKeyDown(key)) return;
  RunShortcut(key, {{Qt::Key_S, ssCtrl, [this] {
                       if (BitBtn4->isEnabled()) BitBtn4Click();
                     }}});
}

bool TForm10::eventFilter(QObject* watched, QEvent* event) {
  // Focus events are passed on to the base filter, so they are not consumed here.
  if (watched == Edit1 && event->type() == QEvent::FocusIn) Edit1Enter();
  if (watched == Edit1 && event->type() == QEvent::FocusOut) Edit1Exit();
  return QDialog::eventFilter(watched, event);
}
