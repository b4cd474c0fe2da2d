// Throughput of the cipher with its MAC, the pace of every archive, file and
// book operation. Figures are decimal megabytes (10^6 bytes) per second.
#include "engine/Qelm_Unit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// 256 MiB is 64 calls of CallSize, so every call in the timing loop is full size.
constexpr size_t BufferSize = size_t(256) << 20;
constexpr size_t CallSize = size_t(4) << 20;  // the block size callers use
constexpr int Rounds = 3;

using Clock = std::chrono::steady_clock;

// Each round restores data from reset and runs the key schedule again, so every round ciphers the
// same input from the same starting state. The fastest of Rounds runs is kept, and FinishMac
// counts inside the timing.
template <class Op>
double BestMBps(std::vector<uint8_t>& data, const uint8_t* key, const uint8_t* salt, Op op,
                const std::vector<uint8_t>& reset) {
  double best = 0;
  for (int r = 0; r < Rounds; ++r) {
    std::memcpy(data.data(), reset.data(), data.size());
    KeyScheduleKeySaltKey(key, salt, 64, 16);
    const auto start = Clock::now();
    for (size_t at = 0; at < data.size(); at += CallSize)
      op(data.data() + at, uint32_t(std::min(CallSize, data.size() - at)));
    FinishMac();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, double(data.size()) / seconds / 1e6);
  }
  return best;
}

}  // namespace

int main() {
  uint8_t key[64], salt[16];
  for (int i = 0; i < 64; ++i) key[i] = uint8_t(i * 7 + 1);
  for (int i = 0; i < 16; ++i) salt[i] = uint8_t(i * 13 + 5);

  std::vector<uint8_t> plain(BufferSize);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 2654435761u >> 24);

  std::vector<uint8_t> data(BufferSize);
  const double enc = BestMBps(data, key, salt, [](uint8_t* b, uint32_t n) { EncryptWithMac(b, n); }, plain);
  // LiveState.MacAcc after the last encryption round is kept as the tag, and that round's output
  // becomes the input of every decryption round.
  uint8_t tag[MacTagLength];
  std::memcpy(tag, LiveState.MacAcc, sizeof tag);
  const std::vector<uint8_t> cipher = data;

  const double dec = BestMBps(data, key, salt, [](uint8_t* b, uint32_t n) { DecryptWithMac(b, n); }, cipher);
  // The round trip holds only when decryption gives back plain and leaves the same MAC accumulator
  // that encryption left.
  const bool ok = data == plain && std::memcmp(tag, LiveState.MacAcc, sizeof tag) == 0;

  std::printf("EncryptWithMac MB/s: %.0f\n", enc);
  std::printf("DecryptWithMac MB/s: %.0f\n", dec);
  // Wiped before either exit.
  WipeCipherState();
  if (!ok) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  return 0;
}
