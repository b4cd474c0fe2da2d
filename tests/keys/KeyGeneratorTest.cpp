/*
 * Tests the mouse-driven key generator and the key-setup functions it shares global state with:
 * key length per alphabet and size, randomness estimates, break-time wording, which mouse samples
 * count, and joining several keys into one. The tests read and write module globals such as
 * Generating, CurrentKeyText, KeySizeBytes and SampleCount directly. For that reason the fixture
 * resets the generator, key-setup and cipher units both before and after each test. Random bytes
 * come from the platform source unless a test installs FixedRandom through SetRandomRead, which
 * makes repeated generations with the same path and ticks comparable.
 */
#include "keys/KeyGenerator.h"

#include "engine/QelmCipher.h"
#include "keys/KeySetup.h"
#include "platform/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Random bytes of one value, or a failing source (-1).
int RandomFill = 0x11;
// Each call delivers the whole request in one go, so no short-read path is exercised. The third
// argument is ignored.
ssize_t FixedRandom(void* buffer, size_t count, unsigned) {
  if (RandomFill < 0) {
    errno = ENOSYS;
    return -1;
  }
  std::memset(buffer, RandomFill, count);
  return ssize_t(count);
}


class KeyGeneratorTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // RandomFill is restored here as well, so a test that leaves it at -1 cannot make the next
    // test's source fail.
    RandomFill = 0x11;
    ResetKeyGeneratorUnit();
    ResetKeySetupUnit();
    ResetCipherUnit();
  }
};

// Moves far and late enough to count every time.
std::string Generate(TKeyGenerator& g, int extraShortMoveAt = -1) {
  // Start's result is ignored: if it fails, Generating is already false, the loop never runs and
  // an empty text is returned. Each move advances the tick by 61 ms, one more than the 60 ms the
  // counting rule needs. The optional extra move at (3,3) is placed one millisecond after the tick
  // of the regular move that follows it.
  g.Start();
  uint32_t tick = 1000;
  for (int i = 0; Generating; ++i) {
    tick += 61;
    if (i == extraShortMoveAt) g.Sample(3, 3, tick + 1);
    g.Sample((i * 37) % 256, (i * 91) % 256, tick);
  }
  return std::string(CurrentKeyText.View());
}

// The digit-only row gives the longest keys and the all-classes row the shortest. The
// lowercase-only and uppercase-only rows give identical lengths.
TEST_F(KeyGeneratorTest, KeyLengthTable) {
  struct Row {
    bool d, l, u;
    std::vector<int> lengths;  // for 2, 5, 16, 32, 64 bytes
  };
  const std::vector<Row> rows = {
      {true, false, false, {5, 13, 39, 78, 155}},  {false, true, false, {4, 9, 29, 57, 114}},
      {false, false, true, {4, 9, 29, 57, 114}},   {true, true, false, {4, 8, 26, 51, 102}},
      {true, false, true, {4, 8, 26, 51, 102}},    {false, true, true, {3, 8, 24, 47, 93}},
      {true, true, true, {3, 7, 23, 45, 89}},
  };
  const int sizes[] = {2, 5, 16, 32, 64};
  for (const Row& row : rows) {
    SetKeyAlphabet(row.d, row.l, row.u);
    for (int i = 0; i < 5; ++i) {
      KeySizeBytes = uint8_t(sizes[i]);
      // GeneratedKeyLength leaves its result in KeyTextLength rather than returning it.
      GeneratedKeyLength();
      EXPECT_EQ(KeyTextLength, row.lengths[i]) << row.d << row.l << row.u << " " << sizes[i];
    }
  }
  SetKeyAlphabet(false, true, true);
  // Without digits the alphabet is FullKeyAlphabet minus its first ten characters. SetKeyAlphabet
  // also sets RejectLimit.
  EXPECT_EQ(std::string(KeyAlphabet), std::string(FullKeyAlphabet.substr(10)));
  EXPECT_EQ(RejectLimit, 230);
  // With no class chosen, SetKeyAlphabet itself sets KeyTextLength to 0, without another call to
  // GeneratedKeyLength.
  SetKeyAlphabet(false, false, false);
  EXPECT_EQ(KeyTextLength, 0);
}

