/*
 * Builds, runs and tears down the windows of the self-decrypting program. RunSelfDecryptingArchive
 * creates the application and stops without a display. Otherwise StartSelfDecryptingArchive
 * prepares the work buffer and item list, then creates the main window, the common dialogs, the
 * key window (Form6), the location window (Form10) and the information window (Form11). It then
 * sets every caption, checks the stub block and opens the archive through Form1->BitBtn12Click.
 * Qt's loop runs only when that start returns SfxRunning, and DestroySfxWindows runs after every
 * start. HandlersInstalled is the state shared between start-up and teardown.
 */
#include "sfx/SfxStartup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <memory>

#include "app/SettingsFile.h"
#include "archive/DecryptLocationRequest.h"
#include "dialogs/Dlg.h"
#include "dialogs/Info.h"
#include "dialogs/Prog.h"
#include "dialogs/UserInterface.h"
#include "dialogs/WindowBase.h"
#include "dialogs/WindowInterface.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeyFileDialogs.h"
#include "keys/KeyRequest.h"
#include "mainwindow/FileList.h"
#include "mainwindow/MainListModel.h"
#include "mainwindow/MainWindowState.h"
#include "sfx/SfxArchive.h"
#include "sfx/SfxKeyWindow.h"
#include "sfx/SfxLocationWindow.h"
#include "sfx/SfxMainWindow.h"

namespace {

// Set only when StartSelfDecryptingArchive installed the key and location handlers, so
// DestroySfxWindows removes those and leaves alone handlers a test installed with installWindows
// false.
bool HandlersInstalled = false;

constexpr const char* HelpStatus = "Press right mouse button for more information";
constexpr const char* NoticeLine =
    "This program opens only the archive stored in its own file. It checks every MAC of that archive while it "
    "decrypts, and it writes nothing but the files you choose to decrypt.";

// A null hint leaves the button's existing hint as it is.
void Caption(QAbstractButton* b, const char* text, const char* hint = nullptr) {
  SetCaption(b, text);
  if (hint) SetHint(b, hint);
}

}  // namespace

// Dereferences Form1, Form4, Form6, Form7, Form8, Form10 and Form11, so it must run only after all
// of them exist, as it does in StartSelfDecryptingArchive after CreateCommonDialogs and the window
// constructors.
void SetSfxCaptions() {
  using namespace Sfx;
  TForm1& f1 = *Form1;
  Caption(f1.BitBtn8, " Exit");
  f1.GroupBox1->setTitle(" Files and Folders to Decrypt ");
  Caption(f1.BitBtn5, "Select", "Space / Insert");
  Caption(f1.BitBtn7, "Unselect", "Space / Delete");
  Caption(f1.BitBtn21, " Select All", "Ctrl + Space");
  Caption(f1.BitBtn25, " Unselect All", "Shift + Space");
  const char* menu[] = {"Select", "Unselect", "Select All", "Unselect All"};
  // Relies on PopupMenu2 holding at least four actions, in the order of menu[].
  for (int i = 0; i < 4; ++i) f1.PopupMenu2->actions()[i]->setText(menu[i]);
  SetHint(f1.BitBtnBack, "Left arrow");
  Caption(f1.BitBtn20, " Decrypt");
  Caption(f1.Button3, "Information");
  SetPlainText(f1.StaticText5, "...initializing...");
  f1.ListModel->Headers[0] = "File / Folder Name";
  f1.ListModel->Headers[1] = "Size";
  f1.ListModel->Headers[2] = "Location";
  SetPlainText(f1.StatusBar1, HelpStatus);

  TForm4& f4 = *Form4;
  f4.setWindowTitle(" Information");
  f4.Panel1->setText("Close [Esc]");
  f4.Button1->setText("Close [Esc]");
  f4.CheckBox1->setText("Auto close");

  TForm6& f6 = *Sfx::Form6;
  f6.setWindowTitle(" Key input");
  Caption(f6.BitBtn7, " Load key");
  Caption(f6.BitBtn2, " Clear");
  Caption(f6.BitBtn4, "  Open");
  f6.CheckBox1->setText("    Show key");
  Caption(f6.BitBtn3, " Cancel");
  Caption(f6.BitBtn14, " Next key");
  KeyOpenDialog.Title = "Open key file";
  KeyOpenDialog.Filter = KeyFileFilter;
  SetPlainText(f6.StatusBar1, HelpStatus);

  // Buttons are found by object name; a name with no matching button is skipped without a message.
  for (const TDlgButton& b : DlgButtonOrder)
    if (QPushButton* button = Form7->findChild<QPushButton*>(b.Name)) button->setText(b.Caption);

  Form8->setWindowTitle("Progress");
  if (QPushButton* cancel = Form8->findChild<QPushButton*>("Btn")) cancel->setText(" Cancel  [Esc]");

  TForm10& f10 = *Sfx::Form10;
  f10.setWindowTitle(" Choose location for decrypted files");
  f10.RadioButton1->setText("Decrypt to original locations");
  f10.RadioButton2->setText("Decrypt to folder:");
  Caption(f10.BitBtn1, "Choose folder");
  Caption(f10.BitBtn3, " Cancel");
  Caption(f10.BitBtn2, "  Decrypt");
  f10.CheckBox1->setText("Open folder after decryption");
  SetPlainText(f10.StatusBar1, HelpStatus);

  SetPlainText(Form11->StaticText2, NoticeLine);
  Caption(Form11->BitBtn1, " Close  [Esc]");
}

