/*
 * Defines the state the command line shares with the commands it runs; ResetCommandLineState
 * zero-fills both destination folder texts before emptying them and restores every flag.
 */
#include "app/CommandLineState.h"

#include "engine/SecretWipe.h"

bool CommandLineMode = false;
bool CommandLineError = false;
int32_t CommandLineRounds = -1;
bool CommandLineOverwrite = false;
std::string EncryptTargetFolder;
std::string DecryptTargetFolder;
bool CommandLineSucceeded = false;

void ResetCommandLineState() {
  for (std::string* s : {&EncryptTargetFolder, &DecryptTargetFolder}) {
    WipeBytes(s->data(), s->size());
    s->clear();
  }
  CommandLineMode = false;
  CommandLineError = false;
  CommandLineRounds = -1;
  CommandLineOverwrite = false;
  CommandLineSucceeded = false;
}