// Empty and all-space strings score zero, and mixing classes raises the score. For example, eight
// lowercase letters give 36, while a capital plus eight lowercase letters and a digit give 52.
TEST_F(KeyGeneratorTest, RandomnessBitsTable) {
  const std::vector<std::pair<std::string, int>> rows = {
      {"", 0},           {"abc", 13},        {"a", 4},         {"abcdefgh", 36}, {"Abcdefgh1", 52},
      {"12345678", 26},  {"a b", 9},         {"   ", 0},        {"ab$", 16},
  };
  for (const auto& [text, bits] : rows) EXPECT_EQ(KeyRandomnessBits(text), bits) << "'" << text << "'";
  // Multi-byte characters count by bytes, as other characters.
  EXPECT_EQ(KeyRandomnessBits("\xc3\xa9"), KeyRandomnessBits("$%"));
}

// Halves round to even (2.5 gives 2, 3.5 gives 4), and rounding happens before the unit changes,
// so 59.5 s stays in seconds. Years are 3.1536e7 s each and round at 1.5 (4.7304e7 s). From 1000
// years on, powers of ten are written. Only "year" drops the plural s at 1.
TEST_F(KeyGeneratorTest, BreakTimeTable) {
  const std::vector<std::pair<double, std::string>> words = {
      {0.999, "under 1 second"},     {1, "about 1 seconds"},         {2.5, "about 2 seconds"},
      {3.5, "about 4 seconds"},      {59.5, "about 60 seconds"},     {60, "about 1 minutes"},
      {150, "about 2 minutes"},      {3600, "about 1 hours"},        {86400, "about 1 days"},
      {3.1536e7, "about 1 year"},    {4.7303e7, "about 1 year"},     {4.7304e7, "about 2 years"},
      {3.1535e10, "about 1000 years"}, {3.1536e10, "about 10^3 years"},
  };
  for (const auto& [seconds, text] : words) EXPECT_EQ(BreakTimeWords(seconds), text) << seconds;

  const std::vector<std::tuple<int, std::string, std::string>> bits = {
      {40, "under 1 second", "about 5 seconds"},       {64, "under 1 second", "about 3 years"},
      {80, "about 10 minutes", "about 10^5 years"},     {128, "about 10^10 years", "about 10^20 years"},
      {256, "about 10^48 years", "about 10^58 years"},
  };
  // ShowBreakTime returns a fixed array of lines. Index 1 names the size, 5 and 9 hold the two
  // estimates, and 8 is the heading of the second.
  for (const auto& [b, fast, slow] : bits) {
    const TBreakTimeLines lines = ShowBreakTime(b);
    EXPECT_EQ(lines[1], "of size " + std::to_string(b) + " bits");
    EXPECT_EQ(lines[5], fast);
    EXPECT_EQ(lines[9], slow);
    EXPECT_EQ(lines[8], "10 processors 10 GHz:");
  }
}

// A sample counts when it is at least 8 pixels away, by the sum of the x and y distances, and at
// least 60 ms after the last counted sample. Both distances are measured from that counted sample.
// Row four shows this: (16,0) is only 4+3 = 7 pixels from (12,3), but 8 pixels from the last
// counted (8,0).
TEST_F(KeyGeneratorTest, CountingRule) {
  struct Row {
    int x, y;
    uint32_t tick;
    bool counted;
  };
  // Starting from the zero position and tick of a fresh generation.
  const std::vector<Row> rows = {
      {8, 0, 60, true},     // 8 pixels, 60 ms
      {12, 3, 200, false},  // 7 pixels
      {16, 0, 119, false},  // 8 pixels, 59 ms (from the last counted sample)
      {16, 0, 121, true},
      {0, 0, 50, true},     // the clock ran back by more than 59 ms
      {-4, -4, 200, true},  // negative positions count by distance
  };
  TKeyGenerator g;
  g.Start();
  int counted = 0;
  for (const Row& row : rows) {
    const std::string before(CurrentKeyText.View());
    const TKeyGenerator::TSample s = g.Sample(row.x, row.y, row.tick);
    EXPECT_EQ(s.Counted, row.counted) << row.x << "," << row.y << "@" << row.tick;
    EXPECT_NE(std::string(CurrentKeyText.View()), before);  // every move changes the key
    counted += row.counted;
    EXPECT_EQ(SampleCount, counted);
    // TimeStamp is the low byte of the tick, whether or not the sample counts.
    EXPECT_EQ(s.TimeStamp, uint8_t(row.tick));
  }
  // A tick that wrapped around is a short step, not a huge one.
  g.Start();
  ASSERT_TRUE(g.Sample(10, 10, 0xFFFFFF00u).Counted);
  ASSERT_TRUE(g.Sample(30, 30, 0xFFFFFFF0u).Counted);
  // Ticks are compared modulo 2^32. 0x10 is only 0x20 = 32 ms after 0xFFFFFFF0, so it fails the
  // time test. 0x50 is 0x60 = 96 ms after it and counts.
  EXPECT_FALSE(g.Sample(50, 50, 0x10).Counted);
  EXPECT_TRUE(g.Sample(50, 50, 0x50).Counted);
  EXPECT_EQ(g.Sample(50, 50, 0x50).CursorStamp, 0);  // not counted
  // A counted sample's CursorStamp is x*y truncated to a byte, here 143.
  EXPECT_EQ(g.Sample(13, 11, 0x100).CursorStamp, uint8_t(13 * 11));
}

