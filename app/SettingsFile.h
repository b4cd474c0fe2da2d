// The settings file "quorvane.config.txt" beside the program: three folder
// lines and the 17 option flags. The program never creates it; without it the
// defaults apply and nothing is saved during the run.
#pragma once

#include <string>

inline constexpr const char* SettingsFileBaseName = "quorvane.config.txt";
// Flag 8 ("Decrypt to original locations") starts off: an archive's stored
// paths can lead anywhere, so the user turns it on knowingly.
inline constexpr const char* DefaultOptionFlags = "01111110110111101";
inline constexpr int OptionFlagCount = 17;

extern std::string SettingsFileName;  // empty: no settings file this run
extern std::string DefaultFolder;     // line 1: open and save dialogs
extern std::string ChooserFolder;     // line 2: file and folder chooser
extern std::string DecryptionFolder;  // line 3: decrypted files
extern std::string OptionFlags;       // line 4: flags 1..17, left to right

// Points SettingsFileName at the file in programFolder when it exists there.
void InitSettingsFileName(const std::string& programFolder);
// Reads the file. One that another user owns or may write (or a link, or
// anything but a file) is not used: the defaults apply, nothing is saved this
// run, and the text returned says why; empty otherwise.
std::string LoadSettingsFile();
// Rewrites all four lines through a temporary file; failures are silent and
// leave the old file as it was.
void SaveSettingsFile();
// Zero-fills and empties SettingsFileName, so nothing more is written.
void ForgetSettingsFile();

// Flag n (1-based) of OptionFlags, or '\0' when the string is too short.
char OptionFlag(int n);
void SetOptionFlag(int n, char value);
// Wipe rounds stored in flags 11 and 12: 0..99; a text that is no number gives 1.
int WipeRoundsFromFlags(const std::string& flags);
// Stores rounds (0..99) in flags 11 and 12.
void SetWipeRoundsFlags(int rounds);

void ResetSettingsState();
