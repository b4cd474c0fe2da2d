// Base64 and the encrypted-text reader. The input is pasted text: it is
// decoded on its own (the decoder must stay inside the room its callers
// reserve) and opened under the fuzz key. Its bytes are also sealed as a
// plain text and must come back unchanged.
#include <cstring>
#include <string>

#include "engine/Base64_Unit.h"
#include "fuzz/FuzzSupport.h"
#include "keys/KeySetup.h"
#include "text/EncryptedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  {
    std::vector<uint8_t> out(Base64DecodeCapacity(size));
    const size_t n = Base64Decode(text, out.data(), size);
    if (n > out.size()) FuzzFail("Base64Decode wrote past its capacity");
  }
  {
    std::string encoded(Base64EncodeCapacity(size), '\0');
    const size_t n = Base64Encode(data, encoded.data(), size);
    if (n > encoded.size()) FuzzFail("Base64Encode wrote past its capacity");
    std::vector<uint8_t> back(Base64DecodeCapacity(n));
    const size_t m = Base64Decode(encoded.data(), back.data(), n);
    if (size > 0 && (m != size || std::memcmp(back.data(), data, size) != 0))
      FuzzFail("Base64 round trip changed the bytes");
  }

  TQuietInterface ui;
  UseFuzzKey();
  TSecretText plain;
  const int32_t r = OpenText(text, size, plain);
  if (r != ttOk && r != ttMacMismatch && r != ttBadFormat && r != ttNoMemory) FuzzFail("unknown result");
  if ((r == ttBadFormat || r == ttNoMemory) && !plain.empty()) FuzzFail("a failed open left text");

  if (size > 0) {
    UseFuzzKey();
    std::string sealed;
    if (SealText(text, size, sealed) == ttOk) {
      UseFuzzKey();
      TSecretText opened;
      if (OpenText(sealed.data(), sealed.size(), opened) != ttOk || opened.size() != size ||
          std::memcmp(opened.data(), data, size) != 0)
        FuzzFail("sealed text did not open to itself");
    }
  }
  return 0;
}
