// Where the running program's own file lies.
#pragma once

#include <string>

// Full path of the program file (/proc/self/exe); empty when unknown.
std::string ProgramFilePath();
// Its folder, ending in '/' (settings file and documents lie there); empty
// when unknown.
std::string ProgramFolder();
