// What the fuzz targets share: a scratch folder of their own, the fixed key
// they work under, a quiet user interface, and sealing of plain bytes under
// that key so that a target can hand a reader data whose tags match and
// reach the parsing behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/ScriptedInterface.h"

using TBytes = std::vector<uint8_t>;

// The key every target works under, as one typed key "fuzz key" makes it.
extern const char* const FuzzKeyText;
// Sets WorkKey (and a fixed IvBuffer) to the fuzz key.
void UseFuzzKey();

// The process's own scratch folder (created once, emptied by Clear), with
// "in" for the input files and "out" for anything a reader is told to write.
struct TFuzzFolder {
  std::string Root;
  std::string In() const { return Root + "/in"; }
  std::string Out() const { return Root + "/out"; }
  // Empties in/ and out/ (and anything else that appeared under Root).
  void Clear();
  // Every path below Root that is neither in/ nor out/ nor below them; a
  // target aborts when a reader left one.
  std::vector<std::string> Strays() const;
};
TFuzzFolder& FuzzFolder();

// Writes data to path (created or truncated); aborts when it cannot.
void WriteWholeFile(const std::string& path, const void* data, size_t size);

// Cuts an image into the volume files of a set: volume 0 at base, volume k at
// base + k, volumeSize bytes each (the last one shorter).
void WriteVolumeImage(const std::string& base, const uint8_t* data, size_t size, int64_t volumeSize);

// salt | plain encrypted as one MAC stream under WorkKey | the 20-byte tag.
TBytes SealStream(const uint8_t* salt, const uint8_t* plain, size_t size);

// Takes fields off the front of a fuzz input.
class TInput {
public:
  TInput(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  uint8_t Byte() { return left_ ? (--left_, *p_++) : 0; }
  uint32_t U16() { return Byte() | uint32_t(Byte()) << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  // Up to n bytes.
  std::string_view Take(size_t n) {
    n = n < left_ ? n : left_;
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  // A piece whose length comes first (16 bits).
  std::string_view Piece() { return Take(U16()); }
  std::string_view Rest() { return Take(left_); }
  size_t Left() const { return left_; }

private:
  const uint8_t* p_;
  size_t left_;
};

// Answers every question with its neutral answer and keeps no record.
class TQuietInterface : public TScriptedInterface {
public:
  int32_t MessageDialog(const std::string& text, int32_t buttons, int32_t kind) override;
  void InfoText(const std::string&, int) override {}
};

[[noreturn]] void FuzzFail(const std::string& what);
