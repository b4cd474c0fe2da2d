/*
 * Tests a stream cipher with a built-in MAC: pinned hex outputs for a known key, salt and data,
 * agreement with TModel, and rules the engine keeps. TModel is a byte-at-a-time model of the key
 * schedule, stepping, MAC update and finish. Those rules are that split calls equal one call, zero
 * length changes nothing, a reset pass forgets earlier state, the backup state works beside
 * LiveState, and wiping zeroes both. Tests use the overloads that take a local TCipherState as
 * well as the forms that act on the global LiveState, which is why SetUp and TearDown reset the
 * unit. SameState compares whole structs, so every field, the MAC registers and N included, must
 * agree.
 */
#include "engine/Qelm_Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i*mul+add wrapped to a byte; Pattern(4, 7, 3) gives 3, 10, 17, 24.
Bytes Pattern(size_t n, uint8_t mul, uint8_t add) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * mul + add);
  return b;
}

const Bytes TestKey = Pattern(64, 1, 0);      // 00 01 ... 3f
const Bytes TestSalt = Pattern(16, 1, 0xA0);  // a0 a1 ... af

// Two lowercase hex digits per byte, high nibble first.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
// The tag is the first MacTagLength bytes of MacAcc once FinishMac has run.
std::string Tag(const TCipherState& st) { return Hex(st.MacAcc, MacTagLength); }

// Compares the whole object byte by byte.
bool SameState(const TCipherState& a, const TCipherState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keyed with key, salt, key, as the model's three passes show.
TCipherState Keyed() {
  TCipherState st{};
  KeyScheduleKeySaltKey(st, TestKey.data(), TestSalt.data(), 64, 16);
  return st;
}

// A byte-at-a-time model written straight from the algorithm's description,
// kept apart from the engine's loops so that faster loops are checked against
// it.
struct TModel {
  // P, S, N, Acc and M1-M4 mirror Perm, S, N, MacAcc and Mac1-Mac4, as Matches compares them.
  uint8_t P[256], S = 0, N = 0, Acc[32] = {}, M1 = 0, M2 = 0, M3 = 0, M4 = 0;
  // Mode 0 starts from the identity permutation with S and the MAC cleared; any other mode keeps P
  // and S.
  void Pass(const uint8_t* d, unsigned len, int mode) {
    if (mode == 0) {
      for (int i = 0; i < 256; ++i) P[i] = uint8_t(i);
      std::memset(Acc, 0, 32);
      M1 = M2 = M3 = M4 = 0;
      S = 0;
    }
    // Three sweeps over all 256 positions; d[i & (len - 1)] repeats short data, which only cycles
    // through it when len is a power of two (16, 32 and 64 here). With len 16, position 20 uses
    // d[4].
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 256; ++i) {
        S = P[(S + P[i] + d[i & (len - 1)]) % 256];
        std::swap(P[i], P[S]);
      }
    // N restarts at 0 after every pass.
    N = 0;
  }
  // kind: 0 keystream, 1 encrypt, 2 decrypt
  uint8_t Step(uint8_t in, int kind) {
    S = P[(S + P[N]) % 256];
    uint8_t k = P[(P[P[S]] + 1) % 256];
    uint8_t out = kind == 0 ? k : uint8_t(in ^ k);
    if (kind != 0) {
      // The MAC is fed the ciphertext byte in both directions (the output when encrypting, the
      // input when decrypting), so both sides reach the same tag.
      uint8_t c = kind == 1 ? out : in;
      uint8_t a4 = P[(M4 + M3) % 256], a3 = P[(M3 + M2) % 256], a2 = P[(M2 + M1) % 256],
              a1 = P[(S + c + M1) % 256];
      M1 = a1, M2 = a2, M3 = a3, M4 = a4;
      // N % 8 picks a group of four accumulator bytes: N = 10 updates bytes 8-11.
      int g = N % 8;
      Acc[4 * g] ^= M1, Acc[4 * g + 1] ^= M2, Acc[4 * g + 2] ^= M3, Acc[4 * g + 3] ^= M4;
    }
    // The swap comes after the output, so the permutation as it stood produces this byte.
    std::swap(P[N], P[S]);
    N = uint8_t(N + 1);
    return out;
  }
  void Finish() {
    // 24 closing rounds run on local copies of N and M1-M4, each with the round number j added;
    // only P, S and Acc change.
    uint8_t n = N, m1 = M1, m2 = M2, m3 = M3, m4 = M4;
    for (int j = 1; j <= 24; ++j) {
      S = P[(S + P[n]) % 256];
      uint8_t a4 = P[(m4 + m3 + j) % 256], a3 = P[(m3 + m2 + j) % 256], a2 = P[(m2 + m1 + j) % 256],
              a1 = P[(S + m1 + j) % 256];
      m1 = a1, m2 = a2, m3 = a3, m4 = a4;
      int g = n % 8;
      Acc[4 * g] ^= m1, Acc[4 * g + 1] ^= m2, Acc[4 * g + 2] ^= m3, Acc[4 * g + 3] ^= m4;
      std::swap(P[n], P[S]);
      n = uint8_t(n + 1);
    }
    uint8_t copy[32];
    std::memcpy(copy, Acc, 32);
    // The accumulator rekeys the permutation as a non-reset pass, keeping S and setting N to 0.
    Pass(copy, 32, 1);
    // 20 keystream bytes replace Acc[0-19], leaving N at 20; bytes 20-31 keep their accumulated
    // values.
    for (int i = 0; i < 20; ++i) Acc[i] = Step(0, 0);
  }
  bool Matches(const TCipherState& st) const {
    return std::memcmp(P, st.Perm, 256) == 0 && S == st.S && N == st.N && std::memcmp(Acc, st.MacAcc, 32) == 0 &&
           M1 == st.Mac1 && M2 == st.Mac2 && M3 == st.Mac3 && M4 == st.Mac4;
  }
};

