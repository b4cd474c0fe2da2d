// Key setup: turns the key texts of one key entry into the 64-byte working
// key, keeps a fingerprint per key so that a repeated key can be refused, and
// makes the initialization vector.
#pragma once

#include "engine/SecretWipe.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

constexpr size_t MaxKeyTextLength = 155;  // bytes, whatever the characters
constexpr size_t KeyLength = 64;
constexpr size_t IvLength = 16;

// The key being entered, loaded or generated, as UTF-8 bytes in a fixed
// buffer that is zero-filled whenever the text is replaced or dropped.
// Empty means that no key was given.
class TKeyText {
public:
  TKeyText() = default;
  ~TKeyText() { Wipe(); }
  TKeyText(const TKeyText&) = delete;
  TKeyText& operator=(const TKeyText&) = delete;

  // Replaces the text; refuses (and changes nothing) beyond MaxKeyTextLength.
  [[nodiscard]] bool Assign(std::string_view Text);
  void Wipe();
  std::string_view View() const { return {Bytes_, Length_}; }
  const char* Data() const { return Bytes_; }
  size_t Length() const { return Length_; }
  bool Empty() const { return Length_ == 0; }

private:
  char Bytes_[MaxKeyTextLength] = {};
  size_t Length_ = 0;
};

// Fingerprint of one key: the first 64 bytes of the permutation right after
// that key's schedule. Never written anywhere.
using TKeySlot = std::array<uint8_t, 64>;

extern TKeyText CurrentKeyText;
extern int32_t KeyNumber;  // 1-based number of the key being entered
extern std::vector<TKeySlot, TWipingAllocator<TKeySlot>> KeySlots;
extern uint8_t WorkKey[KeyLength];
extern uint8_t OldWorkKey[KeyLength];     // key of an archive opened for update
extern uint8_t RememberedKey[KeyLength];  // kept by the main window on "Remember key"
extern uint8_t IvBuffer[IvLength];
extern uint8_t KeyWorkBuffer[160];

// Public constant of the formats (used for an empty key and to pad key
// chunks); it protects nothing against a deliberate attacker.
inline constexpr std::array<uint8_t, KeyLength> BuiltInKey = {
    0x3C, 0x9A, 0x71, 0xE0, 0x5B, 0x2D, 0x84, 0xF6, 0x0E, 0x7C, 0x19, 0xA3, 0xD4, 0x62, 0x8B, 0x5F,
    0x91, 0xE0, 0xC3, 0x7A, 0x2F, 0x6B, 0x05, 0xD8, 0xA7, 0x14, 0x3E, 0x9C, 0x6D, 0x0B, 0x52, 0xF1,
    0x8E, 0x27, 0xC4, 0xA9, 0x13, 0xF5, 0xD0, 0x6B, 0xC9, 0x82, 0x7E, 0x3D, 0x4A, 0x1F, 0x60, 0xB8,
    0xE5, 0xD3, 0x9C, 0x27, 0x70, 0x6A, 0xB4, 0x1E, 0x2C, 0x8F, 0x95, 0xD3, 0xB1, 0x6E, 0x0A, 0x47};

// Sets up CurrentKeyText as key number KeyNumber: fills its slot and XORs its
// 64 keystream bytes into WorkKey. An empty key replaces WorkKey by the
// built-in key's keystream and adds no slot.
void AccumulateKey();
// Zero-fills every slot and empties KeySlots.
void ClearKeyList();
// True when the last key's slot equals an earlier one (a repeated key).
bool KeysRepeat();
// Private mode: key 1 is the one-character text ".".
bool IsPrivateMode();

// Called by AccumulateKey when private mode starts; the key entry window shows
// its private-mode label from here (when it is visible).
using TPrivateModeHook = std::function<void()>;
void SetPrivateModeHook(TPrivateModeHook Hook);

// The clock that seeds the initialization vector: tick count and local time.
struct TClockReading {
  uint32_t Tick;
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};
TClockReading ReadClock();
using TClockSource = TClockReading (*)();
// Replaces the clock (tests); nullptr restores ReadClock. With a replaced
// clock the vector depends on the clock alone, so tests can pin its bytes.
void SetInitVectorClock(TClockSource Source);

// Writes a fresh vector into IvBuffer and leaves LiveState keyed with it.
// The clock seed is mixed with bytes from the system's random source, so two
// vectors made in the same millisecond still differ. False (and
// InitVectorFailed set) when the random source failed: the vector then rests
// on the clock alone, which serves wiping but no encryption.
bool MakeInitVector();
extern bool InitVectorFailed;  // the last vector lacks random bytes
// MakeInitVector for an encryption: on failure shows InitVectorFailedMessage
// and zero-fills WorkKey, and the caller stops.
bool MakeEncryptionVector();
inline constexpr const char* InitVectorFailedMessage =
    "The system's random source could not be read, so no safe initialization vector can be made. Encryption "
    "will not proceed";

// Start and end of a key entry (key entry window, standalone key generator).
// The entry's vector is checked by encrypting callers (InitVectorFailed).
void BeginKeyEntry();
void EndKeyEntry(bool Accepted);

// Wipes every secret of the unit and restores its start-up values (tests).
void ResetKeySetupUnit();
