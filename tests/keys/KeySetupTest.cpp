/*
 * Tests the key-setup layer: how each key text is cut into padded 64-byte chunks and scheduled
 * from a start table, and how per-key keystream contributions combine into WorkKey. It also covers
 * private mode, the empty-key fallback, repeat detection, end-of-entry cleanup and initialization
 * vectors. The helpers rebuild the expected WorkKey with the cipher's own KeySchedulePass and
 * GenerateKeystream, so the unit is compared against a separate recomputation. EnterKeys follows
 * the call order the windows use. A scripted random source checks the retry and failure handling
 * of MakeInitVector and MakeEncryptionVector.
 */
#include "keys/KeySetup.h"

#include "dialogs/ScriptedInterface.h"
#include "engine/QelmCipher.h"
#include "platform/SystemRandom.h"

#include <gtest/gtest.h>

#include <set>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Pads the key bytes to 64 with the leading bytes of BuiltInKey, so "abc" is followed by 61
// built-in bytes. keyPart must not exceed 64 bytes.
Bytes Chunk(const std::string& keyPart) {
  Bytes b(keyPart.begin(), keyPart.end());
  b.insert(b.end(), BuiltInKey.begin(), BuiltInKey.begin() + (64 - keyPart.size()));
  return b;
}

// The 64 keystream bytes one key contributes, built from its chunks as the
// test writes them out.
Bytes Contribution(const std::array<uint8_t, 256>& start, const std::vector<Bytes>& chunks) {
  // The state is zero apart from Perm, and each chunk gets one schedule pass before 64 keystream
  // bytes are taken.
  TCipherState st{};
  std::memcpy(st.Perm, start.data(), 256);
  for (const Bytes& c : chunks) KeySchedulePass(st, c.data(), 64, 1);
  Bytes out(64);
  GenerateKeystream(st, out.data(), 64);
  return out;
}

// b must be at least as long as a.
Bytes Xor(Bytes a, const Bytes& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

Bytes Work() { return Bytes(WorkKey, WorkKey + 64); }

// Runs one key entry over the given keys the way the key windows do.
void EnterKeys(const std::vector<std::string>& keys) {
  // BeginKeyEntry runs once, then each key gets its 1-based KeyNumber, is accumulated, and is
  // wiped before the next.
  BeginKeyEntry();
  for (size_t i = 0; i < keys.size(); ++i) {
    KeyNumber = int32_t(i + 1);
    ASSERT_TRUE(CurrentKeyText.Assign(keys[i]));
    AccumulateKey();
    CurrentKeyText.Wipe();
  }
}

class KeySetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetKeySetupUnit();
    ResetCipherUnit();
  }
  void TearDown() override {
    ResetKeySetupUnit();
    ResetCipherUnit();
  }
};

TEST_F(KeySetupTest, KeysAreCutIntoChunksOfAtMost63Bytes) {
  const std::string k63(63, 'a'), k64 = std::string(63, 'b') + "c", k155(155, 'z');
  struct Row {
    std::string key;
    std::vector<Bytes> chunks;
  };
  const std::vector<Row> rows = {
      {"abc", {Chunk("abc")}},
      {k63, {Chunk(k63)}},
      {k64, {Chunk(std::string(63, 'b')), Chunk("c")}},
      {k155, {Chunk(std::string(63, 'z')), Chunk(std::string(63, 'z')), Chunk(std::string(29, 'z'))}},
      {"\xc3\xa4\xc3\xb6", {Chunk("\xc3\xa4\xc3\xb6")}},  // UTF-8 bytes, not characters
  };
  for (const Row& r : rows) {
    EnterKeys({r.key});
    // 155 bytes split 63 + 63 + 29, and 64 split 63 + 1, so a chunk holds at most 63 key bytes
    // plus padding.
    EXPECT_EQ(Work(), Contribution(NormalStartTable, r.chunks)) << r.key.size();
    // However many chunks a key has, it leaves one slot.
    ASSERT_EQ(KeySlots.size(), 1u);
  }
  // 155 bytes is the longest text Assign accepts.
  EXPECT_FALSE(CurrentKeyText.Assign(std::string(156, 'x')));
}

TEST_F(KeySetupTest, KeysCombineByXorInAnyOrder) {
  const Bytes a = Contribution(NormalStartTable, {Chunk("alpha")});
  const Bytes b = Contribution(NormalStartTable, {Chunk("beta")});
  const Bytes c = Contribution(NormalStartTable, {Chunk("gamma")});
  EnterKeys({"alpha", "beta", "gamma"});
  const Bytes abc = Work();
  EXPECT_EQ(abc, Xor(Xor(a, b), c));
  EnterKeys({"gamma", "alpha", "beta"});
  EXPECT_EQ(Work(), abc);
  EnterKeys({"alpha", "alpha"});
  // XOR makes the order irrelevant and lets a repeated key cancel itself.
  EXPECT_EQ(Work(), Bytes(64, 0));
}

