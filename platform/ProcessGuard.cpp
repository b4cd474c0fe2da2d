#include "platform/ProcessGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool MakeProcessUndumpable() {
  // Undumpable: no core file (unless the system dumps such processes to a
  // root-only handler, which the zero limit also stops) and no ptrace or
  // /proc access by other processes that are not privileged.
  const struct rlimit none = {0, 0};
  const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
  const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return undumpable && noCore;
}