TEST_F(KeyGeneratorTest, GenerationEndsAfterEnoughSamplesWithAReproducibleKey) {
  uint32_t now = 5000;
  // The injected clock advances 100 ms per read, and each move goes 10 pixels further right, so
  // every sample counts and the 128th ends generation.
  TKeyGenerator g([&] { return now += 100; });
  g.Start();
  int moves = 0;
  while (Generating) {
    ++moves;
    // Sample with no tick reads the clock given to the constructor.
    const TKeyGenerator::TSample s = g.Sample(moves * 10, 0);
    EXPECT_EQ(s.Finished, moves == 128);
  }
  EXPECT_EQ(moves, 128);
  const std::string key(CurrentKeyText.View());
  // 45 characters matches the KeyLengthTable entry for 32 bytes with all classes.
  ASSERT_EQ(key.size(), 45u);
  EXPECT_NE(key.find_first_of("0123456789"), std::string::npos);
  EXPECT_NE(key.find_first_of("abcdefghjkmnpqrstuvwxyz"), std::string::npos);
  EXPECT_NE(key.find_first_of("ABCDEFGHJKMNPQRSTUVWXYZ"), std::string::npos);
  EXPECT_EQ(key.find_first_of("iIlLoO"), std::string::npos);
  // Finishing a generation clears SampleCount.
  EXPECT_EQ(SampleCount, 0);

  // h has the default clock, but Generate passes every tick explicitly.
  TKeyGenerator h;
  SetRandomRead(FixedRandom);  // the same random bytes each time
  const std::string a = Generate(h), b = Generate(h), c = Generate(h, 5);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);  // a move that does not count still changes the key

  SetKeyAlphabet(true, false, false);
  KeySizeBytes = 64;
  const std::string longest = Generate(h);
  // 64 digit-only bytes give 155 characters, matching the KeyLengthTable row.
  EXPECT_EQ(longest.size(), 155u);
  EXPECT_EQ(longest.find_first_not_of("0123456789"), std::string::npos);
}

// The start table is public: a repeated mouse path alone must not repeat the
// key. The random bytes change the key, not the counts or the key's form.
TEST_F(KeyGeneratorTest, SameMousePathGivesAnotherKeyEachTime) {
  TKeyGenerator g;
  // With the platform source the same path gives different keys, yet the length depends only on
  // size and alphabet.
  const std::string first = Generate(g), second = Generate(g);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), second.size());

  SetRandomRead(FixedRandom);
  std::vector<std::string> keys;
  for (int fill : {0x11, 0x11, 0x12}) {
    RandomFill = fill;
    keys.push_back(Generate(g));
  }
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_NE(keys[0], keys[2]);

  RandomFill = -1;
  // The failure happens in Start, before any sample, and leaves no generation running and no key
  // text.
  EXPECT_FALSE(g.Start());
  EXPECT_FALSE(Generating);
  EXPECT_TRUE(CurrentKeyText.Empty());
  RandomFill = 0x11;
}

// The raw keystream bytes and the mouse sample do not stay behind in the work
// buffer once the key text is made.
TEST_F(KeyGeneratorTest, WorkBufferHoldsNothingAfterSamplingAndJoining) {
  // The whole of KeyWorkBuffer is checked after one sample, after a full generation, and after
  // JoinKeys.
  const auto empty = [] { return std::all_of(KeyWorkBuffer, KeyWorkBuffer + sizeof KeyWorkBuffer, [](uint8_t b) { return b == 0; }); };
  TKeyGenerator g;
  ASSERT_TRUE(g.Start());
  g.Sample(40, 80, 1000);
  EXPECT_FALSE(CurrentKeyText.Empty());
  EXPECT_TRUE(empty());
  Generate(g);
  EXPECT_TRUE(empty());
  TJoinedKey joined;
  ASSERT_EQ(JoinKeys(joined), TJoinStep::Done);
  EXPECT_TRUE(empty());
}

