#include "app/CommandLine.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
  // Before anything else: the key leaves the process's command line at once.
  HideKeyParameter(argc, argv);
  return RunApplication(argc, argv);
}
