#include "sfx/SfxStartup.h"

int main(int argc, char** argv) { return RunSelfDecryptingArchive(argc, argv); }
