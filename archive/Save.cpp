/*
 * Shows the save-archive window and turns its fields into an accepted TSaveArchiveRequest. Execute
 * keeps the request for the length of the modal run, and FormShow fills the fields either from
 * that request (update) or from the remembered new-archive settings. The buttons, shortcuts and
 * focus events rework the name through the helpers in SaveArchiveRequest, keeping the kind radio
 * and the extension in step. Accepting copies the fields into a TSaveAcceptInput for
 * CheckSaveArchiveAccept, and the window closes only on saAccepted. VolumeSizeMB holds the last
 * size that parsed, not the raw text of Edit2.
 */
#include "archive/Save.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include "app/SettingsFile.h"
#include "archive/ArchiveWindowParts.h"
#include "dialogs/RightClickHelp.h"
#include "dialogs/WindowBase.h"
#include "mainwindow/FileList.h"
#include "platform/DateTime.h"
#include "platform/Files.h"

TForm9* Form9 = nullptr;

namespace {

constexpr const char* EncryptHelp =
    "Accepts selection of location and name of the created archive. Encryption will proceed.";
constexpr const char* UpdateHelp =
    "Updates archive content. If archive name is not changed, the update procedure creates new temporary archive "
    "~~ARCH.ZLKA (where ARCH.ZLKA is the original archive name) and copies the content of the original archive to "
    "the temporary one along with performing all selected modifications. After the update is finished "
    "successfully, the original archive is renamed to ~ARCH.ZLKA and upon user's confirmation is removed from "
    "disk. The temporary archive (~~ARCH.ZLKA) is renamed into the original one (ARCH.ZLKA). This mechanism "
    "secures archive content in case of power failure or other unexpected events which could terminate the update "
    "in undefined moment. If such event occurs - at any moment the original archive will still be on disk.";

// Two of the buttons under the name.
const QRect OtherFolderPlace(164, 66, 140, 30);
// FormShow moves " Name + date" to OtherFolderPlace when " Other folder" is hidden for an update,
// so both places are needed.
const QRect NameDatePlace(312, 66, 140, 30);

}  // namespace