class QelmCipherTest : public ::testing::Test {
protected:
  void SetUp() override { ResetCipherUnit(); }
  void TearDown() override { ResetCipherUnit(); }
};

TEST_F(QelmCipherTest, StartTablesArePermutationsWithTheirFirstEntries) {
  // Sorting each start table must give 0-255, so each holds every byte value exactly once.
  for (const auto* t : {&NormalStartTable, &PrivateStartTable}) {
    Bytes sorted(t->begin(), t->end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, Pattern(256, 1, 0));
  }
  EXPECT_EQ(Hex(NormalStartTable.data(), 4), "00010203");
  EXPECT_EQ(Hex(PrivateStartTable.data(), 4), "7f88919a");  // 127, 136, 145, 154
  EXPECT_EQ(PrivateStartTable[255], uint8_t(9 * 255 + 127));
}

// Pinned outputs: any change to the bytes the cipher produces breaks every
// archive, key file and text written before it.
TEST_F(QelmCipherTest, KnownAnswers) {
  Bytes msg = Pattern(100, 7, 3);

  // The forms without a state argument act on LiveState.
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  EncryptWithMac(msg.data(), uint32_t(msg.size()));
  FinishMac();
  EXPECT_EQ(Hex(msg.data(), 32), "cb75bdf316944276f4d77c814449608bbde6f2867e85275a5a109b200b1f9c60");;
  EXPECT_EQ(Tag(LiveState), "9b615f3eec4d008663946060d5760b833b952ac8");;
  Bytes nextSalt(16);
  GenerateKeystream(nextSalt.data(), 16);
  // The keystream that follows the tag continues the same state.
  EXPECT_EQ(Hex(nextSalt), "a1cd2a4df6c5d8e4848af2224c4970ad");;

  // Tag of no data at all.
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  // FinishMac straight after keying gives the tag of empty data.
  FinishMac();
  EXPECT_EQ(Tag(LiveState), "c6caf9240c2fd7eec30dd48b4318af5369204864");;

  // Checksum key setup (key and salt only), 16-byte key.
  Bytes data = Pattern(40, 3, 1);
  // Two passes only (key, then salt), with a 16-byte key.
  KeyScheduleKeySalt(TestKey.data(), TestSalt.data(), 16, 16);
  EncryptWithMac(data.data(), uint32_t(data.size()));
  FinishMac();
  EXPECT_EQ(Tag(LiveState), "2e49299dcba34f80b9519d63472332efd30b4a9a");;

  // Keystream from the private start table, continued with the key.
  std::memcpy(LiveState.Perm, PrivateStartTable.data(), 256);
  LiveState.S = 0;
  KeySchedulePass(TestKey.data(), 64, 1);
  Bytes ks(24);
  GenerateKeystream(ks.data(), uint32_t(ks.size()));
  EXPECT_EQ(Hex(ks), "f321005eda4b96ba8be3aa65bb2212dea9cfb2abddd60732");;
}

TEST_F(QelmCipherTest, EngineMatchesByteModel) {
  const Bytes plain = Pattern(5000, 13, 5);
  // Lengths around 8 (one round of accumulator groups) and 256 (N wrapping) probe the loops'
  // edges; kind 2 decrypts the pattern as if it were ciphertext.
  for (size_t len : {1u, 7u, 8u, 9u, 255u, 256u, 257u, 1000u, 5000u}) {
    for (int kind : {0, 1, 2}) {
      TCipherState st = Keyed();
      TModel m;
      m.Pass(TestKey.data(), 64, 0);
      m.Pass(TestSalt.data(), 16, 1);
      m.Pass(TestKey.data(), 64, 1);
      // Engine and model must agree before any data, or later mismatches would say nothing about
      // the loops.
      ASSERT_TRUE(m.Matches(st));

      Bytes a(plain.begin(), plain.begin() + len), b = a;
      if (kind == 0) GenerateKeystream(st, a.data(), uint32_t(len));
      if (kind == 1) EncryptWithMac(st, a.data(), uint32_t(len));
      if (kind == 2) DecryptWithMac(st, a.data(), uint32_t(len));
      for (auto& x : b) x = m.Step(x, kind);
      EXPECT_EQ(a, b) << "len " << len << " kind " << kind;
      FinishMac(st);
      m.Finish();
      EXPECT_TRUE(m.Matches(st)) << "len " << len << " kind " << kind;
    }
  }
}

