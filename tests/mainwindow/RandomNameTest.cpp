/*
 * Checks MakeRandomName against the cipher key: names have the asked length, draw only from
 * RandomNameAlphabet, spread evenly over it, and come out the same whenever the same key is
 * scheduled again.
 */
#include "mainwindow/RandomName.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/QelmCipher.h"

namespace {

// Schedules a 16-byte key whose first byte is seed and whose other bytes are zero, so a given seed
// always leads to the same names.
void KeyWith(uint8_t seed) {
  const uint8_t key[16] = {seed};
  KeySchedulePass(key, sizeof key, KeyScheduleReset);
}

TEST(RandomName, LengthAndAlphabet) {
  KeyWith(1);
  EXPECT_EQ(MakeRandomName(0), "");
  for (size_t length : {1u, 7u, 255u}) {
    const std::string name = MakeRandomName(length);
    ASSERT_EQ(name.size(), length);
    for (char c : name) EXPECT_NE(std::strchr(RandomNameAlphabet, c), nullptr) << int(c);
  }
}

TEST(RandomName, EveryCharacterEquallyLikelyAndNameFollowsTheKey) {
  KeyWith(2);
  std::array<int, 256> seen{};
  const std::string many = MakeRandomName(58 * 400);
  for (unsigned char c : many) ++seen[c];
  for (size_t i = 0; i < RandomNameAlphabetSize; ++i) {
    // 400 expected; rejection of the last six values must not favour any.
    EXPECT_GT(seen[static_cast<unsigned char>(RandomNameAlphabet[i])], 300) << RandomNameAlphabet[i];
    EXPECT_LT(seen[static_cast<unsigned char>(RandomNameAlphabet[i])], 500) << RandomNameAlphabet[i];
  }
  // The same seed twice must give the same 32 characters; seed 4 must give others.
  KeyWith(3);
  const std::string a = MakeRandomName(32);
  KeyWith(3);
  EXPECT_EQ(MakeRandomName(32), a);
  KeyWith(4);
  EXPECT_NE(MakeRandomName(32), a);
  ResetCipherUnit();
}

}  // namespace