// Builds a fixed 640 x 444 layout. Edit1 and Edit2 get an event filter so that their focus changes
// run Edit1Exit, Edit2Enter and Edit2Exit. Every control gets the shared key handler and
// right-click help.
TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  SetDialogBorder(this);
  setWindowTitle(" Save archive");

  StaticText1 = NewArchiveLabel(this, "StaticText1", "Archive name:", QRect(16, 10, 300, 20));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 32, 608, 26);
  BitBtn1 = NewArchiveButton(this, "BitBtn1", " Select file", QRect(16, 66, 140, 30), "Insert");
  BitBtn4 = NewArchiveButton(this, "BitBtn4", " Other folder", OtherFolderPlace, "Ctrl + Space");
  BitBtn5 = NewArchiveButton(this, "BitBtn5", " Name + date", NameDatePlace, "Ctrl + D");

  RadioButton1 = new QRadioButton("Standard archive (zlka)", this);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton1->setGeometry(16, 106, 300, 22);
  RadioButton1->setChecked(true);
  RadioButton3 = new QRadioButton("Self-decrypting archive (exe)", this);
  RadioButton3->setObjectName("RadioButton3");
  RadioButton3->setGeometry(324, 106, 300, 22);

  StaticText2 = NewArchiveLabel(this, "StaticText2", "Split archive into files of size:", QRect(16, 142, 250, 20));
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(270, 138, 120, 26);
  for (const TVolumePreset& preset : VolumePresets) ComboBox1->addItem(preset.Item);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(398, 138, 130, 26);
  Edit2->setText(UnsplitVolumeText);
  NewArchiveLabel(this, "StaticText3", "MB", QRect(534, 142, 40, 20));

  CheckBox2 = NewArchiveCheckBox(this, "CheckBox2", "Save original locations of files", QRect(16, 174, 400, 22));

  StaticText10 = NewArchiveLabel(this, "StaticText10", "Comment:", QRect(16, 204, 200, 20));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(16, 226, 608, 90);
  Memo1->setTabChangesFocus(true);

  StaticText4 = NewArchiveLabel(this, "StaticText4", "File system on drive", QRect(16, 326, 400, 20));
  StaticText5 = NewArchiveLabel(this, "StaticText5", "--", QRect(424, 326, 200, 20));
  StaticText6 = NewArchiveLabel(this, "StaticText6", "Free space on drive", QRect(16, 348, 400, 20));
  StaticText7 = NewArchiveLabel(this, "StaticText7", "--", QRect(424, 348, 200, 20));

  const QRect notePlace(16, 386, 330, 20);
  // The four key notes share one place; ShowKeyNote makes at most one of them visible.
  StaticText8 = NewArchiveLabel(this, "StaticText8", "Key verification successful", notePlace);
  StaticText9 = NewArchiveLabel(this, "StaticText9", "Encryption with a constant key", notePlace);
  StaticText11 = NewArchiveLabel(this, "StaticText11", "Encryption with remembered key", notePlace);
  StaticText12 = NewArchiveLabel(this, "StaticText12", "Key verification canceled", notePlace);
  BitBtn2 = NewArchiveButton(this, "BitBtn2", " Encrypt", QRect(354, 380, 130, 32), "Ctrl + Enter");
  BitBtn3 = NewArchiveButton(this, "BitBtn3", " Cancel", QRect(494, 380, 130, 32), "Esc");

  StatusBar1 = NewHelpStatusBar(this, 422, 640);
  setFixedSize(640, 444);

  // InitialDir is set only here and in BitBtn1Click (when empty); the save dialog object itself is
  // shared with SaveArchiveRequest and kept between runs.
  SaveDialog1.InitialDir = DefaultFolder;

  connect(BitBtn1, &QPushButton::clicked, this, &TForm9::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm9::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm9::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm9::BitBtn4Click);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm9::BitBtn5Click);
  connect(RadioButton1, &QRadioButton::clicked, this, &TForm9::RadioButton1Click);
  // Both radios run the same handler, which reads RadioButton3 to learn the chosen kind.
  connect(RadioButton3, &QRadioButton::clicked, this, &TForm9::RadioButton1Click);
  // activated fires only on a user's choice, not when the list is filled in the loop above.
  connect(ComboBox1, &QComboBox::activated, this, &TForm9::ComboBox1Change);
  connect(Edit2, &QLineEdit::textEdited, this, &TForm9::Edit2Change);
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);

  InstallKeyHandler({Edit1, BitBtn1, BitBtn4, BitBtn5, RadioButton1, RadioButton3, ComboBox1, Edit2, CheckBox2, Memo1,
                     BitBtn2, BitBtn3},
                    [this](TKeyStroke& key) { FormKeyDown(key); });

  const std::string nameHelp = "Specifies name and location of the created archive.";
  InstallRightClickHelp(Edit1, nameHelp);
  InstallRightClickHelp(StaticText1, nameHelp);
  InstallRightClickHelp(BitBtn4, [this] {
    return WithShortcut("Proposes another folder to save the archive in. The folders are proposed from the list of "
                        "files for encryption.",
                        BitBtn4);
  });
  InstallRightClickHelp(BitBtn5, [this] {
    return WithShortcut("Adds current date and time to the proposed archive's file name.", BitBtn5);
  });
  InstallRightClickHelp(BitBtn1, [this] {
    return WithShortcut("Allows to select name and location of the created archive.", BitBtn1);
  });
  InstallRightClickHelp(BitBtn3, [this] {
    return WithShortcut("Closes the Save archive window. Encryption will not proceed.", BitBtn3);
  });
  InstallRightClickHelp(BitBtn2, [this] {
    // The text is chosen at each right click, so it follows Request->Update; outside Execute,
    // Request is null and the encryption help is shown.
    return WithShortcut(Request && Request->Update ? UpdateHelp : EncryptHelp, BitBtn2);
  });
  const std::string sizeHelp =
      "Specifies maximum size of a single file of the archive. This function allows to split archives into files of "
      "selected maximum size so that it was easy e.g. to copy them on CDs. If the archive is multifile (selected "
      "maximum size of a single file of the archive is lower than the total size of the archive), the consecutive "
      "files will be created according to a scheme ARCH.ZLKAx, where x=1,2,3,... When opening the archive ('Open "
      "archive' button in the application's main window) all files of a multifile archive (e.g. main file "
      "ARCH.ZLKA and remaining files ARCH.ZLKA1, ARCH.ZLKA2) must be in the same folder.";
  InstallRightClickHelp(Edit2, sizeHelp);
  InstallRightClickHelp(StaticText2, sizeHelp);
  const std::string freeHelp =
      "Shows the amount of free space on the disk on which the archive is to be created. The amount of free disk "
      "space should be higher than the archive size. Before starting encryption the application automatically "
      "checks, whether there is enough free disk space to create archive. The application also warns when after "
      "creating the archive there would be little free space left on the disk (less than 50 MB). Leaving low amount "
      "of free disk space could disturb the operating system.";
  InstallRightClickHelp(StaticText6, freeHelp);
  InstallRightClickHelp(StaticText7, freeHelp);
  const std::string fsHelp =
      "Shows file system on the drive on which the archive is to be created. The file system (e.g. FAT32, NTFS) "
      "determines the maximum size of a single file on this drive. The NTFS file system allows to create files with "
      "size limited only by the amount of free space available on disk, while e.g. in the FAT32 file system a single "
      "file cannot be larger than 4.2 GB.";
  InstallRightClickHelp(StaticText4, fsHelp);
  InstallRightClickHelp(StaticText5, fsHelp);
  const std::string commentHelp =
      "Allows to input a text comment to the archive. In the comment any additional information about the archive "
      "can be saved. The comment can be read after opening the archive ('Open archive' button in the application's "
      "main window) and then using the 'Info' button. The comment can be empty. The comment is stored in archive "
      "fully encrypted.";
  InstallRightClickHelp(Memo1, commentHelp);
  InstallRightClickHelp(StaticText10, commentHelp);
  InstallRightClickHelp(CheckBox2,
                        "Specifies whether the original locatios of encrypted files/folders will be saved in the "
                        "archive. With this option on - it will be possible to automatically decrypt files to their "
                        "original locations.");
  InstallRightClickHelp(RadioButton3,
                        "Specifies whether a self-decrypting archive is created. Such archive is an EXE file (an "
                        "application) which can be open and decrypted without the Quorvane application. A standard "
                        "archive can be transformed into a self-decrypting one and vice versa by using the 'Open for "
                        "update' button when opening the archive and then pressing the 'Update' button.");
  InstallRightClickHelp(RadioButton1, "Specifies that a standard archive will be created (*.zlka file)");
}

