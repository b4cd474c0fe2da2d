/*
 * Holds the key-entry state shared by the key windows and the generator, and turns key texts into
 * WorkKey. AccumulateKey keys LiveState with the current text, records the resulting table in the
 * key's slot for KeysRepeat, and XORs keystream into WorkKey, so each key adds to the ones before.
 * MakeInitVector fills IvBuffer from the clock and system randomness and sets InitVectorFailed,
 * which the request code reads later. BeginKeyEntry and EndKeyEntry bracket one entry and wipe
 * what it leaves.
 */
#include "keys/KeySetup.h"

#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SystemRandom.h"

#include <cstring>

TKeyText CurrentKeyText;
int32_t KeyNumber = 1;
std::vector<TKeySlot, TWipingAllocator<TKeySlot>> KeySlots;
uint8_t WorkKey[KeyLength];
uint8_t OldWorkKey[KeyLength];
uint8_t RememberedKey[KeyLength];
uint8_t IvBuffer[IvLength];
uint8_t KeyWorkBuffer[160];
bool InitVectorFailed = false;

namespace {

TPrivateModeHook PrivateModeHook;
TClockSource ClockSource = nullptr;

// Every key chunk holds at most this many key bytes, so at least one byte of
// the built-in key always follows.
constexpr size_t ChunkKeyBytes = 63;

// Drops the slots beyond Count, wiping them first (shrinking frees nothing).
void TruncateSlots(size_t Count) {
  if (Count >= KeySlots.size()) return;
  WipeBytes(KeySlots.data() + Count, (KeySlots.size() - Count) * sizeof(TKeySlot));
  KeySlots.resize(Count);
}

}  // namespace

bool TKeyText::Assign(std::string_view Text) {
  // A text that is too long is refused and the old text is kept.
  if (Text.size() > MaxKeyTextLength) return false;
  Wipe();
  std::memcpy(Bytes_, Text.data(), Text.size());
  Length_ = Text.size();
  return true;
}

void TKeyText::Wipe() {
  WipeBytes(Bytes_, sizeof Bytes_);
  Length_ = 0;
}

bool IsPrivateMode() { return KeyNumber == 1 && CurrentKeyText.View() == "."; }

void SetPrivateModeHook(TPrivateModeHook Hook) { PrivateModeHook = std::move(Hook); }

void AccumulateKey() {
  if (CurrentKeyText.Empty()) {
    // An empty text sets WorkKey to the built-in key's keystream, replacing rather than XORing,
    // and adds no slot.
    KeySchedulePass(BuiltInKey.data(), KeyLength, KeyScheduleReset);
    GenerateKeystream(WorkKey, KeyLength);
    return;
  }

  if (IsPrivateMode()) {
    std::memcpy(LiveState.Perm, PrivateStartTable.data(), sizeof LiveState.Perm);
    if (PrivateModeHook) PrivateModeHook();
  } else {
    std::memcpy(LiveState.Perm, NormalStartTable.data(), sizeof LiveState.Perm);
  }
  LiveState.S = 0;

  TWipeOnExit chunkGuard(KeyWorkBuffer, KeyLength);
  const char* key = CurrentKeyText.Data();
  size_t remaining = CurrentKeyText.Length();
  while (remaining > 0) {
    // For example, a 150-byte text is passed in chunks of 63, 63 and 24 bytes, each filled up to
    // KeyLength with the built-in key's leading bytes.
    const size_t c = remaining < ChunkKeyBytes ? remaining : ChunkKeyBytes;
    std::memcpy(KeyWorkBuffer, key, c);
    std::memcpy(KeyWorkBuffer + c, BuiltInKey.data(), KeyLength - c);
    KeySchedulePass(KeyWorkBuffer, KeyLength, 1);
    key += c;
    remaining -= c;
  }

  // The key's slot is index KeyNumber - 1. Slots after it, left from an earlier pass, are wiped
  // and dropped.
  const size_t slot = KeyNumber > 1 ? size_t(KeyNumber) : 1;
  TruncateSlots(slot);
  KeySlots.resize(slot);  // a slot skipped by an empty key stays zero
  std::memcpy(KeySlots[slot - 1].data(), LiveState.Perm, sizeof(TKeySlot));
  // The XOR makes WorkKey the combination of every accumulated key's keystream.
  XorKeystream(WorkKey, KeyLength);
}

void ClearKeyList() {
  if (KeySlots.empty()) return;
  TruncateSlots(0);
}