TEST_F(QelmCipherTest, SplitCallsEqualOneCall) {
  const Bytes plain = Pattern(3000, 31, 9);
  TCipherState whole = Keyed();
  Bytes one = plain;
  EncryptWithMac(whole, one.data(), uint32_t(one.size()));
  FinishMac(whole);

  const std::vector<std::vector<size_t>> splits = {
      {1, 2999}, {0, 1500, 0, 1500}, {7, 8, 9, 2976}, {255, 1, 256, 2488}, {1499, 1501}};
  for (const auto& pieces : splits) {
    TCipherState st = Keyed();
    Bytes buf = plain;
    size_t at = 0;
    for (size_t p : pieces) {
      EncryptWithMac(st, buf.data() + at, uint32_t(p));
      at += p;
    }
    ASSERT_EQ(at, buf.size());
    FinishMac(st);
    EXPECT_EQ(buf, one);
    // The whole finished state must match, not just the output bytes.
    EXPECT_TRUE(SameState(st, whole));
  }

  // The same holds for decryption and plain keystream.
  TCipherState dec = Keyed();
  Bytes back = one;
  // Decrypting in two pieces recovers the plaintext and gives the same tag as encrypting.
  DecryptWithMac(dec, back.data(), 1000);
  DecryptWithMac(dec, back.data() + 1000, 2000);
  FinishMac(dec);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(Tag(dec), Tag(whole));

  TCipherState g1 = Keyed(), g2 = Keyed();
  Bytes k1(600), k2(600);
  GenerateKeystream(g1, k1.data(), 600);
  GenerateKeystream(g2, k2.data(), 17);
  GenerateKeystream(g2, k2.data() + 17, 583);
  EXPECT_EQ(k1, k2);
}

TEST_F(QelmCipherTest, RoundTripGivesSameTagAndAnyFlippedByteChangesIt) {
  const Bytes plain = Pattern(777, 5, 1);
  Bytes cipher = plain;
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  EncryptWithMac(cipher.data(), uint32_t(cipher.size()));
  FinishMac();
  const std::string sent = Tag(LiveState);
  EXPECT_NE(cipher, plain);

  Bytes back = cipher;
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  DecryptWithMac(back.data(), uint32_t(back.size()));
  FinishMac();
  EXPECT_EQ(back, plain);
  EXPECT_EQ(Tag(LiveState), sent);

  // First, second, middle and last byte, each with its lowest and highest bit flipped, must all
  // change the tag.
  for (size_t pos : {size_t(0), size_t(1), size_t(400), cipher.size() - 1}) {
    for (uint8_t flip : {uint8_t(1), uint8_t(0x80)}) {
      Bytes bad = cipher;
      bad[pos] ^= flip;
      KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
      DecryptWithMac(bad.data(), uint32_t(bad.size()));
      FinishMac();
      EXPECT_NE(Tag(LiveState), sent) << "pos " << pos;
    }
  }

  // A different salt or key gives different ciphertext.
  for (int which : {0, 1}) {
    Bytes key = TestKey, salt = TestSalt, other = plain;
    (which ? key[63] : salt[15]) ^= 1;
    KeyScheduleKeySaltKey(key.data(), salt.data(), 64, 16);
    EncryptWithMac(other.data(), uint32_t(other.size()));
    EXPECT_NE(other, cipher);
  }
}

TEST_F(QelmCipherTest, ZeroLengthChangesNothing) {
  uint8_t dummy = 0x5a;
  using Op = void (*)(TCipherState&, uint8_t*, uint32_t);
  // The casts pick the overloads that take an explicit state.
  for (Op op : {Op(GenerateKeystream), Op(XorKeystream), Op(EncryptWithMac), Op(DecryptWithMac)}) {
    TCipherState st = Keyed();
    uint8_t b[3] = {1, 2, 3};
    // Encrypting first leaves N and the MAC fields nonzero, so a zero-length call that reset them
    // would be caught.
    EncryptWithMac(st, b, 3);  // non-trivial N and MAC bytes
    const TCipherState before = st;
    op(st, &dummy, 0);
    EXPECT_TRUE(SameState(st, before));
    EXPECT_EQ(dummy, 0x5a);
  }
}