// Request must be set before FormShow, which dereferences it, and is cleared after the run so that
// a late BitBtn2Click or help lookup sees no request.
bool TForm9::Execute(TSaveArchiveRequest& request) {
  Request = &request;
  FormShow();
  const int result = RunModal(*this);
  Request = nullptr;
  return result == QDialog::Accepted;
}

std::string TForm9::NameText() const { return FromQ(Edit1->text()); }

// A note value that matches none of the four hides them all.
void TForm9::ShowKeyNote(TKeyNote note) {
  StaticText8->setVisible(note == knVerified);
  StaticText9->setVisible(note == knConstantKey);
  StaticText11->setVisible(note == knRememberedKey);
  StaticText12->setVisible(note == knVerificationCanceled);
}

// The radios are set before ShowFileSystem, which may switch them again to fit the extension of
// the name shown. A name whose extension is neither .exe nor .zlka leaves the radios as set here.
void TForm9::FormShow() {
  CentreOnMainWindow(this);
  const TSaveArchiveRequest& r = *Request;
  SetCaption(BitBtn2, r.Update ? " Update" : " Encrypt");
  ShowKeyNote(r.KeyNote);
  // " Other folder" is for new archives; without it " Name + date" moves up
  // beside " Select file".
  BitBtn4->setVisible(!r.Update);
  // Updates use OtherFolderPlace, otherwise the button keeps its own NameDatePlace.
  BitBtn5->move((r.Update ? OtherFolderPlace : NameDatePlace).topLeft());
  if (r.Update) {
    RadioButton3->setChecked(r.SelfDecrypting);
    RadioButton1->setChecked(!r.SelfDecrypting);
    CheckBox2->setChecked(r.FullPaths);
    CheckBox2->setEnabled(r.FullPathsEnabled);
    VolumeSizeMB = r.VolumeSizeMB;
    Edit1->setText(ToQ(r.ArchivePath));
  } else {
    RadioButton3->setChecked(NewArchiveSelfDecrypting);
    RadioButton1->setChecked(!NewArchiveSelfDecrypting);
    CheckBox2->setChecked(NewArchiveFullPaths);
    CheckBox2->setEnabled(true);
    VolumeSizeMB = NewArchiveVolumeSizeMB;
    // Proposes the first free archN name in the last archive folder, else in the folder of the
    // first chosen item still waiting, else in the save dialog's folder; with none of these Edit1
    // stays empty.
    Edit1->setText(ToQ(ProposeArchiveName(ProposedArchiveFolder(LastArchiveFolder, FileList.Head, SaveDialog1.FileName),
                                          NewArchiveSelfDecrypting)));
  }
  Memo1->setPlainText(ToQText(r.Comment));
  Edit2->setText(ToQ(VolumeSizeText(VolumeSizeMB)));
  ShowFileSystem(NameText());
  if (r.Update)
    BitBtn2->setFocus();
  else
    Edit1->setFocus();
}

