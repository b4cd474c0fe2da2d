/*
 * Encodes each three bytes as four alphabet digits and breaks lines after every 52 characters.
 * Decoding walks the significant characters through a reverse table built at compile time, making
 * one byte from each pair of neighbouring digits within a group of four, then drops the bytes that
 * trailing pads produced.
 */
#include "engine/Base64_Unit.h"

#include <array>
#include <cmath>

namespace {

// Characters outside the alphabet, and the pad, decode as 0.
constexpr std::array<uint8_t, 256> MakeReverse() {
  std::array<uint8_t, 256> t{};
  for (uint8_t i = 0; i < 64; ++i) t[uint8_t(Base64Alphabet[i])] = i;
  return t;
}
constexpr std::array<uint8_t, 256> Reverse = MakeReverse();

// Codes below "+" (control characters, blanks, "!" to "*") carry no data.
constexpr uint8_t FirstSignificant = '+';
constexpr char Pad = '=';

}  // namespace

size_t Base64EncodeCapacity(size_t SourceLength) {
  // Digits are 4/3 of the input, stretched by 54/52 for the CR LF after each 52, plus 9 of slack:
  // 39 bytes give lround(63.0) = 63 for the 54 characters actually written.
  return size_t(std::lround(double(SourceLength) * 4 / 3 * 54 / 52 + 9));
}

size_t Base64DecodeCapacity(size_t TextLength) {
  return size_t(std::lround(double(TextLength) * 3 / 4 + 9));
}

size_t Base64Encode(const uint8_t* Source, char* Out, size_t Length) {
  size_t out = 0, onLine = 0, i = 0;
  // i only grows by 3 while at least 3 bytes remain, so the unsigned difference never wraps.
  for (; Length - i >= 3; i += 3) {
    const uint8_t a = Source[i], b = Source[i + 1], c = Source[i + 2];
    Out[out++] = Base64Alphabet[a >> 2];
    Out[out++] = Base64Alphabet[((a << 4) & 63) | (b >> 4)];
    Out[out++] = Base64Alphabet[((b << 2) & 63) | (c >> 6)];
    Out[out++] = Base64Alphabet[c & 63];
    onLine += 4;
    // 52 is a multiple of 4, so the count lands on it exactly; a final partial group never gets a
    // line break, while text ending on a full line gets a trailing CR LF.
    if (onLine == Base64LineLength) {
      Out[out++] = '\r';
      Out[out++] = '\n';
      onLine = 0;
    }
  }
  if (Length - i == 1) {
    const uint8_t a = Source[i];
    Out[out++] = Base64Alphabet[a >> 2];
    Out[out++] = Base64Alphabet[(a & 3) << 4];
    Out[out++] = Pad;
    Out[out++] = Pad;
  } else if (Length - i == 2) {
    const uint8_t a = Source[i], b = Source[i + 1];
    Out[out++] = Base64Alphabet[a >> 2];
    Out[out++] = Base64Alphabet[((a << 4) & 63) | (b >> 4)];
    Out[out++] = Base64Alphabet[(b & 15) << 2];
    Out[out++] = Pad;
  }
  return out;
}

size_t Base64Decode(const char* Text, uint8_t* Out, size_t Length) {
  // Text of three characters or fewer decodes to nothing.
  if (Length <= 3) return 0;
  size_t out = 0;
  int inGroup = 0;
  uint8_t previous = 0;
  char last = 0, beforeLast = 0;
  for (size_t i = 0; i < Length; ++i) {
    const uint8_t ch = uint8_t(Text[i]);
    if (ch < FirstSignificant) continue;
    const uint8_t v = Reverse[ch];
    // The first digit of a group gives no byte; each later one joins the previous digit's low bits
    // with its own high bits. Digits 19, 22, 5, 46 give 77, then (352 + 1) truncated to 97, then
    // (320 + 46) truncated to 110.
    switch (inGroup) {
      case 1: Out[out++] = uint8_t((previous << 2) + (v >> 4)); break;
      case 2: Out[out++] = uint8_t((previous << 4) + (v >> 2)); break;
      case 3: Out[out++] = uint8_t((previous << 6) + v); break;
      default: break;
    }
    inGroup = (inGroup + 1) & 3;
    previous = v;
    beforeLast = last;
    last = char(ch);
  }
  // Pad characters decoded as zero bits; drop the bytes they made. Short or
  // damaged text can hold more pads than bytes: never go below nothing.
  if (last == Pad && out > 0) --out;
  if (beforeLast == Pad && out > 0) --out;
  return out;
}
