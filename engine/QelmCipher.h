// The Qelm stream cipher and its MAC: the one cryptographic primitive of the
// program. A byte-oriented cipher over a 256-byte permutation whose MAC runs
// over the ciphertext while data is encrypted or decrypted.
//
// Every routine exists twice: over an explicit TCipherState (the code path
// that does the work, shared by the backup state and the tests) and under its
// plain name, working on LiveState. Lengths of 0 leave a state untouched.
#pragma once

#include <array>
#include <cstdint>

struct TCipherState {
  uint8_t Perm[256];   // permutation of 0..255 once keyed
  uint8_t S;           // running index
  uint8_t N;           // position counter
  uint8_t MacAcc[32];  // MAC accumulator; the tag is its first 20 bytes after FinishMac
  uint8_t Mac1;
  uint8_t Mac2;
  uint8_t Mac3;
  uint8_t Mac4;
};

// The state every operation uses, and the second one the re-encrypting driver
// decrypts with while LiveState encrypts under the new key.
extern TCipherState LiveState;
extern TCipherState BackupState;

constexpr std::array<uint8_t, 256> MakeStartTable(unsigned Factor, unsigned Offset) {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(Factor * i + Offset);
  return t;
}

// Identity permutation, loaded by every reset-mode key-schedule pass.
inline constexpr std::array<uint8_t, 256> NormalStartTable = MakeStartTable(1, 0);
// Entry i is (9 * i + 127) mod 256, a permutation because 9 is odd; loaded
// only by the private-mode key setup.
inline constexpr std::array<uint8_t, 256> PrivateStartTable = MakeStartTable(9, 127);

constexpr int MacTagLength = 20;    // bytes of MacAcc that form the tag
constexpr int ShortTagLength = 8;   // tag prefix kept by sealed blocks and length blocks
constexpr int KeyScheduleReset = 0; // mode of a pass that starts from NormalStartTable

// --- Over an explicit state -------------------------------------------------

// One 768-step pass mixing data into Perm. Length is a power of two, 1..128.
// Mode 0 first loads NormalStartTable and clears S and the MAC; other modes
// continue from the state as it is. N is 0 afterwards.
void KeySchedulePass(TCipherState& St, const uint8_t* Data, uint32_t Length, int Mode);
void KeyScheduleKeySaltKey(TCipherState& St, const uint8_t* Key, const uint8_t* Salt,
                           uint8_t KeyLength, uint8_t SaltLength);
void KeyScheduleKeySalt(TCipherState& St, const uint8_t* Key, const uint8_t* Salt,
                        uint8_t KeyLength, uint8_t SaltLength);
// KeyScheduleKeySaltKey's first pass depends on the key alone: many units
// under one key start from it, made once, and Schedule runs the two passes
// that follow (the same state as KeyScheduleKeySaltKey gives).
class TKeyedStart {
public:
  TKeyedStart(const uint8_t* Key, uint8_t KeyLength);
  ~TKeyedStart();
  TKeyedStart(const TKeyedStart&) = delete;
  TKeyedStart& operator=(const TKeyedStart&) = delete;
  void Schedule(TCipherState& St, const uint8_t* Salt, uint8_t SaltLength) const;

private:
  TCipherState Start_{};
  uint8_t Key_[128] = {};
  uint8_t KeyLength_;
};
void GenerateKeystream(TCipherState& St, uint8_t* Buffer, uint32_t Length);
void XorKeystream(TCipherState& St, uint8_t* Buffer, uint32_t Length);
void EncryptWithMac(TCipherState& St, uint8_t* Buffer, uint32_t Length);
void DecryptWithMac(TCipherState& St, uint8_t* Buffer, uint32_t Length);
void MacFinishRounds(TCipherState& St);
void FinishMac(TCipherState& St);
void WipeState(TCipherState& St);

// --- The unit's routines on LiveState ---------------------------------------

void KeySchedulePass(const uint8_t* Data, uint32_t Length, int Mode);
void KeyScheduleKeySaltKey(const uint8_t* Key, const uint8_t* Salt, uint8_t KeyLength,
                           uint8_t SaltLength);
void KeyScheduleKeySalt(const uint8_t* Key, const uint8_t* Salt, uint8_t KeyLength,
                        uint8_t SaltLength);
void GenerateKeystream(uint8_t* Buffer, uint32_t Length);
void XorKeystream(uint8_t* Buffer, uint32_t Length);
void EncryptWithMac(uint8_t* Buffer, uint32_t Length);
void DecryptWithMac(uint8_t* Buffer, uint32_t Length);
void MacFinishRounds();
void FinishMac();

// DecryptWithMac performed on BackupState.
void DecryptWithMacBackup(uint8_t* Buffer, uint32_t Length);

void SaveCipherState();     // LiveState -> BackupState
void RestoreCipherState();  // BackupState -> LiveState
void WipeCipherState();     // zeroes both states, Perm included

// Returns both states to their start-up zeroes (tests).
void ResetCipherUnit();