void TForm9::ShowDriveLines(const std::string& path) {
  const TDriveLines lines = DriveLinesFor(path);
  SetPlainText(StaticText4, lines.FileSystemLabel);
  SetPlainText(StaticText5, lines.FileSystem);
  SetPlainText(StaticText6, lines.FreeSpaceLabel);
  SetPlainText(StaticText7, FormatCount(lines.FreeSpace));
}

// Unlike Edit1Exit, this also makes the kind follow the extension, because the name came from a
// dialog or a proposal rather than from typing.
void TForm9::ShowFileSystem(const std::string& path) {
  ShowDriveLines(path);
  const std::string ext = UpperAscii(ExtractFileExt(path));
  if (ext == ".EXE") {
    RadioButton3->setChecked(true);
    SaveDialog1.FilterIndex = 2;
  } else if (ext == ".ZLKA") {
    RadioButton1->setChecked(true);
    SaveDialog1.FilterIndex = 1;
  }
}

// An empty field offers "arch". With filter 1 or 2 the chosen name is completed without replacing
// a foreign extension, so "foo" becomes "foo.zlka", "foo.exe" under filter 1 becomes "foo.zlka",
// and "foo.txt" becomes "foo.txt.zlka"; the "All files" filter keeps the name as chosen.
void TForm9::BitBtn1Click() {
  SaveDialog1.FileName = Edit1->text().isEmpty() ? "arch" : NameText();
  SaveDialog1.FilterIndex = RadioButton3->isChecked() ? 2 : 1;
  if (SaveDialog1.InitialDir.empty()) SaveDialog1.InitialDir = DefaultFolder;
  if (!SaveDialog1.Execute()) return;
  std::string name = SaveDialog1.FileName;
  if (SaveDialog1.FilterIndex == 1 || SaveDialog1.FilterIndex == 2)
    name = WithArchiveExt(name, SaveDialog1.FilterIndex == 2, false);
  Edit1->setText(ToQ(name));
  ShowFileSystem(name);
}

// The size comes from VolumeSizeMB, the last value that parsed, so text in Edit2 that does not
// parse is not sent. saStay and the focus results keep the window open after the checker's
// message.
void TForm9::BitBtn2Click() {
  if (!Request) return;
  TSaveAcceptInput input;
  input.Name = NameText();
  input.VolumeSizeMB = VolumeSizeMB;
  input.SelfDecrypting = RadioButton3->isChecked();
  input.FullPaths = CheckBox2->isChecked();
  input.Comment = FromQText(Memo1->toPlainText());
  switch (CheckSaveArchiveAccept(input, *Request)) {
    case saAccepted:
      done(QDialog::Accepted);
      break;
    case saFocusName:
      Edit1->setFocus();
      break;
    case saFocusSize:
      Edit2->setFocus();
      break;
    case saStay:
      break;
  }
}

void TForm9::BitBtn3Click() { done(QDialog::Rejected); }

void TForm9::reject() { BitBtn3Click(); }

// The Ctrl + Space shortcut reaches this handler even while the button is hidden for an update,
// hence the check.
void TForm9::BitBtn4Click() {
  if (BitBtn4->isHidden()) return;
  const std::string name = NameText();
  // Keeps the file part and moves it to the next folder of the cycle; with an empty name "arch"
  // plus the ticked kind's extension is used, and the cycle starts from no current folder.
  std::string file = name.empty() ? std::string("arch") + ArchiveExtOf(RadioButton3->isChecked()) : NameOfPath(name);
  const std::string folder = NextArchiveFolder(name.empty() ? std::string() : FolderOfPath(name), LastArchiveFolder,
                                               DefaultFolder, FileList.Head);
  if (folder.empty()) return;
  const std::string path = JoinPath(folder, file);
  Edit1->setText(ToQ(path));
  ShowFileSystem(path);
}

