// Start-up of the self-decrypting stub: finds the archive after the stub
// block in its own program file and runs the stub's windows over it.
#pragma once

// Runs the stub; the result is the process's exit status.
int RunSelfDecryptingArchive(int argc, char** argv);
