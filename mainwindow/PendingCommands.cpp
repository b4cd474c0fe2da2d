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