// Returns 1 when the work buffer or list head could not be made or when BitBtn12Click returns
// false, else SfxRunning.
int StartSelfDecryptingArchive(bool installWindows) {
  using namespace Sfx;
  QApplication::setApplicationName(SfxTitle);
  // Step 2: the work buffer and the empty item list.
  bool memoryReady = AllocateWorkBuffer();
  // A failure is only remembered here; it is reported after the windows and captions exist, since
  // the message needs them.
  if (memoryReady) {
    // Clears any earlier list, so a second start begins with an empty list head.
    DisposeFileList();
    memoryReady = CreateListHead();
  }
  // Step 3: the windows, in their order.
  Form1 = new TForm1;
  SetMainWindow(Form1);
  DisplayList.clear();
  Form1->ListModel->Reset();
  // Swapping in null and putting the result straight back reads the interface installed before
  // start-up without changing it.
  TUserInterface* scripted = SetUserInterface(nullptr);
  SetUserInterface(scripted);
  CreateCommonDialogs();
  Sfx::Form6 = new TForm6;
  Sfx::Form10 = new TForm10;
  Form11 = new TForm11;
  if (installWindows) {
    // The lambdas read Sfx::Form6 and Sfx::Form10 at call time, so they must be removed before
    // those windows are deleted; DestroySfxWindows does this first.
    SetKeyRequestHandler([](int32_t tag) { return Sfx::Form6->Request(tag); });
    SetDecryptLocationHandler([](TDecryptLocationRequest& request) { return Sfx::Form10->Execute(request); });
    HandlersInstalled = true;
  } else {
    // Makes the interface read before the windows were created the one in force again.
    SetUserInterface(scripted);
  }
  QCoreApplication::processEvents();
  // Steps 4 and 5.
  SetHintTiming(DefaultHintPause, DefaultHintHidePause);
  SetSfxCaptions();
  // This program has no settings file: every option keeps its default, so a
  // successful decryption is always reported.
  OptionFlags = DefaultOptionFlags;

  // The windows made so far stay alive here; DestroySfxWindows deletes them after this return of
  // 1.
  if (!memoryReady) {
    ShowMessageDialog("Memory allocation error. Application will be closed.", mbOK, mkError);
    Form1->close();
    return 1;
  }
  // Steps 7 and 8.
  const std::string path = SfxProgramPath();
  // This program's default folder for decrypted files is its own folder +
  // "/Decrypt"; like the program's ~/Decrypted, it is made for the user
  // alone when the decryption creates it.
  DecryptionFolder = FallbackDecryptFolder(path);
  StubLength = StubBlockSize;
  SetPlainText(Form11->Label1, ProductWebAddress);
  SetHint(Form11->Image1, ProductWebAddress);
  SetHint(Form11->Image2, ProductWebAddress);
  SetPlainText(Form1->Label1, ProductWebAddress);
  SetHint(Form1->Image3, ProductWebAddress);
  SetPlainText(Form11->StaticText1, std::string(SfxProduct) + " Self-decrypting archive");
  Form1->setWindowTitle(ToQ(std::string(" ") + SfxProduct + "  |  Self-decrypting archive  |  " + ProductWebAddress));
  Form11->setWindowTitle(ToQ(std::string(" ") + SfxProduct + "  |  Self-decrypting archive - Information"));
  Form1->show();

  // Step 9: the check of the program part; a changed part is reported, and
  // the archive is still opened, since its own MACs protect it.
  Form1->StaticText5->show();
  // Lets "...initializing..." be painted before the stub check blocks the thread while it reads
  // the program file.
  QCoreApplication::processEvents();
  const TStubCheck check = CheckStubBlock(path);
  Form1->StaticText5->hide();
  // Any result other than Intact only warns; the archive is still opened below.
  if (check != TStubCheck::Intact) ShowMessageDialog(StubCheckWarning(check, path), mbOK, mkCaution);

  // Step 10.
  return Form1->BitBtn12Click() ? SfxRunning : 1;
}

int RunSfxMessageLoop() {
  using namespace Sfx;
  // The loop runs only when the main window is visible; the status is 0 only when Form1 exists and
  // its Opened flag is set, whether or not the loop ran.
  if (Form1 && Form1->isVisible()) QApplication::exec();
  return Form1 && Form1->Opened ? 0 : 1;
}

// Removes the handlers first, because they reference Form6 and Form10. Each pointer is nulled
// after its delete, so a second call deletes nothing twice.
void DestroySfxWindows() {
  using namespace Sfx;
  if (HandlersInstalled) {
    SetKeyRequestHandler(nullptr);
    SetDecryptLocationHandler(nullptr);
    HandlersInstalled = false;
  }
  // FormClose runs while the other windows still exist; Form1 itself is deleted last.
  if (Form1) Form1->FormClose();
  SetMainWindow(nullptr);
  delete Form11;
  Form11 = nullptr;
  delete Sfx::Form10;
  Sfx::Form10 = nullptr;
  delete Sfx::Form6;
  Sfx::Form6 = nullptr;
  DestroyCommonDialogs();
  delete Form1;
  Form1 = nullptr;
}

// argc is ignored; only argv[0] goes to CreateApplication.
int RunSelfDecryptingArchive(int, char** argv) {
  // Whether windows can be shown is known once the platform has started.
  const std::unique_ptr<QApplication> app = CreateApplication(argv[0], SfxTitle);
  if (!HaveDisplay()) {
    std::fputs(NoDisplayMessage, stderr);
    return 2;
  }
  int status = StartSelfDecryptingArchive(true);
  if (status == SfxRunning) status = RunSfxMessageLoop();
  // Runs after a failed start too, deleting whatever windows that start created.
  DestroySfxWindows();
  return status;
}
