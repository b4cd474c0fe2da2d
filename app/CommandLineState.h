// What the command line hands to the commands it runs ("Encrypt separately",
// "Decrypt separately", "Wipe"): while CommandLineMode is set they ask no
// opening questions, take their choices from here and leave their outcome in
// CommandLineSucceeded.
#pragma once

#include <cstdint>
#include <string>

extern bool CommandLineMode;
// The command line cannot be used: the parameter list is shown instead.
extern bool CommandLineError;
// -1 no /w given, -10 a bare /w, -2 an unusable number, otherwise the number
// of wipe rounds (0 = delete only).
extern int32_t CommandLineRounds;
extern bool CommandLineOverwrite;        // /i: overwrite existing output files without asking
extern std::string EncryptTargetFolder;  // /dst= with a trailing '/'; empty: beside the sources
extern std::string DecryptTargetFolder;  // the same folder for decryption
// Set by the command the command line ran when every selected file was
// processed (and deleted or wiped when that was asked for).
extern bool CommandLineSucceeded;

// Zero-fills the folder texts and restores the start values.
void ResetCommandLineState();
