/*
 * Keys, runs and closes the cipher over an explicit TCipherState: the three keystream operations
 * with and without the MAC share one template loop chosen by TStep, and the unqualified routines
 * only forward to LiveState or BackupState. A state is keyed by a reset pass followed by
 * continuing passes, fed data by the keystream routines, then closed by FinishMac, after which the
 * first 20 MacAcc bytes are the tag. SaveCipherState and RestoreCipherState copy whole states so
 * one keyed state can be kept while the other is keyed anew.
 */
#include "engine/QelmCipher.h"

#include "engine/SecretWipe.h"

#include <cassert>
#include <cstring>

TCipherState LiveState{};
TCipherState BackupState{};

namespace {

// What a data step does with its keystream byte.
enum class TStep { Generate, Xor, Encrypt, Decrypt };

// The MAC accumulator as eight 32-bit groups, byte 4g+b of MacAcc in bits
// 8b..8b+7 of group g, so one XOR per byte updates a whole group.
inline void LoadAcc(const uint8_t* MacAcc, uint32_t* Acc) {
  // Little-endian packing, the exact inverse of StoreAcc: MacAcc byte 21 is bits 8..15 of group 5.
  for (int g = 0; g < 8; ++g)
    Acc[g] = uint32_t(MacAcc[4 * g]) | uint32_t(MacAcc[4 * g + 1]) << 8 |
             uint32_t(MacAcc[4 * g + 2]) << 16 | uint32_t(MacAcc[4 * g + 3]) << 24;
}

inline void StoreAcc(const uint32_t* Acc, uint8_t* MacAcc) {
  for (int g = 0; g < 8; ++g) {
    MacAcc[4 * g] = uint8_t(Acc[g]);
    MacAcc[4 * g + 1] = uint8_t(Acc[g] >> 8);
    MacAcc[4 * g + 2] = uint8_t(Acc[g] >> 16);
    MacAcc[4 * g + 3] = uint8_t(Acc[g] >> 24);
  }
}

// The keystream loop shared by all data operations. The scalar state lives in
// locals for the whole buffer; only Perm stays in memory.
template <TStep Kind>
inline void RunKeystream(TCipherState& St, uint8_t* Buffer, uint32_t Length) {
  if (Length == 0) return;
  uint8_t* const P = St.Perm;
  uint8_t s = St.S;
  uint8_t n = St.N;
  // Generate and Xor leave Mac1..Mac4 and MacAcc untouched; only Perm, S and N move.
  constexpr bool WithMac = Kind == TStep::Encrypt || Kind == TStep::Decrypt;
  uint8_t m1 = St.Mac1, m2 = St.Mac2, m3 = St.Mac3, m4 = St.Mac4;
  uint32_t acc[8];
  if constexpr (WithMac) LoadAcc(St.MacAcc, acc);

  for (uint32_t i = 0; i < Length; ++i) {
    const uint8_t pn = P[n];
    s = P[uint8_t(s + pn)];
    const uint8_t ps = P[s];
    // The keystream byte is taken before the swap below, so it comes from the permutation as it
    // was at the start of this step.
    const uint8_t k = P[uint8_t(P[ps] + 1)];
    if constexpr (Kind == TStep::Generate) {
      Buffer[i] = k;
    } else if constexpr (Kind == TStep::Xor) {
      Buffer[i] ^= k;
    } else {
      const uint8_t in = Buffer[i];
      const uint8_t out = in ^ k;
      // The MAC always chains the ciphertext byte, the output when encrypting and the input when
      // decrypting, so both sides feed it the same bytes.
      const uint8_t c = Kind == TStep::Encrypt ? out : in;
      // The new chaining values are computed from the old ones before any of them is overwritten;
      // only m1 takes in s and the ciphertext.
      const uint8_t n4 = P[uint8_t(m4 + m3)];
      const uint8_t n3 = P[uint8_t(m3 + m2)];
      const uint8_t n2 = P[uint8_t(m2 + m1)];
      m1 = P[uint8_t(s + c + m1)];
      m2 = n2;
      m3 = n3;
      m4 = n4;
      // n & 7 picks the group: at n = 13 the four chaining bytes go into MacAcc bytes 20..23.
      acc[n & 7] ^= uint32_t(m1) | uint32_t(m2) << 8 | uint32_t(m3) << 16 | uint32_t(m4) << 24;
      Buffer[i] = out;
    }
    // Swapping through the saved pn and ps keeps Perm a permutation; when s equals n both writes
    // store the same value.
    P[n] = ps;
    P[s] = pn;
    ++n;
  }

  St.S = s;
  St.N = n;
  if constexpr (WithMac) {
    St.Mac1 = m1;
    St.Mac2 = m2;
    St.Mac3 = m3;
    St.Mac4 = m4;
    StoreAcc(acc, St.MacAcc);
    // The local copy of the accumulator is MAC state and is zero-filled once stored back.
    WipeBytes(acc, sizeof acc);
  }
}

}  // namespace