TEST_F(KeySetupTest, PrivateModeOnlyForKeyOne) {
  int shown = 0;
  SetPrivateModeHook([&] { ++shown; });
  const Bytes privDot = Contribution(PrivateStartTable, {Chunk(".")});
  const Bytes dot = Contribution(NormalStartTable, {Chunk(".")});
  const Bytes x = Contribution(NormalStartTable, {Chunk("x")});
  ASSERT_NE(privDot, dot);

  // Only "." as key 1 uses PrivateStartTable and calls the hook. As key 2 it is ordinary, and ".."
  // never switches.
  EnterKeys({".", "x"});
  EXPECT_EQ(Work(), Xor(privDot, x));
  EXPECT_EQ(shown, 1);
  EnterKeys({"x", "."});
  EXPECT_EQ(Work(), Xor(x, dot));
  EXPECT_EQ(shown, 1);
  EnterKeys({".."});
  EXPECT_EQ(shown, 1);
}

TEST_F(KeySetupTest, EmptyKeyReplacesWorkKeyWithBuiltInKeystream) {
  TCipherState st{};
  // The expected built-in keystream comes from a reset pass over BuiltInKey.
  KeySchedulePass(st, BuiltInKey.data(), 64, KeyScheduleReset);
  Bytes builtIn(64);
  GenerateKeystream(st, builtIn.data(), 64);

  for (const auto& before : std::vector<std::vector<std::string>>{{}, {"abc"}, {"."}, {"abc", "def"}}) {
    auto keys = before;
    keys.push_back("");
    // An empty last key discards whatever earlier keys contributed and adds no slot.
    EnterKeys(keys);
    EXPECT_EQ(Work(), builtIn);
    EXPECT_EQ(KeySlots.size(), before.size());
  }
}

TEST_F(KeySetupTest, KeysRepeatComparesOnlyTheLastKey) {
  struct Row {
    std::vector<std::string> keys;
    bool repeat;
  };
  const std::vector<Row> rows = {
      {{"a"}, false},
      {{"a", "b"}, false},
      {{"a", "a"}, true},
      {{"a", "b", "a"}, true},
      {{"a", "a", "b"}, false},
      {{".", "."}, false},  // private "." and ordinary "." differ
      {{"a", ""}, false},   // the empty key has no slot
      {{"a", "", "a"}, true},
  };
  for (const Row& r : rows) {
    EnterKeys(r.keys);
    // Only the last slot is compared with the earlier ones, so ("a","a","b") is not a repeat. An
    // empty key in between has no slot and is skipped.
    EXPECT_EQ(KeysRepeat(), r.repeat) << r.keys.size() << " keys, last '" << r.keys.back() << "'";
  }
}

TEST_F(KeySetupTest, ClearKeyListEmptiesTheSlots) {
  ClearKeyList();
  EXPECT_TRUE(KeySlots.empty());
  EnterKeys({"a", "b"});
  ASSERT_EQ(KeySlots.size(), 2u);
  // Each slot is the start of a permutation right after the key's schedule.
  TCipherState st{};
  const Bytes c = Chunk("a");
  std::memcpy(st.Perm, NormalStartTable.data(), 256);
  KeySchedulePass(st, c.data(), 64, 1);
  // The slot holds the first 64 bytes of Perm after the key's schedule.
  EXPECT_EQ(0, std::memcmp(KeySlots[0].data(), st.Perm, 64));
  ClearKeyList();
  EXPECT_TRUE(KeySlots.empty());
}

TEST_F(KeySetupTest, EndKeyEntryKeepsWorkKeyOnlyWhenAccepted) {
  for (bool accepted : {true, false}) {
    EnterKeys({"secret"});
    const Bytes key = Work();
    // Both outcomes clear the slots and key text, restore LiveState's table, and zero the first
    // 160 bytes of KeyWorkBuffer. Only acceptance keeps WorkKey.
    EndKeyEntry(accepted);
    EXPECT_EQ(Work(), accepted ? key : Bytes(64, 0));
    EXPECT_TRUE(KeySlots.empty());
    EXPECT_TRUE(CurrentKeyText.Empty());
    EXPECT_EQ(0, std::memcmp(LiveState.Perm, NormalStartTable.data(), 256));
    EXPECT_EQ(Bytes(KeyWorkBuffer, KeyWorkBuffer + 160), Bytes(160, 0));
  }
}

TClockReading FakeReading{0x11223344, 2024, 5, 6, 7, 8, 9, 0x0123};
TClockReading FakeClock() { return FakeReading; }

