#include "engine/Base64_Unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
  std::string out(Base64EncodeCapacity(bytes.size()), '\0');
  out.resize(Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), out.data(), bytes.size()));
  return out;
}

std::string Decode(const std::string& text) {
  std::string out(Base64DecodeCapacity(text.size()), '\0');
  out.resize(Base64Decode(text.data(), reinterpret_cast<uint8_t*>(out.data()), text.size()));
  return out;
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 37 + 11);
  return s;
}

TEST(Base64Test, EncodingPadsTheLastGroupAndBreaksLinesAfter52Characters) {
  const std::string line39 = Encode(Bytes(39)).substr(0, 52);
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"M", "TQ=="},
      {"Ma", "TWE="},
      {"Man", "TWFu"},
      {"\xff\xfe\xfd", "//79"},
      {Bytes(39), line39 + "\r\n"},  // a full last line keeps its line break
      {Bytes(40), line39 + "\r\n" + Encode(Bytes(40).substr(39))},
      {Bytes(78), line39 + "\r\n" + Encode(Bytes(78).substr(39))},
  };
  for (const Row& r : rows) EXPECT_EQ(Encode(r.in), r.out) << r.in.size() << " bytes";
  EXPECT_EQ(line39.size(), 52u);
  EXPECT_EQ(Encode(Bytes(40)).size(), 52u + 2 + 4);
  EXPECT_EQ(Encode(Bytes(78)).substr(54), Encode(Bytes(78).substr(39)));  // count restarts per line
}

TEST(Base64Test, DecodingRules) {
  struct Row {
    std::string text, bytes;
  };
  const std::vector<Row> rows = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWE", ""},                        // three characters or fewer: nothing
      {"TWFuTW", "ManM"},                 // six without pads: four bytes
      {"TWFuTWE", "ManMa"},
      {"TWFuT", "Man"},                   // a single leftover gives nothing
      {" T\tW\r\nF u\n", "Man"},          // blanks and breaks anywhere
      {"T!W\"F*u", "Man"},                // "!" to "*" are skipped too
      {"TW-u", "M`."},  // "-" is significant and worth 0
      {"TW.u", "M`."},
      {"TWAu", "M`."},
      {"T\xc3\xa4u", std::string("L\x00\x2e", 3)},  // bytes above 127 count as 0
      {"AB=C", std::string("\x00\x10", 2)},  // a pad before the last character drops a byte
      {"  ==", ""},                       // more pads than bytes: empty, not negative
      {"   =", ""},
      {"A===", std::string("\0", 1)},
  };
  for (const Row& r : rows) EXPECT_EQ(Decode(r.text), r.bytes) << '"' << r.text << '"';
}

TEST(Base64Test, RewrappedTextDecodesToTheSameBytes) {
  for (size_t n : {1u, 2u, 3u, 38u, 39u, 40u, 100u, 200u}) {
    const std::string src = Bytes(n), text = Encode(src);
    EXPECT_EQ(Decode(text), src) << n;
    std::string rewrapped;
    for (char c : text) {
      if (c == '\r' || c == '\n') continue;
      rewrapped += c;
      if (rewrapped.size() % 9 == 0) rewrapped += rewrapped.size() % 2 ? "\n" : " \t";
    }
    EXPECT_EQ(Decode(rewrapped), src) << n;
  }
}

}  // namespace
