// Commands whose units are not part of this build yet. Each says so and ends
// cleanly; a unit that brings a command defines it in its own source and
// deletes its line here.
#include "mainwindow/SelDirUnit.h"

#include "dialogs/UserInterface.h"

void CommandNotAvailable(const char* command) {
  ShowMessageDialog(std::string("The command \"") + command + "\" is not available in this version.", mbOK,
                    mkInformation);
  if (Form1) Form1->FocusListOrEditor();
}


// Archive writer, opener, decryption, deletion, information window.

// Key generator.

// Book.
void TForm1::BitBtnb0Click() { CommandNotAvailable("Book"); }
void TForm1::BitBtnb1Click() { CommandNotAvailable("Book"); }
void TForm1::BitBtnb2Click() { CommandNotAvailable("Open book"); }
void TForm1::BitBtnb22Click() { CommandNotAvailable("Encrypt document"); }
void TForm1::CloseBookToTextMode() { FocusListOrEditor(); }

// Text mode.
void TForm1::BitBtn2Click() { CommandNotAvailable("Copy"); }
void TForm1::BitBtn4Click() { CommandNotAvailable("Paste"); }
void TForm1::BitBtn6Click() { CommandNotAvailable("Send"); }
void TForm1::BitBtn9Click() { CommandNotAvailable("Open file"); }
void TForm1::BitBtn10Click() { CommandNotAvailable("Save to file"); }
void TForm1::BitBtn17Click() { CommandNotAvailable("Chat"); }
void TForm1::BitBtn18Click() { CommandNotAvailable("Encrypt"); }
void TForm1::BitBtn31Click() { CommandNotAvailable("Decrypt"); }
void TForm1::BitBtn36Click() { CommandNotAvailable("Email"); }
void TForm1::BitBtn37Click() { CommandNotAvailable("Text"); }
void TForm1::BitBtn38Click() { CommandNotAvailable("File"); }
void TForm1::BitBtnCop1Click() { CommandNotAvailable("Copy row 1"); }
void TForm1::BitBtnCop2Click() { CommandNotAvailable("Copy row 2"); }
void TForm1::BitBtnCop3Click() { CommandNotAvailable("Copy row 3"); }
void TForm1::BitBtnCopKClick() { CommandNotAvailable("Copy cursor"); }
void TForm1::CheckBoxCopyClick() {}
void TForm1::CheckBoxSendClick() {}
void TForm1::CheckBoxSaveClick() {}
void TForm1::CheckBoxPasteClick() {}
void TForm1::CheckBoxLoadClick() {}
void TForm1::CheckBoxWrapClick() {}
void TForm1::ComboBox1Select() {}
void TForm1::Memo1KeyDown(TKeyStroke&) {}