bool KeysRepeat() {
  if (KeyNumber <= 1) return false;
  const size_t last = size_t(KeyNumber) - 1;
  // After an empty key the list can be shorter than KeyNumber: that key has
  // no slot and repeats nothing.
  if (last >= KeySlots.size()) return false;
  for (size_t i = 0; i < last; ++i)
    if (KeySlots[i] == KeySlots[last]) return true;
  return false;
}

TClockReading ReadClock() {
  const uint32_t tick = GetTickCount();
  const TLocalDateTime t = LocalDateTimeNow();
  return {tick,
          uint16_t(t.Year),
          uint16_t(t.Month),
          uint16_t(t.Day),
          uint16_t(t.Hour),
          uint16_t(t.Minute),
          uint16_t(t.Second),
          uint16_t(t.Millisecond)};
}

void SetInitVectorClock(TClockSource Source) { ClockSource = Source; }

bool MakeInitVector() {
  const TClockReading r = ClockSource ? ClockSource() : ReadClock();
  const uint32_t t = r.Tick;
  // IvBuffer gets the tick's low three bytes, then the milliseconds, second, minute, hour, day,
  // month and two year bytes, then the whole tick.
  IvBuffer[0] = uint8_t(t);
  IvBuffer[1] = uint8_t(t >> 8);
  IvBuffer[2] = uint8_t(t >> 16);
  IvBuffer[3] = uint8_t(r.Millisecond);
  IvBuffer[4] = uint8_t(r.Millisecond >> 8);
  IvBuffer[5] = uint8_t(r.Second);
  IvBuffer[6] = uint8_t(r.Minute);
  IvBuffer[7] = uint8_t(r.Hour);
  IvBuffer[8] = uint8_t(r.Day);
  IvBuffer[9] = uint8_t(r.Month);
  IvBuffer[10] = uint8_t(r.Year);
  IvBuffer[11] = uint8_t(r.Year >> 8);
  IvBuffer[12] = uint8_t(t);
  IvBuffer[13] = uint8_t(t >> 8);
  IvBuffer[14] = uint8_t(t >> 16);
  IvBuffer[15] = uint8_t(t >> 24);
  InitVectorFailed = false;
  // An installed test clock skips the system randomness, so the vector depends on the clock
  // reading alone and never counts as failed.
  if (!ClockSource) {
    uint8_t noise[IvLength] = {};
    // On a failed read the noise stays zero, leaving only the clock bytes.
    InitVectorFailed = !ReadSystemRandom(noise, sizeof noise);
    for (size_t i = 0; i < sizeof noise; ++i) IvBuffer[i] ^= noise[i];
    WipeBytes(noise, sizeof noise);
  }
  // The vector keys LiveState, is replaced by that state's keystream, and is mixed in again so the
  // state carries it.
  KeySchedulePass(IvBuffer, IvLength, KeyScheduleReset);
  GenerateKeystream(IvBuffer, IvLength);
  KeySchedulePass(IvBuffer, IvLength, 1);
  return !InitVectorFailed;
}

bool MakeEncryptionVector() {
  if (MakeInitVector()) return true;
  WipeBytes(WorkKey, sizeof WorkKey);
  ShowMessageDialog(InitVectorFailedMessage, mbOK, mkError);
  return false;
}


void BeginKeyEntry() {
  KeyNumber = 1;
  ClearKeyList();
  WipeBytes(WorkKey, sizeof WorkKey);
  CurrentKeyText.Wipe();
  // The result is not checked here; RefuseWeakVector reads InitVectorFailed when the entry is
  // accepted.
  MakeInitVector();
}

void EndKeyEntry(bool Accepted) {
  ClearKeyList();
  CurrentKeyText.Wipe();
  WipeBytes(KeyWorkBuffer, sizeof KeyWorkBuffer);
  std::memcpy(LiveState.Perm, NormalStartTable.data(), sizeof LiveState.Perm);
  LiveState.S = 0;
  // Also clears N, which AccumulateKey leaves as it is.
  LiveState.N = 0;
  if (!Accepted) WipeBytes(WorkKey, sizeof WorkKey);
}

void ResetKeySetupUnit() {
  ClearKeyList();
  KeySlots.shrink_to_fit();
  CurrentKeyText.Wipe();
  KeyNumber = 1;
  for (uint8_t* b : {WorkKey, OldWorkKey, RememberedKey}) WipeBytes(b, KeyLength);
  WipeBytes(IvBuffer, sizeof IvBuffer);
  WipeBytes(KeyWorkBuffer, sizeof KeyWorkBuffer);
  PrivateModeHook = nullptr;
  ClockSource = nullptr;
  InitVectorFailed = false;
  SetRandomRead(nullptr);
}