// Nothing happens on an empty name; see NameWithDate for how an earlier date suffix is replaced
// instead of stacked.
void TForm9::BitBtn5Click() {
  const std::string name = NameText();
  if (name.empty()) return;
  Edit1->setText(ToQ(NameWithDate(name, RadioButton3->isChecked(), DateTimeNameSuffix(LocalDateTimeNow()))));
}

// Forces the extension of the ticked kind, replacing any other, so "foo.txt" becomes "foo.exe"
// when self-decrypting is ticked.
void TForm9::RadioButton1Click() {
  const bool self = RadioButton3->isChecked();
  SaveDialog1.FilterIndex = self ? 2 : 1;
  const std::string name = NameText();
  if (!name.empty()) Edit1->setText(ToQ(WithArchiveExt(name, self, true)));
}

// setText does not emit textEdited, so Edit2Exit is called to parse the preset into VolumeSizeMB
// and reformat it.
void TForm9::ComboBox1Change(int index) {
  if (index < 0 || index >= static_cast<int>(VolumePresets.size())) return;
  Edit2->setText(VolumePresets[index].Value);
  Edit2Exit();
}

// The size is taken as it is typed, so that " Encrypt" can be clicked at
// once; leaving the field shows it in its form.
void TForm9::Edit2Change() {
  // On text that does not parse, VolumeSizeMB keeps its previous value.
  double mb = VolumeSizeMB;
  if (ParseVolumeSize(FromQ(Edit2->text()), mb)) VolumeSizeMB = mb;
}

void TForm9::Edit2Enter() {
  // Clears the no-split text on entry so the user can type a size at once.
  if (Edit2->text() == UnsplitVolumeText) Edit2->clear();
}

void TForm9::Edit2Exit() {
  double mb = VolumeSizeMB;
  if (ParseVolumeSize(FromQ(Edit2->text()), mb)) VolumeSizeMB = mb;
  // Text that does not parse is replaced by the last valid size, e.g. "abc" after 650 shows
  // "650.00".
  Edit2->setText(ToQ(VolumeSizeText(VolumeSizeMB)));
}

// A typed name shows its mount; its kind stays as ticked, so that a name that
// does not fit the kind is refused rather than silently changing the kind.
void TForm9::Edit1Exit() { ShowDriveLines(NameText()); }

// Return with Shift, Ctrl or both accepts; the focused field is applied first so its name's drive
// lines or its size are current before the check.
void TForm9::FormKeyDown(TKeyStroke& key) {
  QWidget* focus = focusWidget();
  const auto accept = [this, focus] {
    if (focus == Edit1) Edit1Exit();
    if (focus == Edit2) Edit2Exit();
    BitBtn2Click();
  };
  if (RunShortcut(key, {{Qt::Key_Return, ssShift, accept},
                        {Qt::Key_Return, ssCtrl, accept},
                        {Qt::Key_Return, ssShift | ssCtrl, accept},
                        {Qt::Key_Escape, ssNone, [this] { BitBtn3Click(); }},
                        {Qt::Key_Space, ssCtrl, [this] { BitBtn4Click(); }},
                        {Qt::Key_Insert, ssNone, [this] { BitBtn1Click(); }},
                        {Qt::Key_D, ssCtrl, [this] { BitBtn5Click(); }}}))
    return;
  // Enter alone applies the name or size field and types nothing.
  if (focus == Edit1) RunShortcut(key, {{Qt::Key_Return, ssNone, [this] { Edit1Exit(); }}});
  if (focus == Edit2) RunShortcut(key, {{Qt::Key_Return, ssNone, [this] { Edit2Exit(); }}});
}

bool TForm9::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2 && event->type() == QEvent::FocusIn) Edit2Enter();
  if (watched == Edit2 && event->type() == QEvent::FocusOut) Edit2Exit();
  if (watched == Edit1 && event->type() == QEvent::FocusOut) Edit1Exit();
  // The base result is returned, so the focus events still reach the fields.
  return QDialog::eventFilter(watched, event);
}
