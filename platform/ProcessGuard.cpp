#include "platform/ProcessGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool MakeProcessUndumpable() {
  // Undumpable: no core file (unless the system dumps such processes to a
  // root-only handler, which the zero limit also stops) and no ptrace or
  // /proc access by other processes that are not privileged. Only the soft
  // limit is lowered: a hard limit of 0 would hold for good in every program
  // started from here (the file manager opened after a decryption).
  struct rlimit core {};
  bool noCore = ::getrlimit(RLIMIT_CORE, &core) == 0;
  if (noCore) {
    core.rlim_cur = 0;
    noCore = ::setrlimit(RLIMIT_CORE, &core) == 0;
  }
  const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return undumpable && noCore;
}