// Entry 0 is 127, and entry 1 is 9 + 127 = 136.
static_assert(PrivateStartTable[0] == 127 && PrivateStartTable[1] == 136);

// --- Over an explicit state -------------------------------------------------

void KeySchedulePass(TCipherState& St, const uint8_t* Data, uint32_t Length, int Mode) {
  // The power-of-two length lets a mask repeat the data cyclically: with Length 16 the mask is 15
  // and each byte is used 16 times per round.
  assert(Length >= 1 && Length <= 256 && (Length & (Length - 1)) == 0);
  // A continuing pass keeps Perm, S and the MAC fields as they are.
  if (Mode == KeyScheduleReset) {
    std::memcpy(St.Perm, NormalStartTable.data(), sizeof St.Perm);
    std::memset(St.MacAcc, 0, sizeof St.MacAcc);
    St.Mac1 = St.Mac2 = St.Mac3 = St.Mac4 = 0;
    St.S = 0;
  }
  uint8_t* const P = St.Perm;
  const uint32_t mask = (Length - 1) & 0xFF;
  uint8_t s = St.S;
  for (int round = 0; round < 3; ++round) {
    for (unsigned i = 0; i < 256; ++i) {
      const uint8_t pi = P[i];
      s = P[uint8_t(s + pi + Data[i & mask])];
      P[i] = P[s];
      P[s] = pi;
    }
  }
  St.S = s;
  // Every pass leaves N at 0, so the keystream always restarts from position 0 after keying.
  St.N = 0;
}

void KeyScheduleKeySaltKey(TCipherState& St, const uint8_t* Key, const uint8_t* Salt,
                           uint8_t KeyLength, uint8_t SaltLength) {
  KeySchedulePass(St, Key, KeyLength, KeyScheduleReset);
  KeySchedulePass(St, Salt, SaltLength, 1);
  KeySchedulePass(St, Key, KeyLength, 1);
}

void KeyScheduleKeySalt(TCipherState& St, const uint8_t* Key, const uint8_t* Salt,
                        uint8_t KeyLength, uint8_t SaltLength) {
  KeySchedulePass(St, Key, KeyLength, KeyScheduleReset);
  KeySchedulePass(St, Salt, SaltLength, 1);
}

// Start_ holds the reset pass over the key; the key itself is kept for the third pass that
// Schedule runs.
TKeyedStart::TKeyedStart(const uint8_t* Key, uint8_t KeyLength) : KeyLength_(KeyLength) {
  assert(KeyLength <= sizeof Key_);
  std::memcpy(Key_, Key, KeyLength);
  KeySchedulePass(Start_, Key, KeyLength, KeyScheduleReset);
}

TKeyedStart::~TKeyedStart() {
  WipeState(Start_);
  WipeBytes(Key_, sizeof Key_);
}

void TKeyedStart::Schedule(TCipherState& St, const uint8_t* Salt, uint8_t SaltLength) const {
  // Copying the prepared state gives the result of KeyScheduleKeySaltKey without repeating its
  // first pass.
  St = Start_;
  KeySchedulePass(St, Salt, SaltLength, 1);
  KeySchedulePass(St, Key_, KeyLength_, 1);
}

void GenerateKeystream(TCipherState& St, uint8_t* Buffer, uint32_t Length) {
  RunKeystream<TStep::Generate>(St, Buffer, Length);
}

void XorKeystream(TCipherState& St, uint8_t* Buffer, uint32_t Length) {
  RunKeystream<TStep::Xor>(St, Buffer, Length);
}

