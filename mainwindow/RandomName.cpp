#include "mainwindow/RandomName.h"

#include <cstdint>

#include "engine/QelmCipher.h"

std::string MakeRandomName(size_t length) {
  std::string name(length, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(name.data());
  GenerateKeystream(bytes, static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) {
    // Rejecting the six values past the alphabet keeps every character
    // equally likely.
    while ((bytes[i] & 63) >= RandomNameAlphabetSize) GenerateKeystream(bytes + i, 1);
    bytes[i] = static_cast<uint8_t>(RandomNameAlphabet[bytes[i] & 63]);
  }
  return name;
}
