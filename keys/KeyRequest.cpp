/*
 * Passes key requests to an installed handler and holds the decision steps of one key entry.
 * RequestKey and RequestConfirmedKey leave WorkKey zero whenever the result is not accepted.
 * RequestConfirmedKey also compares two entries and refuses a key whose vector lacked system
 * randomness. A TKeyEntry runs Begin, then Next, Ok or DontVerify for each press, then End, over
 * KeySetup's shared CurrentKeyText, KeyNumber, slots and WorkKey.
 */
#include "keys/KeyRequest.h"

#include "dialogs/UserInterface.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"

#include <cstring>

bool RememberKeyDefault = false;
bool TextModeActive = false;
bool TextModeRemembersKey = false;
bool ReportAfterOperation = true;

namespace {

TKeyRequestHandler Handler;

}  // namespace

bool IsEncryptionPurpose(int32_t Tag) {
  switch (Tag) {
    case KeyTagEncryptArchive:
    case KeyTagEncryptText:
    case KeyTagNewArchiveKey:
    case KeyTagNewBookKey:
    case KeyTagEncryptSeparate:
      return true;
    default:
      return false;
  }
}

TKeyRequestResult RequestKey(int32_t Tag) {
  TKeyRequestResult r;
  r.Tag = Tag;
  // Without a handler the result keeps Accepted false and the asked Tag.
  if (Handler) r = Handler(Tag);
  if (!r.Accepted) WipeBytes(WorkKey, sizeof WorkKey);
  return r;
}

TKeyRequestHandler SetKeyRequestHandler(TKeyRequestHandler NewHandler) {
  TKeyRequestHandler old = std::move(Handler);
  Handler = std::move(NewHandler);
  return old;
}

namespace {

// The key entry made the vector the encryption will use: one that rests on
// the clock alone refuses the key.
TKeyRequestResult RefuseWeakVector(TKeyRequestResult r) {
  if (r.Accepted && InitVectorFailed) {
    WipeBytes(WorkKey, sizeof WorkKey);
    ShowMessageDialog(InitVectorFailedMessage, mbOK, mkError);
    r.Accepted = false;
  }
  return r;
}

}  // namespace

TKeyRequestResult RequestConfirmedKey(int32_t Tag) {
  TKeyRequestResult first = RequestKey(Tag);
  // A constant key is not entered a second time.
  if (!first.Accepted || first.Tag == KeyTagConstantKey) return RefuseWeakVector(first);

  uint8_t firstKey[KeyLength];
  TWipeOnExit guard(firstKey, sizeof firstKey);
  // Kept aside because the second entry rebuilds WorkKey.
  std::memcpy(firstKey, WorkKey, sizeof firstKey);

  const TKeyRequestResult second = RequestKey(KeyTagVerify);
  first.RememberKey = second.RememberKey;
  if (second.Tag == KeyTagDontVerify) {
    // The second entry's WorkKey is replaced by the first key.
    std::memcpy(WorkKey, firstKey, sizeof firstKey);
    return RefuseWeakVector(first);
  }
  if (!second.Accepted) {
    WipeBytes(WorkKey, sizeof WorkKey);
    first.Accepted = false;
    return first;
  }
  if (std::memcmp(WorkKey, firstKey, sizeof firstKey) != 0) {
    WipeBytes(WorkKey, sizeof WorkKey);
    ShowMessageDialog(KeysDifferentMessage, mbOK, mkError);
    first.Accepted = false;
  }
  return RefuseWeakVector(first);
}

void TKeyEntry::Begin(int32_t Purpose) {
  Tag = Purpose;
  ArchiveOpenMode = 0;
  PrivateMode = false;
  BeginKeyEntry();
}

TKeyStep TKeyEntry::Next() {
  if (CurrentKeyText.Empty()) return TKeyStep::Stay;
  // Checked before AccumulateKey and the KeyNumber step, while key 1 is still the current key.
  if (IsPrivateMode()) PrivateMode = true;
  AccumulateKey();
  if (IsEncryptionPurpose(Tag) && KeysRepeat()) {
    ShowMessageDialog(KeysRepeatMessage, mbOK, mkCaution);
    return TKeyStep::Cancelled;
  }
  CurrentKeyText.Wipe();
  ++KeyNumber;
  return TKeyStep::NextKey;
}

TKeyStep TKeyEntry::Ok() {
  // OK on "." as key 1 acts as Next key, so private mode moves on to key 2 instead of closing.
  if (IsPrivateMode()) return Next();
  const bool privateKey2 = PrivateMode && KeyNumber == 2;
  if (CurrentKeyText.Empty()) {
    // An empty key after earlier ones closes with them, except key 2 in private mode. That key
    // goes to the constant-key question or, for other purposes, takes the built-in key.
    if (KeyNumber > 1 && !privateKey2) return TKeyStep::Accepted;
    if (IsEncryptionPurpose(Tag)) {
      std::string question = ConstantKeyQuestion;
      if (KeyNumber == 2) question += " IN PRIVATE MODE";
      if (ShowMessageDialog(question, mbOK | mbCancel, mkCaution) != mbOK) return TKeyStep::Stay;
      Tag = KeyTagConstantKey;
    }
  }
  // The constant key is set up like the others: an empty text gives the
  // built-in key and adds no slot.
  const bool encryption = IsEncryptionPurpose(Tag);
  AccumulateKey();
  if (encryption && KeysRepeat()) {
    ShowMessageDialog(KeysRepeatMessage, mbOK, mkCaution);
    return TKeyStep::Cancelled;
  }
  return TKeyStep::Accepted;
}

TKeyStep TKeyEntry::DontVerify() {
  Tag = KeyTagDontVerify;
  return TKeyStep::Accepted;
}

void TKeyEntry::End(bool Accepted) {
  PrivateMode = false;
  EndKeyEntry(Accepted);
}

void ResetKeyRequestUnit() {
  Handler = nullptr;
  RememberKeyDefault = false;
  TextModeActive = false;
  TextModeRemembersKey = false;
  ReportAfterOperation = true;
}
