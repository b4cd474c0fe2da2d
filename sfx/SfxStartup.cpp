#include "sfx/SfxStartup.h"

#include <cstdio>

int RunSelfDecryptingArchive(int, char**) {
  std::fputs("This self-decrypting archive cannot be opened yet.\n", stderr);
  return 1;
}
