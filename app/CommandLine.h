// The command-line mode: started with 2 to 7 parameters, the program
// encrypts, decrypts or wipes one file or the files of one folder without the
// user working the main window. The parameters are parsed and checked, the
// source goes into the file list, the key is set up, and the main window's
// "Encrypt separately", "Decrypt separately" or "Wipe" command runs with its
// choices taken from the parameters (app/CommandLineState.h).
//
// Parameters (letters in any case):
//   /k=text    key text, first parameter only      /e  encrypt separately
//   /kf=file   key file, first parameter only      /d  decrypt separately
//   /src=path  the file or folder to work on       /x  only wipe
//   /dst=dir   target folder of /e and /d          /i  overwrite existing output
//   /w[n]      delete (0) or wipe (n rounds) the sources afterwards
//   /v         with /d: the source names the file without its ".zlkc"
//
// Key texts are secrets: no message repeats them, and every copy is
// zero-filled before it is released.
#pragma once

#include "engine/SecretWipe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// State of the mode (besides app/CommandLineState.h); cleared before a run and
// at its end.
extern bool CommandLineKeyNotFirst;   // a key parameter stood elsewhere than first
extern uint32_t CommandLineOperation; // bits: 1 /e, 2 /d, 4 /x
extern bool CommandLineAddExtension;  // /v
extern bool CommandLineKeyFile;       // /kf= was given
extern bool CommandLineConstantKey;   // no key given: the built-in key is used
extern bool CommandLineSourceIsFolder;
extern std::string CommandLineSource; // /src=
extern TSecretString CommandLineKey;  // /k= key text or /kf= file name

constexpr uint32_t clEncrypt = 1;
constexpr uint32_t clDecrypt = 2;
constexpr uint32_t clWipe = 4;

constexpr int32_t MaxCommandLineRounds = 65000;
constexpr size_t MaxCommandLineParameters = 7;

// Exit status of the process.
constexpr int exitSucceeded = 0;
constexpr int exitFailed = 1;    // the operation failed or was broken off
constexpr int exitUnusable = 2;  // the command line cannot be used

// The "/k=" parameter of the process's command line as it was given, kept
// from the start of main (HideKeyParameter) until the command line takes it
// (CommandLineParameters).
extern TSecretString KeyParameter;
// Copies a "/k=" first parameter into KeyParameter and overwrites every
// "/k=" parameter of argv with "/k=*": the process's command line (ps) shows
// neither the key nor its length, since the parameters after it move up and
// the freed bytes at the end are zero. Called first thing in main.
void HideKeyParameter(int argc, char** argv);
// The parameters without the program name, the hidden key back in place of
// its mask; KeyParameter is wiped (the caller wipes the copies).
std::vector<std::string> CommandLineParameters(int argc, char** argv);

// Parses the parameters (without the program name) into the state above;
// the first unusable parameter sets CommandLineError and ends the parsing.
void ParseCommandLineParameters(const std::vector<std::string>& params);
// The checks and defaults after parsing; shows the messages of the malformed
// command lines. False (CommandLineError set) when it cannot be used.
bool CheckCommandLineParameters();

// Runs a command of the main window for one operation bit; the command leaves
// its outcome in CommandLineSucceeded.
using TCommandLineCommand = std::function<void(uint32_t operation)>;

// The whole mode for params: parse, check, prepare the file list and the key,
// run command, and clear the state again. The parameter strings are
// zero-filled and emptied. Returns the exit status; with exitUnusable
// (CommandLineError set) the caller shows the parameter list.
int RunCommandLineMode(std::vector<std::string>& params, const TCommandLineCommand& command);

// True when the command that ran left no selected file unprocessed (or, when
// the sources were to be deleted or wiped, none at all) and every folder
// could be listed. The commands call it before they reset the file list.
bool CommandLineWorkDone(bool sourcesRemoved);

// The parameter list (lines joined by CR LF).
std::string CommandLineHelpText();
// Shows the parameter list in the information window's plain mode.
void ShowCommandLineHelp();

// Clears the state of the mode, CommandLineError included (tests, start-up).
void ResetCommandLineMode();
