// Encrypted text: the editor's whole text encrypted under the user's key into
// printable lines that survive mail, chat and text files, and back again with
// the MAC checked.
//
// Form: the plain bytes (UTF-8, lines joined by CR LF) encrypted as one
// protected unit under WorkKey with the 16-byte vector as salt, then the
// 20-byte tag, then the vector itself, plain; all of it in Base64, 52
// characters per line. No header, no length, no version: the key, the length
// check and the MAC reject anything else.
#pragma once

#include "engine/SecretWipe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bytes of a text that may be secret (editor text, decrypted text): storage is
// zero-filled before it is given back. Code that shortens one wipes the bytes
// it drops.
using TSecretText = std::vector<char, TWipingAllocator<char>>;

constexpr size_t TextTagLength = 20;
constexpr size_t TextVectorLength = 16;
constexpr size_t TextOverhead = TextTagLength + TextVectorLength;  // 36

// Results of the form routines.
constexpr int32_t ttOk = 0;
constexpr int32_t ttBadFormat = 1;    // decodes to 36 bytes or fewer
constexpr int32_t ttMacMismatch = 2;  // wrong key or changed text; the bytes are decrypted anyway
constexpr int32_t ttNoMemory = 3;

// ---- The form ----

// Encrypts Plain[0..Length) under WorkKey with IvBuffer as the vector and
// writes the Base64 form (CR LF after every 52 characters) to Out. Leaves
// LiveState keyed; the caller wipes it.
int32_t SealText(const char* Plain, size_t Length, std::string& Out);

// Decodes Text[0..Length) and decrypts it under WorkKey. ttOk and
// ttMacMismatch leave the decrypted bytes in Plain; ttBadFormat and
// ttNoMemory leave Plain empty.
int32_t OpenText(const char* Text, size_t Length, TSecretText& Plain);

// Editor line breaks ('\n', also "\r\n") to the form's CR LF, and back.
TSecretText EditorToCrLf(const TSecretText& Text);
void CrLfToEditor(TSecretText& Text);

// ---- The two commands of text mode ----

// Flags the commands leave for the follow-up actions of text mode (copy,
// send, save after encrypting).
extern bool TextEncrypted;  // true only when the editor's text is now the encrypted form
extern bool TextMemoryOk;   // false after a memory failure

// Encrypts the editor's text in place (TForm1.BitBtnEncrTxt without the
// widget). The key is RememberedKey while KeyRemembered, else a confirmed key
// entry for text encryption; a ticked "Remember key" keeps it in
// RememberedKey and sets KeyRemembered. Every failure leaves Editor as it was.
// WorkKey, IvBuffer and the cipher states are zero afterwards.
void EncryptEditorText(TSecretText& Editor);

// Decrypts the editor's text in place (TForm1.BitBtnDecrTxt without the
// widget): key as above (a key entry for text decryption, Retry after a MAC
// error asks again), the MAC error and success messages, and remembering the
// key once the MAC has matched. Failures leave Editor as it was, except a
// Cancel after a MAC error, which keeps the decrypted text.
void DecryptEditorText(TSecretText& Editor);

// What the editor shows while the command runs: the decrypted text before the
// MAC messages (the user reads them, and decides after an error, looking at
// it), the encrypted text again when Retry or "restore" puts it back. Empty:
// nothing is shown meanwhile.
using TTextShownHook = std::function<void(const TSecretText& Text)>;
void SetTextShownHook(TTextShownHook Hook);
// Runs when a key has just been remembered, before the message that says so,
// so the window can show " Remove key" first. Empty: nothing runs.
void SetKeyRememberedHook(std::function<void()> Hook);

inline constexpr const char* EncryptMemoryMessage = "Memory allocation error. Encryption cannot proceed";
inline constexpr const char* DecryptMemoryMessage = "Memory allocation error. Decryption cannot proceed";
inline constexpr const char* TextFormatMessage =
    "Text for decryption has incorrect format. Decryption cannot proceed";
inline constexpr const char* MacErrorRestoreQuestion =
    "MAC: Error - Text corrupted or wrong key. Restore original text?";
inline constexpr const char* MacErrorRetryQuestion = "MAC: Error - Wrong key or text corrupted";
inline constexpr const char* MacOkMessage = "MAC: OK - Decryption successful";
inline constexpr const char* DecryptKeyRememberedMessage =
    "Key was REMEMBERED. You can wipe it from memory with the 'Remove key' button";

// Restores the unit's start values (tests).
void ResetEncryptedTextUnit();
