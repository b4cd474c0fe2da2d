// Build tool that packs the self-decrypting stub:
//   quorvane-stubpack block STUB-PROGRAM BLOCK-FILE
//   quorvane-stubpack append PROGRAM BLOCK-FILE
#include <cstdio>
#include <cstring>
#include <string>

#include "app/StubPack.h"
#include "platform/Files.h"
#include "sfx/StubTag.h"

int main(int argc, char** argv) {
  // Exactly three arguments and a known verb are required; anything else prints the usage and
  // exits with 2, distinct from the failure code 1.
  if (argc != 4 || (std::strcmp(argv[1], "block") != 0 && std::strcmp(argv[1], "append") != 0)) {
    std::fputs("usage: quorvane-stubpack block STUB-PROGRAM BLOCK-FILE\n"
               "       quorvane-stubpack append PROGRAM BLOCK-FILE\n",
               stderr);
    return 2;
  }
  const bool makeBlock = std::strcmp(argv[1], "block") == 0;
  const int32_t r = makeBlock ? WriteStubBlockFile(argv[2], argv[3]) : AppendStubBlock(argv[2], argv[3]);
  switch (r) {
    case spDone:
      return 0;
    case spTooLarge:
      // The size is measured again here only for the message.
      std::fprintf(stderr, "quorvane-stubpack: %s has %lld bytes; the stub block has room for %zu\n", argv[2],
                   static_cast<long long>(FileSizeOf(argv[2])), StubProgramRoom);
      break;
    case spBadBlock:
      std::fprintf(stderr, "quorvane-stubpack: %s is not a stub block of the right length and tag\n", argv[3]);
      break;
    case spCannotRead:
      // The result does not say which file failed, so both names are printed.
      std::fprintf(stderr, "quorvane-stubpack: cannot read %s or %s\n", argv[2], argv[3]);
      break;
    default:
      // This covers spCannotWrite and names the file being written: the block file for "block",
      // the program for "append".
      std::fprintf(stderr, "quorvane-stubpack: cannot write %s\n", makeBlock ? argv[3] : argv[2]);
      break;
  }
  return 1;
}
