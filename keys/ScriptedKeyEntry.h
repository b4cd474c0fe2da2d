// A key entry played from a script, for tests of every caller that asks for a
// key: creating a TScriptedKeyEntry installs it as the key request handler,
// destroying it puts back the handler installed before. Each request takes
// the next queued entry and runs the real key setup the way the key entry
// window does (Next key for every key but the last, then the closing button),
// so WorkKey, the repeated-key refusal and the constant-key question behave
// as with the window. Questions go to the installed user interface.
#pragma once

#include "keys/KeyRequest.h"

#include <deque>
#include <string>
#include <vector>

enum class TKeyEntryClose {
  Ok,                 // OK (after the last key)
  OpenForDecryption,  // the two archive buttons, for KeyTagOpenArchive
  OpenForUpdate,
  DontVerify,  // keys are typed, then "Don't verify"
  Cancel,      // keys are typed, then Cancel
};

struct TScriptedKey {
  std::vector<std::string> Keys;  // typed in order; {} is OK with an empty edit
  TKeyEntryClose Close = TKeyEntryClose::Ok;
  bool RememberKey = false;
};

class TScriptedKeyEntry {
public:
  TScriptedKeyEntry();
  ~TScriptedKeyEntry();
  TScriptedKeyEntry(const TScriptedKeyEntry&) = delete;
  TScriptedKeyEntry& operator=(const TScriptedKeyEntry&) = delete;

  // Queues the next entry.
  void Enter(std::vector<std::string> keys, TKeyEntryClose close = TKeyEntryClose::Ok,
             bool rememberKey = false);
  void Cancel() { Enter({}, TKeyEntryClose::Cancel); }

  std::deque<TScriptedKey> Entries;
  std::vector<int32_t> Purposes;  // the Tag of every request, in order
  int Unscripted = 0;             // requests that found no entry (cancelled)

private:
  TKeyRequestResult Play(int32_t Tag);
  TKeyRequestHandler Previous;
};
