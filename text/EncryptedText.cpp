/*
 * Encrypts and decrypts the editor's text. SealText encrypts the bytes with the current work key
 * and vector, appends the MAC tag and the vector, and Base64-encodes the result; OpenText decodes,
 * decrypts in place and checks the tag. The editor commands obtain a key, either the remembered
 * one or one asked for, and convert line ends to CR LF before sealing and back to bare LF
 * afterwards. They replace the editor text only once a full result exists, and report through
 * TextEncrypted and TextMemoryOk. A TCommandEnd in each command wipes the key, vector, cipher
 * state and work buffer on every exit path.
 */
#include "text/EncryptedText.h"

#include "dialogs/UserInterface.h"
#include "engine/Base64_Unit.h"
#include "engine/QelmCipher.h"
#include "engine/StreamDrivers.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/MainWindowState.h"
#include "text/TextModeRules.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

// Cleared at the start of each encryption and set only when Editor holds the encrypted form;
// TextMemoryOk goes false when the last command hit an allocation failure.
bool TextEncrypted = false;
bool TextMemoryOk = true;

namespace {

// Called during decryption with the text the window should show at that moment.
TTextShownHook ShownHook;
std::function<void()> RememberedHook;

// The cipher takes 32-bit lengths; the MAC runs on across calls.
constexpr size_t CipherChunk = size_t(1) << 30;

// Splits the work into pieces of at most 2^30 bytes to fit the cipher's 32-bit length. For
// example, 2.5 GiB becomes calls of 1 GiB, 1 GiB and 0.5 GiB.
void EncryptAll(uint8_t* Data, size_t Length) {
  for (size_t done = 0; done < Length; done += CipherChunk)
    EncryptWithMac(Data + done, uint32_t(std::min(CipherChunk, Length - done)));
}

void DecryptAll(uint8_t* Data, size_t Length) {
  for (size_t done = 0; done < Length; done += CipherChunk)
    DecryptWithMac(Data + done, uint32_t(std::min(CipherChunk, Length - done)));
}

// Compares every byte whatever the first difference.
bool SameTag(const uint8_t* A, const uint8_t* B) {
  uint8_t diff = 0;
  for (size_t i = 0; i < TextTagLength; ++i) diff |= uint8_t(A[i] ^ B[i]);
  return diff == 0;
}

// Ends every command: no key, vector or cipher state outlives it.
struct TCommandEnd {
  // Runs on every return, including a thrown exception. WorkBuffer is wiped only when it is
  // non-null.
  ~TCommandEnd() {
    WipeCipherState();
    WipeBytes(WorkKey, sizeof WorkKey);
    WipeBytes(IvBuffer, sizeof IvBuffer);
    if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
  }
};

// Replaces Editor by Text, wiping what Editor held beyond the new length. A
// decrypted text is shorter than its encrypted form, so decryption's
// replacement never allocates.
void ReplaceText(TSecretText& Editor, const TSecretText& Text) {
  // If Editor holds 100 bytes and Text holds 60, bytes 60 to 99 are wiped before the assign, so
  // the old tail never stays in the buffer.
  if (Editor.size() > Text.size()) WipeBytes(Editor.data() + Text.size(), Editor.size() - Text.size());
  Editor.assign(Text.begin(), Text.end());
}

void Remember(const char* Message) {
  // Copies the key still in WorkKey, so it must run before TCommandEnd wipes it. The hook runs
  // before the dialog.
  std::memcpy(RememberedKey, WorkKey, sizeof RememberedKey);
  KeyRemembered = true;
  if (RememberedHook) RememberedHook();
  ShowMessageDialog(Message, mbOK, mkInformation);
}

// Email and Text report a successful decryption; Chat and File, whose text
// goes straight on, do not.
bool SubModeReports() { return TextSubModeOf(TextSubMode).Reports; }

}  // namespace

