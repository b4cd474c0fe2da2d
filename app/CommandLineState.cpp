#include "app/CommandLineState.h"

#include "engine/SecretWipe.h"

bool CommandLineMode = false;
int32_t CommandLineRounds = -1;
bool CommandLineOverwrite = false;
std::string EncryptTargetFolder;
std::string DecryptTargetFolder;

void ResetCommandLineState() {
  for (std::string* s : {&EncryptTargetFolder, &DecryptTargetFolder}) {
    WipeBytes(s->data(), s->size());
    s->clear();
  }
  CommandLineMode = false;
  CommandLineRounds = -1;
  CommandLineOverwrite = false;
}
