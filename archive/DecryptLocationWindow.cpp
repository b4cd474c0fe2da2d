/*
 * Base of both decryption-location windows. The constructor builds the shared controls, connects
 * handlers that fire only on user action, and installs the right-click help. Execute points
 * Request at the caller's request, lets the derived FormShow fill the controls, runs the window
 * modally, then calls Closed, re-arms Guard and drops Request. Two flags track where the edit's
 * text came from: Guard blocks Edit1Change during changes made by code, and UserFolder separates
 * typed or picked folders from proposals. BitBtn2Click passes UserFolder to
 * CheckDecryptLocationAccept, so only proposals face the refusal check.
 */
#include "archive/DecryptLocationWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "archive/DecryptLocationHelp.h"
#include "dialogs/KeyMatcher.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "platform/Shell.h"

namespace {

// Lines of text that never run past the label's edge: a line too long for it
// (a deep folder) loses its middle, so both ends of a path stay in sight.
class TFolderLines : public QLabel {
public:
  explicit TFolderLines(QWidget* parent) : QLabel(parent) {
    // Plain text, so a folder name is never read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  void SetLines(const std::string& text) {
    Whole = ToQText(text);
    SetHint(this, text);
    Fit();
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Fit();
  }

private:
  QString Whole;
  // Each resize elides again from the whole text, so widening the window brings back parts cut
  // earlier. Each line is cut on its own.
  void Fit() {
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    QStringList lines = Whole.split(QChar('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, width);
    setText(lines.join(QChar('\n')));
  }
};

}  // namespace

void OpenDecryptedFolder(const std::string& folder) {
  std::string why;
  // OpenLocalPath fills why, which the message shows after the folder.
  if (!OpenLocalPath(folder, &why)) ShowMessageDialog("Folder " + folder + " could not be opened: " + why, mbOK, mkCaution);
}

TDecryptLocationWindow::TDecryptLocationWindow(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  RadioButton1 = new QRadioButton(this);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2 = new QRadioButton(this);
  RadioButton2->setObjectName("RadioButton2");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  const auto button = [this](const char* name) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    // With auto-default off, no focused button takes Enter; LocationKeyDown maps Enter to Decrypt
    // instead.
    b->setAutoDefault(false);
    return b;
  };
  BitBtn1 = button("BitBtn1");
  SetHint(BitBtn1, "Insert");
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);
  BitBtn2 = button("BitBtn2");
  BitBtn3 = button("BitBtn3");
  SetHint(BitBtn3, "Esc");
  OriginalFoldersText = new TFolderLines(this);
  OriginalFoldersText->setObjectName("OriginalFoldersText");
  // Stays hidden until ShowWhereFilesGo has lines to show.
  OriginalFoldersText->hide();

  FolderDialog.Kind = fdFolder;
  FolderDialog.Title = "Choose location for decrypted files";

  connect(RadioButton1, &QRadioButton::clicked, this, &TDecryptLocationWindow::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TDecryptLocationWindow::RadioButton2Click);
  connect(Edit1, &QLineEdit::textEdited, this, &TDecryptLocationWindow::Edit1Change);
  connect(BitBtn1, &QPushButton::clicked, this, &TDecryptLocationWindow::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TDecryptLocationWindow::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TDecryptLocationWindow::BitBtn3Click);

  InstallRightClickHelp(RadioButton1, OriginalLocationsHelp);
  InstallRightClickHelp(RadioButton2, ChosenFolderHelp);
  InstallRightClickHelp(Edit1, DecryptFolderEditHelp);
  // A lambda, so the shortcut text is read each time the help appears.
  InstallRightClickHelp(BitBtn1, [this] { return WithShortcut(ChooseFolderHelp, BitBtn1); });
  InstallRightClickHelp(BitBtn3, [this] { return WithShortcut(CancelLocationHelp, BitBtn3); });
  InstallRightClickHelp(BitBtn2, [this] { return WithShortcut(AcceptLocationHelp, BitBtn2); });
  InstallRightClickHelp(CheckBox1, OpenFolderAfterHelp);
}

