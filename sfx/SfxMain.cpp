#include "engine/WorkerPool.h"
#include "platform/ProcessGuard.h"
#include "sfx/SfxStartup.h"

int main(int argc, char** argv) {
  // Before anything else: keys and plain text never reach a core file or
  // another process.
  MakeProcessUndumpable();
  CapMallocArenas();  // before any other thread allocates
  return RunSelfDecryptingArchive(argc, argv);
}
