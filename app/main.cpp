#include "app/CommandLine.h"
#include "app/Startup.h"
#include "engine/WorkerPool.h"
#include "platform/ProcessGuard.h"

int main(int argc, char** argv) {
  // Before anything else: keys and plain text never reach a core file or
  // another process, and the key leaves the process's command line at once.
  MakeProcessUndumpable();
  HideKeyParameter(argc, argv);
  CapMallocArenas();  // before any other thread allocates
  return RunApplication(argc, argv);
}