void EncryptWithMac(TCipherState& St, uint8_t* Buffer, uint32_t Length) {
  RunKeystream<TStep::Encrypt>(St, Buffer, Length);
}

void DecryptWithMac(TCipherState& St, uint8_t* Buffer, uint32_t Length) {
  RunKeystream<TStep::Decrypt>(St, Buffer, Length);
}

void MacFinishRounds(TCipherState& St) {
  uint8_t* const P = St.Perm;
  uint8_t s = St.S;
  // N and the chaining bytes advance only inside the rounds; the state keeps
  // the values it had before them.
  uint8_t n = St.N;
  uint8_t m1 = St.Mac1, m2 = St.Mac2, m3 = St.Mac3, m4 = St.Mac4;
  // j enters every chaining step, so the 24 rounds differ from data steps that carry no input.
  for (uint8_t j = 1; j <= 24; ++j) {
    const uint8_t pn = P[n];
    s = P[uint8_t(s + pn)];
    const uint8_t n4 = P[uint8_t(m4 + m3 + j)];
    const uint8_t n3 = P[uint8_t(m3 + m2 + j)];
    const uint8_t n2 = P[uint8_t(m2 + m1 + j)];
    m1 = P[uint8_t(s + m1 + j)];
    m2 = n2;
    m3 = n3;
    m4 = n4;
    // The same group layout as RunKeystream: MacAcc bytes 4g..4g+3.
    uint8_t* const group = St.MacAcc + 4 * (n & 7);
    group[0] ^= m1;
    group[1] ^= m2;
    group[2] ^= m3;
    group[3] ^= m4;
    P[n] = P[s];
    P[s] = pn;
    ++n;
  }
  St.S = s;
}

void FinishMac(TCipherState& St) {
  MacFinishRounds(St);
  // The 32-byte accumulator is used as key data (mask 31), after which the first 20 bytes are
  // overwritten with keystream, while bytes 20..31 keep accumulator values.
  KeySchedulePass(St, St.MacAcc, sizeof St.MacAcc, 1);
  GenerateKeystream(St, St.MacAcc, MacTagLength);
}

void WipeState(TCipherState& St) { WipeBytes(&St, sizeof St); }

// --- On LiveState -----------------------------------------------------------

void KeySchedulePass(const uint8_t* Data, uint32_t Length, int Mode) {
  KeySchedulePass(LiveState, Data, Length, Mode);
}

void KeyScheduleKeySaltKey(const uint8_t* Key, const uint8_t* Salt, uint8_t KeyLength,
                           uint8_t SaltLength) {
  KeyScheduleKeySaltKey(LiveState, Key, Salt, KeyLength, SaltLength);
}

void KeyScheduleKeySalt(const uint8_t* Key, const uint8_t* Salt, uint8_t KeyLength,
                        uint8_t SaltLength) {
  KeyScheduleKeySalt(LiveState, Key, Salt, KeyLength, SaltLength);
}

void GenerateKeystream(uint8_t* Buffer, uint32_t Length) { GenerateKeystream(LiveState, Buffer, Length); }
void XorKeystream(uint8_t* Buffer, uint32_t Length) { XorKeystream(LiveState, Buffer, Length); }
void EncryptWithMac(uint8_t* Buffer, uint32_t Length) { EncryptWithMac(LiveState, Buffer, Length); }
void DecryptWithMac(uint8_t* Buffer, uint32_t Length) { DecryptWithMac(LiveState, Buffer, Length); }
// Lets the re-encrypting driver decrypt under the old key while LiveState encrypts under the new
// one.
void DecryptWithMacBackup(uint8_t* Buffer, uint32_t Length) { DecryptWithMac(BackupState, Buffer, Length); }
void MacFinishRounds() { MacFinishRounds(LiveState); }
void FinishMac() { FinishMac(LiveState); }

void SaveCipherState() { std::memcpy(&BackupState, &LiveState, sizeof LiveState); }
void RestoreCipherState() { std::memcpy(&LiveState, &BackupState, sizeof LiveState); }

void WipeCipherState() {
  WipeState(LiveState);
  WipeState(BackupState);
}

void ResetCipherUnit() { WipeCipherState(); }