TEST_F(KeySetupTest, InitVectorComesFromTickAndLocalTime) {
  SetInitVectorClock(FakeClock);
  // tick low three bytes, ms, s, min, h, day, month, year, tick
  const Bytes seed = {0x44, 0x33, 0x22, 0x23, 0x01, 9, 8, 7, 6, 5, 0xE8, 0x07, 0x44, 0x33, 0x22, 0x11};
  TCipherState st{};
  KeySchedulePass(st, seed.data(), 16, KeyScheduleReset);
  Bytes iv(16);
  GenerateKeystream(st, iv.data(), 16);
  // The expected vector is 16 keystream bytes from a reset pass over the seed, after which the
  // state is keyed with the vector itself.
  KeySchedulePass(st, iv.data(), 16, 1);

  MakeInitVector();
  EXPECT_EQ(Bytes(IvBuffer, IvBuffer + 16), iv);
  EXPECT_EQ(0, std::memcmp(&LiveState, &st, sizeof st));  // left keyed for wiping data

  MakeInitVector();
  EXPECT_EQ(Bytes(IvBuffer, IvBuffer + 16), iv);  // same millisecond, same vector
  FakeReading.Millisecond++;
  MakeInitVector();
  EXPECT_NE(Bytes(IvBuffer, IvBuffer + 16), iv);
  FakeReading.Millisecond--;
  FakeReading.Tick++;
  MakeInitVector();
  EXPECT_NE(Bytes(IvBuffer, IvBuffer + 16), iv);
}

TEST_F(KeySetupTest, VectorsMadeBackToBackNeverRepeat) {
  // Same key, same millisecond: a repeated vector would repeat the keystream.
  std::set<Bytes> seen;
  for (int i = 0; i < 64; ++i) {
    // These calls use the real clock, and all 64 vectors must differ.
    MakeInitVector();
    EXPECT_TRUE(seen.insert(Bytes(IvBuffer, IvBuffer + 16)).second) << i;
  }
}

TEST_F(KeySetupTest, RealClockReadsLocalCalendarValues) {
  const TClockReading r = ReadClock();
  EXPECT_GE(r.Year, 2000);
  EXPECT_TRUE(r.Month >= 1 && r.Month <= 12 && r.Day >= 1 && r.Day <= 31);
  // Second < 61 allows for a leap second.
  EXPECT_TRUE(r.Hour < 24 && r.Minute < 60 && r.Second < 61 && r.Millisecond < 1000);
}

// A scripted random source: each call takes the next step, a byte count to
// deliver (of 0xA5) or a negative errno to fail with.
std::deque<int> RandomSteps;
int RandomCalls = 0;
// The delivered count is the smaller of the request and the step. A step of 0 returns 0 bytes, and
// an empty queue fails with ENOSYS.
ssize_t ScriptedRandom(void* buffer, size_t count, unsigned) {
  ++RandomCalls;
  if (RandomSteps.empty()) {
    errno = ENOSYS;
    return -1;
  }
  const int step = RandomSteps.front();
  RandomSteps.pop_front();
  if (step < 0) {
    errno = -step;
    return -1;
  }
  const size_t n = std::min(count, size_t(step));
  std::memset(buffer, 0xA5, n);
  return ssize_t(n);
}

TEST_F(KeySetupTest, RandomSourceFailureIsReportedAndStopsEncryption) {
  struct Row {
    const char* name;
    std::deque<int> steps;
    bool made;
  };
  const std::vector<Row> rows = {
      {"whole at once", {16}, true},
      {"interrupted, then whole", {-EINTR, -EINTR, 16}, true},
      {"short reads", {5, 5, 6}, true},
      {"no source", {-ENOSYS}, false},
      {"interrupted, then failing", {-EINTR, -EPERM}, false},
      {"nothing delivered", {0}, false},
  };
  SetRandomRead(ScriptedRandom);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RandomSteps = row.steps;
    RandomCalls = 0;
    EXPECT_EQ(MakeInitVector(), row.made);
    EXPECT_EQ(InitVectorFailed, !row.made);
    // The call count shows the retry rule: retry after EINTR and after short reads until 16 bytes
    // arrive (5+5+6), and stop at the first other error or a zero-byte read.
    EXPECT_EQ(RandomCalls, int(row.steps.size()));

    TScriptedInterface ui;
    RandomSteps = row.steps;
    // WorkKey is filled with 0x5C so the checks can tell apart success, which leaves it untouched,
    // and failure, which zeroes it and shows the message.
    std::memset(WorkKey, 0x5C, sizeof WorkKey);
    EXPECT_EQ(MakeEncryptionVector(), row.made);
    EXPECT_EQ(Work(), row.made ? Bytes(64, 0x5C) : Bytes(64, 0));
    EXPECT_EQ(ui.MessageTexts(), row.made ? std::vector<std::string>{}
                                          : std::vector<std::string>{InitVectorFailedMessage});
  }
}

}  // namespace
