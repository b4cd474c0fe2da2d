// Asking for a key: every operation that needs a key calls RequestKey with a
// purpose tag. The key entry window installs the handler that shows itself;
// tests install a scripted one (keys/ScriptedKeyEntry.h). The key entry steps
// below are what both run, so the decisions (constant key, repeated keys,
// private mode) live here and not in the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Purposes of the key entry window (its Tag) and the tags it hands back.
constexpr int32_t KeyTagDecryptText = 0;
constexpr int32_t KeyTagOpenArchive = 1;
constexpr int32_t KeyTagVerify = 2;
constexpr int32_t KeyTagEncryptArchive = 3;
constexpr int32_t KeyTagEncryptText = 4;
constexpr int32_t KeyTagNewArchiveKey = 5;
constexpr int32_t KeyTagNewBookKey = 6;
constexpr int32_t KeyTagConstantKey = 9;  // out: the user accepted the built-in key
constexpr int32_t KeyTagEncryptSeparate = 11;
constexpr int32_t KeyTagOpenBook = 16;
constexpr int32_t KeyTagStandaloneGenerator = 22;  // not a key-window purpose
constexpr int32_t KeyTagDontVerify = 29;  // out: "Don't verify" was pressed
constexpr int32_t KeyTagDecryptSeparate = 98;

// ArchiveOpenMode after KeyTagOpenArchive.
constexpr int32_t OpenForDecryption = 2;
constexpr int32_t OpenForUpdate = 3;

// Only these purposes ask about a constant key and refuse repeated keys.
bool IsEncryptionPurpose(int32_t Tag);

struct TKeyRequestResult {
  bool Accepted = false;        // WorkKey holds the key; else WorkKey is zero
  int32_t Tag = 0;              // the purpose, or KeyTagConstantKey / KeyTagDontVerify
  int32_t ArchiveOpenMode = 0;  // OpenForDecryption / OpenForUpdate after KeyTagOpenArchive
  bool RememberKey = false;     // "Remember key" was ticked
};

// Runs one key entry for purpose Tag. On acceptance WorkKey holds the working
// key and IvBuffer a fresh vector. Without a handler (no windows) nothing is
// accepted.
using TKeyRequestHandler = std::function<TKeyRequestResult(int32_t Tag)>;
TKeyRequestResult RequestKey(int32_t Tag);
// Installs Handler (empty: none); returns the one installed before.
TKeyRequestHandler SetKeyRequestHandler(TKeyRequestHandler Handler);

// The encrypting callers' key: a first entry for purpose Tag, then (unless the
// user took the constant key) a second entry with KeyTagVerify that must give
// the same WorkKey. "Don't verify" keeps the first key. A cancelled second
// entry or different keys zero WorkKey and give Accepted false; different
// keys are reported. Tag of the result is the first entry's, RememberKey the
// last entry's.
TKeyRequestResult RequestConfirmedKey(int32_t Tag);

inline constexpr const char* KeysDifferentMessage =
    "Keys are different. Please re-input them. Encryption will not proceed";
inline constexpr const char* KeyRememberedMessage =
    "Key was REMEMBERED. You can remove it from memory with the 'Remove key' button";

// Settings the key windows use; start-up sets them from the option flags.
extern bool RememberKeyDefault;    // "Remember key" ticked when the window opens
extern bool TextModeActive;        // the main window shows text mode
extern bool TextModeRemembersKey;  // text mode keeps its key
extern bool ReportAfterOperation;  // success reports ("Operation report")

// ---- The steps of one key entry (the key entry window and scripted tests) ----

enum class TKeyStep {
  Stay,       // the window stays open as it is (empty key, declined question)
  NextKey,    // the key was set up; the next key number is being entered
  Accepted,   // close accepted
  Cancelled,  // close not accepted (a repeated key)
};

struct TKeyEntry {
  int32_t Tag = 0;
  int32_t ArchiveOpenMode = 0;
  bool PrivateMode = false;  // key 1 was "."

  // Fresh key entry for purpose Tag: slots cleared, WorkKey zero, new vector.
  void Begin(int32_t Purpose);
  // "Next key" with the key in CurrentKeyText.
  TKeyStep Next();
  // "OK" with the key in CurrentKeyText (possibly empty). May ask the
  // constant-key question and change Tag to KeyTagConstantKey.
  TKeyStep Ok();
  // "Don't verify": Tag becomes KeyTagDontVerify, accepted.
  TKeyStep DontVerify();
  // Every way of closing: wipes the entry's key material; WorkKey survives
  // only when Accepted.
  void End(bool Accepted);
};

inline constexpr const char* ConstantKeyQuestion =
    "No key was entered. Encrypt data with a CONSTANT KEY? It will be possible to decrypt it "
    "without entering a key";
inline constexpr const char* KeysRepeatMessage =
    "The input keys repeat which reduces security level. Please input different keys";

// Restores the unit's start-up values (tests).
void ResetKeyRequestUnit();