TEST_F(KeyGeneratorTest, JoinedKeyIsIndependentOfOrder) {
  // Each key but the last is stored in a slot by GeneratorNextKey, and the last stays in
  // CurrentKeyText. JoinKeys then replaces that text with the joined key, resets KeyNumber to 1
  // and empties the slots.
  auto join = [](const std::vector<std::string>& keys, TJoinedKey& joined) {
    ResetKeySetupUnit();
    JoinedKeySize = 1;
    KeyNumber = 1;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_TRUE(CurrentKeyText.Assign(keys[i]));
      if (i + 1 < keys.size()) {
        EXPECT_EQ(GeneratorNextKey(), TJoinStep::Done);
      }
    }
    EXPECT_EQ(JoinKeys(joined), TJoinStep::Done);
    EXPECT_EQ(KeyNumber, 1);
    EXPECT_TRUE(KeySlots.empty());
    return std::string(CurrentKeyText.View());
  };
  const std::string generated = "2bXk9ZmQ4rT7vW3nP8sJ5hF6gD2cB9aY4eR7tU3wK8qM5";  // 45 characters
  ASSERT_EQ(KeyRandomnessBits(generated), 261);
  TJoinedKey j1, j2;
  const std::string ab = join({"first key", generated, "x"}, j1);
  const std::string ba = join({"x", generated, "first key"}, j2);
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(j1.Count, 3);
  // 33 equals the generated key's 261 bits / 8 + 1 in integer arithmetic, the same formula the
  // TooLong test expects of JoinedKeySize.
  EXPECT_EQ(j1.SizeBytes, 33);
  EXPECT_EQ(j1.Length, int32_t(ab.size()));
  EXPECT_EQ(KeySizeBytes, 32);  // restored
  EXPECT_NE(ab, join({"first key", generated}, j1));

  // Short keys still give at least three characters.
  EXPECT_EQ(join({"a", "b"}, j1).size(), 3u);

  // A repeated key is refused.
  ResetKeySetupUnit();
  ASSERT_TRUE(CurrentKeyText.Assign("same"));
  ASSERT_EQ(GeneratorNextKey(), TJoinStep::Done);
  ASSERT_TRUE(CurrentKeyText.Assign("same"));
  // The last key equals the stored slot, so JoinKeys reports Repeat instead of joining.
  EXPECT_EQ(JoinKeys(j1), TJoinStep::Repeat);
}

// 90 characters mixing four classes are joined with "one" while only digits are allowed. The
// digit-only result would not fit MaxKeyTextLength, so JoinKeys returns TooLong and leaves the key
// text, KeyNumber, the slot and JoinedKeySize as GeneratorNextKey left them.
TEST_F(KeyGeneratorTest, JoinThatWouldNotFitIsRefusedUnchanged) {
  std::string mixed;
  for (int i = 0; i < 90; ++i) mixed += "aZ9$"[i % 4];
  SetKeyAlphabet(true, false, false);
  ASSERT_TRUE(CurrentKeyText.Assign("one"));
  ASSERT_EQ(GeneratorNextKey(), TJoinStep::Done);
  ASSERT_TRUE(CurrentKeyText.Assign(mixed));
  TJoinedKey joined;
  EXPECT_EQ(JoinKeys(joined), TJoinStep::TooLong);
  EXPECT_EQ(CurrentKeyText.View(), mixed);
  EXPECT_EQ(KeyNumber, 2);
  EXPECT_EQ(KeySlots.size(), 1u);
  EXPECT_EQ(JoinedKeySize, KeyRandomnessBits("one") / 8 + 1);
  // With all classes it fits.
  SetKeyAlphabet(true, true, true);
  // Per KeyLengthTable, the all-classes alphabet needs far fewer characters for the same size, so
  // the same inputs now fit.
  EXPECT_EQ(JoinKeys(joined), TJoinStep::Done);
  EXPECT_LE(CurrentKeyText.Length(), MaxKeyTextLength);
}

}  // namespace
