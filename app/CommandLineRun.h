// Start-up's side of the command-line mode: runs it with the main window's
// commands. Without a display its messages go to standard error and every
// question gets its unattended answer (dialogs/UserInterface.h): a problem
// with one file leaves that file out and the run goes on (and ends with exit
// status 1); any other question gets the answer that changes nothing.
#pragma once

class TForm1;

// Runs the command-line mode for the program's parameters (argv[1] ..
// argv[argc - 1]); a line that fits no mode (one parameter, or eight and
// more) is refused with the reason. A key given with /k= is overwritten with
// '*' in argv, so that the process list no longer shows it. Returns the exit
// status (app/CommandLine.h); after exitUnusable the reason and the parameter
// list have been shown, and with a display the program goes on as a window.
int RunCommandLine(TForm1& form, int argc, char** argv);
