// Where the running program's own file lies: start-up looks for the stub
// block in it, and its folder holds the settings file and the documents.
#pragma once

#include <string>

// Full path of the program file (/proc/self/exe); empty when unknown.
std::string ProgramFilePath();
// Its folder, ending in '/' (settings file and documents lie there); empty
// when unknown.
std::string ProgramFolder();
// Tests: ProgramFolder gives folder (ending in '/') instead of the program
// file's own; empty gives the program file's again.
void SetProgramFolder(const std::string& folder);
