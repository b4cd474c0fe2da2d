// The program's entry: prepares the application, reads the settings, creates
// the windows, acts on a start switch and runs the main window.
#pragma once

// Returns the process's exit code.
int RunApplication(int argc, char** argv);