// Sets up the key schedule from WorkKey and IvBuffer as they stand, so the caller must fill both
// first. The binary layout is the ciphertext of Length bytes, then the tag, then the vector. Out
// is sized to the Base64 capacity and then cut to the count actually written. On an allocation
// failure Out is emptied and ttNoMemory is returned.
int32_t SealText(const char* Plain, size_t Length, std::string& Out) {
  try {
    TSecretText binary(Length + TextOverhead);
    uint8_t* b = reinterpret_cast<uint8_t*>(binary.data());
    if (Length) std::memcpy(b, Plain, Length);
    KeyScheduleKeySaltKey(WorkKey, IvBuffer, uint8_t(KeyLength), uint8_t(IvLength));
    EncryptAll(b, Length);
    FinishMac();
    std::memcpy(b + Length, LiveState.MacAcc, TextTagLength);
    std::memcpy(b + Length + TextTagLength, IvBuffer, TextVectorLength);
    Out.assign(Base64EncodeCapacity(binary.size()), '\0');
    Out.resize(Base64Encode(b, Out.data(), binary.size()));
    return ttOk;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  Out.clear();
  return ttNoMemory;
}

int32_t OpenText(const char* Text, size_t Length, TSecretText& Plain) {
  // Wiped and cleared first, so on every return Plain never keeps what it held before.
  WipeBytes(Plain.data(), Plain.size());
  Plain.clear();
  try {
    Plain.resize(Base64DecodeCapacity(Length));
  } catch (const std::bad_alloc&) {
    return ttNoMemory;
  } catch (const std::length_error&) {
    return ttNoMemory;
  }
  uint8_t* b = reinterpret_cast<uint8_t*>(Plain.data());
  const size_t decoded = Base64Decode(Text, b, Length);
  // At least one text byte must follow the overhead, so an empty sealed text is reported as a bad
  // format.
  if (decoded <= TextOverhead) {
    WipeBytes(b, Plain.size());
    Plain.clear();
    return ttBadFormat;
  }
  const size_t n = decoded - TextOverhead;
  // The vector is read from just after the tag. For example, decoded = TextOverhead + 5 leaves the
  // 5 ciphertext bytes at the front of the buffer.
  KeyScheduleKeySaltKey(WorkKey, b + n + TextTagLength, uint8_t(KeyLength), uint8_t(IvLength));
  DecryptAll(b, n);
  FinishMac();
  const bool match = SameTag(LiveState.MacAcc, b + n);
  WipeBytes(b + n, Plain.size() - n);
  Plain.resize(n);
  // On a tag mismatch Plain still holds the unverified decrypted bytes, which DecryptEditorText
  // can show or keep.
  return match ? ttOk : ttMacMismatch;
}

// Counts the bare LFs first so one reserve gives the exact size. An LF already preceded by CR is
// left alone, so "a\nb\r\n" becomes "a\r\nb\r\n".
TSecretText EditorToCrLf(const TSecretText& Text) {
  size_t bare = 0;
  for (size_t i = 0; i < Text.size(); ++i)
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) ++bare;
  TSecretText out;
  out.reserve(Text.size() + bare);
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(Text[i]);
  }
  return out;
}

// Compacts the text in place, dropping the CR of each CR LF pair while lone CRs stay. So
// "a\r\nb\r" becomes "a\nb\r", and the freed tail is wiped before resizing.
void CrLfToEditor(TSecretText& Text) {
  size_t out = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
    Text[out++] = Text[i];
  }
  WipeBytes(Text.data() + out, Text.size() - out);
  Text.resize(out);
}