bool TDecryptLocationWindow::Execute(TDecryptLocationRequest& request) {
  Request = &request;
  FormShow();
  const int result = RunModal(*this);
  // Closed runs while Request is still set. Guard is re-armed afterwards, so edits made by code
  // between runs are ignored.
  Closed();
  Guard = true;
  Request = nullptr;
  return result == QDialog::Accepted;
}

void TDecryptLocationWindow::SetEditText(const std::string& text) {
  // The previous Guard is restored rather than cleared, so a call made while Guard is already set
  // leaves it set. Resetting UserFolder marks the text as a proposal.
  const bool guard = Guard;
  Guard = true;
  Edit1->setText(ToQ(text));
  UserFolder = false;
  Guard = guard;
}

void TDecryptLocationWindow::ShowWhereFilesGo() {
  // Without FullPaths the text is empty and the label is hidden.
  const bool offered = Request && Request->FullPaths;
  const std::string text = offered ? OriginalLocationsText(Request->OriginalFolders) : std::string();
  static_cast<TFolderLines*>(OriginalFoldersText)->SetLines(text);
  // The lines stay while the window is open, greyed out while a folder is
  // chosen, so that switching the choice never moves the buttons; without
  // them no room is kept.
  OriginalFoldersText->setVisible(!text.empty());
  FitToFolderLines();
}

// The radio buttons' and the edit's handlers run for the user's clicks and
// typing only (Qt's clicked and textEdited), never for changes made by code.
void TDecryptLocationWindow::RadioButton1Click() {
  UpdateEnabling();
  // Clearing through SetEditText also resets UserFolder.
  SetEditText("");
}

void TDecryptLocationWindow::RadioButton2Click() {
  UpdateEnabling();
  // Switching to a folder replaces any typed text with the window's proposal.
  SetEditText(ProposedFolder());
  Edit1->setFocus();
}

void TDecryptLocationWindow::Edit1Change() {
  if (Guard) return;
  UserFolder = true;
  if (!RadioButton2->isChecked()) {  // typing chooses a folder, keeping what is typed
    RadioButton2->setChecked(true);
    UpdateEnabling();
  }
  FolderShown();
}

void TDecryptLocationWindow::BitBtn1Click() {
  const std::string typed = FromQ(Edit1->text());
  // Browsing starts from the typed text, or from the proposal when the edit is empty. Without a
  // request the archive path is "", and BrowseStartFolder falls back to the home folder.
  FolderDialog.FileName = BrowseStartFolder(typed.empty() ? ProposedFolder() : typed, Request ? Request->ArchivePath : "");
  if (!FolderDialog.Execute()) return;
  // A name that is not a full path gives "".
  const std::string folder = FullFolderPath(FolderDialog.FileName);
  RememberTarget(folder);
  RadioButton2->setChecked(true);
  UpdateEnabling();
  SetEditText(folder);
  // Set after SetEditText, which would otherwise leave the picked folder marked as a proposal.
  UserFolder = true;
  FolderShown();
  Edit1->setFocus();
}

void TDecryptLocationWindow::BitBtn2Click() {
  if (!Request) return;
  const bool toFolder = RadioButton2->isChecked();
  const std::string text = toFolder ? FromQ(Edit1->text()) : std::string();
  // Remembered before the checks, so even refused text is kept for the next run.
  if (toFolder) RememberTarget(text);
  switch (CheckDecryptLocationAccept(toFolder, text, CheckBox1->isChecked(), UserFolder, *Request)) {
    case daAccepted:
      // The remembered text is replaced with the normalised full path the check produced.
      if (Request->ToFolder) RememberTarget(Request->Folder);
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

void TDecryptLocationWindow::BitBtn3Click() { done(QDialog::Rejected); }

// Closing the window or pressing Esc goes the same way as Cancel.
void TDecryptLocationWindow::reject() { BitBtn3Click(); }

bool TDecryptLocationWindow::LocationKeyDown(TKeyStroke& key) {
  if (KeyIs(key, Qt::Key_Return, ssNone))
    BitBtn2Click();
  else if (KeyIs(key, Qt::Key_Escape, ssNone))
    BitBtn3Click();
  else if (KeyIs(key, Qt::Key_Insert, ssNone))
    BitBtn1Click();
  else
    return false;
  // Only the three handled keys are suppressed; any other key passes on.
  key.Suppress = true;
  return true;
}
