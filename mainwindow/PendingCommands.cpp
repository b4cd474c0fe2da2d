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