TEST_F(QelmCipherTest, XorKeystreamIsGeneratedKeystreamWithoutMac) {
  TCipherState a = Keyed(), b = Keyed();
  Bytes data = Pattern(300, 3, 3), ks(300);
  const Bytes orig = data;
  XorKeystream(a, data.data(), 300);
  GenerateKeystream(b, ks.data(), 300);
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(data[i], orig[i] ^ ks[i]);
  // XorKeystream advances the state exactly as GenerateKeystream does, and the MAC registers stay
  // at the zero that keying leaves.
  EXPECT_TRUE(SameState(a, b));
  EXPECT_EQ(a.Mac1 | a.Mac2 | a.Mac3 | a.Mac4, 0);
}

// Data shorter than 256 bytes repeats through each sweep: a 16-byte salt must
// act exactly like the same salt written out twice at length 32.
TEST_F(QelmCipherTest, PassRepeatsShortDataThroughEachSweep) {
  Bytes doubled = TestSalt;
  doubled.insert(doubled.end(), TestSalt.begin(), TestSalt.end());
  TCipherState a{}, b{};
  KeySchedulePass(a, TestKey.data(), 64, KeyScheduleReset);
  KeySchedulePass(b, TestKey.data(), 64, KeyScheduleReset);
  KeySchedulePass(a, TestSalt.data(), 16, 1);
  KeySchedulePass(b, doubled.data(), 32, 1);
  EXPECT_TRUE(SameState(a, b));
  // N is 0 after a pass, whatever came before it.
  EXPECT_EQ(a.N, 0);

  // A reset pass forgets everything that came before it.
  TCipherState c = Keyed();
  uint8_t x[5] = {};
  EncryptWithMac(c, x, 5);
  // A reset pass after encrypting must equal a reset pass on a zeroed state.
  KeySchedulePass(c, TestKey.data(), 64, KeyScheduleReset);
  TCipherState d{};
  KeySchedulePass(d, TestKey.data(), 64, KeyScheduleReset);
  EXPECT_TRUE(SameState(c, d));
}

TEST_F(QelmCipherTest, PrivateStartTableGivesOtherKeystream) {
  TCipherState normal{}, priv{};
  KeySchedulePass(normal, TestKey.data(), 64, KeyScheduleReset);
  // The private table loaded, then a mode-1 pass, so the key alone differs from a normal reset
  // only in the starting table.
  std::memcpy(priv.Perm, PrivateStartTable.data(), 256);
  KeySchedulePass(priv, TestKey.data(), 64, 1);
  Bytes a(32), b(32);
  GenerateKeystream(normal, a.data(), 32);
  GenerateKeystream(priv, b.data(), 32);
  EXPECT_NE(a, b);
}

TEST_F(QelmCipherTest, RestoreReturnsExactlyTheSavedState) {
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  uint8_t x[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EncryptWithMac(x, 9);  // MAC fields and N not at their start values
  // Saves LiveState into the backup; the restore must bring it back exactly even after more
  // encryption and FinishMac.
  SaveCipherState();
  const TCipherState saved = LiveState;
  EncryptWithMac(x, 9);
  FinishMac();
  RestoreCipherState();
  EXPECT_TRUE(SameState(LiveState, saved));
}

// The backup state decrypts under the old key while LiveState holds another.
TEST_F(QelmCipherTest, BackupDecryptsBesideLiveState) {
  const Bytes plain = Pattern(500, 11, 2);
  Bytes data = plain;
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  EncryptWithMac(data.data(), 500);
  FinishMac();
  const std::string tag = Tag(LiveState);

  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  SaveCipherState();
  // Key and salt swap roles, so LiveState holds a different keying.
  KeyScheduleKeySaltKey(TestSalt.data(), TestKey.data(), 16, 64);
  const TCipherState newKey = LiveState;
  // Works only on BackupState; splitting at 200 must give the same bytes and tag as the single
  // encryption.
  DecryptWithMacBackup(data.data(), 200);
  DecryptWithMacBackup(data.data() + 200, 300);
  FinishMac(BackupState);
  EXPECT_EQ(data, plain);
  EXPECT_EQ(Tag(BackupState), tag);
  EXPECT_TRUE(SameState(LiveState, newKey));
}

TEST_F(QelmCipherTest, WipeZeroesBothStates) {
  KeyScheduleKeySaltKey(TestKey.data(), TestSalt.data(), 64, 16);
  SaveCipherState();
  // Both the live and backup states must end all zero.
  WipeCipherState();
  const TCipherState zero{};
  EXPECT_TRUE(SameState(LiveState, zero));
  EXPECT_TRUE(SameState(BackupState, zero));
}

}  // namespace
