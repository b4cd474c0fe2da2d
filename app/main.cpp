#include "app/CommandLine.h"
#include "app/Startup.h"
#include "engine/WorkerPool.h"
#include "platform/ProcessGuard.h"

int main(int argc, char** argv) {
  // Before anything else: keys and plain text never reach a core file or
  // another process, and a /k= key is masked in the process's command line.
  // Until then, while the program is loaded and starts, other local users
  // can read it there (/proc/PID/cmdline): only /kf= keeps it out.
  MakeProcessUndumpable();
  HideKeyParameter(argc, argv);
  CapMallocArenas();  // before any other thread allocates
  return RunApplication(argc, argv);
}
