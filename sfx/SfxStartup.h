// Start-up of the self-decrypting program: its windows with their English
// captions, the check of its program part, the opening of the archive that
// follows that part in its own file, and the message loop.
#pragma once

// Runs the program; the result is the process's exit status: 0 after an
// archive was opened and the window closed, 1 when no archive could be opened
// (or the key input was cancelled), 2 without a display. The program takes no
// parameters: whatever follows its name is read by nobody, Qt included.
int RunSelfDecryptingArchive(int argc, char** argv);

// The message printed when no display can be reached.
inline constexpr const char* NoDisplayMessage =
    "This self-decrypting archive needs a graphical display, and none can be reached (DISPLAY, WAYLAND_DISPLAY).\n";

// Start-up after the application object exists: creates the windows, sets
// their captions, checks the program part and opens the archive. With
// installWindows false the key input, the location window and the questions
// are left to what a test installed. Returns SfxRunning while the main window
// is up, else the exit status.
constexpr int SfxRunning = -1;
int StartSelfDecryptingArchive(bool installWindows = true);
// Runs the message loop until the main window closes; the exit status.
int RunSfxMessageLoop();
// Deletes the windows and puts back the handlers (end of the program, tests).
void DestroySfxWindows();
// Sets the English captions and hints of every window.
void SetSfxCaptions();
