// Little-endian integers inside byte buffers, as every file format stores them.
#pragma once

#include <cstdint>

template <class T>
inline void PutLE(uint8_t* p, T value) {
  for (unsigned i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <class T>
inline T GetLE(const uint8_t* p) {
  uint64_t v = 0;
  for (unsigned i = sizeof(T); i-- > 0;) v = (v << 8) | p[i];
  return static_cast<T>(v);
}