void EncryptEditorText(TSecretText& Editor) {
  TextMemoryOk = true;
  // True only once Editor holds the encrypted form: the follow-up copy, send
  // or save must never act on the plain text.
  TextEncrypted = false;
  LastButton = 0;
  // An empty editor returns before any key is requested and shows no dialog.
  if (Editor.empty()) return;
  TCommandEnd end;
  if (KeyRemembered) {
    std::memcpy(WorkKey, RememberedKey, sizeof WorkKey);
    if (!MakeEncryptionVector()) {
      TextEncrypted = false;
      return;
    }
  } else {
    const TKeyRequestResult key = RequestConfirmedKey(KeyTagEncryptText);
    if (!key.Accepted) return;
    // The key is remembered before sealing, so it stays remembered even if sealing then fails for
    // lack of memory.
    if (key.RememberKey) Remember(KeyRememberedMessage);
  }

  // Editor stays as it is until the whole result is ready.
  try {
    std::string sealed;
    // Works on a CR LF copy, which leaves Editor untouched if any allocation below throws.
    const TSecretText plain = EditorToCrLf(Editor);
    if (SealText(plain.data(), plain.size(), sealed) == ttOk) {
      TSecretText text(sealed.begin(), sealed.end());
      CrLfToEditor(text);
      ReplaceText(Editor, text);
      TextEncrypted = true;
      return;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Reached when SealText returns ttNoMemory or when a copy above throws.
  TextMemoryOk = false;
  ShowMessageDialog(EncryptMemoryMessage, mbOK, mkError);
}

void DecryptEditorText(TSecretText& Editor) {
  TextMemoryOk = true;
  if (Editor.empty()) return;
  TCommandEnd end;
  // Read once, so every retry in the loop asks for a key again unless one was already remembered
  // at the start.
  const bool remembered = KeyRemembered;
  TKeyRequestResult key;
  TSecretText plain;
  int32_t result;
  for (;;) {
    if (remembered) {
      std::memcpy(WorkKey, RememberedKey, sizeof WorkKey);
    } else {
      key = RequestKey(KeyTagDecryptText);
      if (!key.Accepted) return;
    }
    result = OpenText(Editor.data(), Editor.size(), plain);
    if (result == ttBadFormat) {
      ShowMessageDialog(TextFormatMessage, mbOK, mkError);
      return;
    }
    if (result == ttNoMemory) {
      TextMemoryOk = false;
      ShowMessageDialog(DecryptMemoryMessage, mbOK, mkError);
      return;
    }
    CrLfToEditor(plain);
    if (result == ttOk) {
      ReplaceText(Editor, plain);
      if (ShownHook) ShownHook(Editor);
      if (ReportAfterOperation && SubModeReports()) ShowMessageDialog(MacOkMessage, mbOK, mkInformation);
      break;
    }
    // On a MAC mismatch the unverified text is shown first. A remembered key gets a Yes/Cancel
    // restore question, and an entered key gets Retry/Cancel.
    if (ShownHook) ShownHook(plain);
    const int32_t answer = remembered
                               ? ShowMessageDialog(MacErrorRestoreQuestion, mbYes | mbCancel, mkError)
                               : ShowMessageDialog(MacErrorRetryQuestion, mbRetry | mbCancel, mkError);
    // Yes keeps the encrypted Editor and stops, and Retry asks for another key. Cancel puts the
    // unverified text into the editor.
    if (answer == mbRetry || answer == mbYes) {
      if (ShownHook) ShownHook(Editor);  // the encrypted text is back
      if (answer == mbRetry) continue;
    } else {
      ReplaceText(Editor, plain);
    }
    break;
  }
  // A key whose MAC failed is not kept: it would encrypt later texts unasked.
  if (!remembered && key.RememberKey && result == ttOk) Remember(DecryptKeyRememberedMessage);
}

void SetTextShownHook(TTextShownHook Hook) { ShownHook = std::move(Hook); }
void SetKeyRememberedHook(std::function<void()> Hook) { RememberedHook = std::move(Hook); }

// Puts the flags back to their start values and drops both hooks.
void ResetEncryptedTextUnit() {
  TextEncrypted = false;
  TextMemoryOk = true;
  ShownHook = nullptr;
  RememberedHook = nullptr;
}
