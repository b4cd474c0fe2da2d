// The command line: the input is the process's argument area (parameters
// separated by NUL bytes, one after the other as the kernel lays them out).
// The key mask must leave every other parameter as it was, and the parsing
// and the checks must end in a decision.
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CommandLineState.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  std::string area = "quorvane";
  area.push_back('\0');
  area.append(reinterpret_cast<const char*>(data), size);
  area.push_back('\0');
  std::vector<char*> argv;
  std::vector<std::string> given;
  for (size_t at = 0; at < area.size() && argv.size() < 9;) {
    argv.push_back(area.data() + at);
    given.emplace_back(area.data() + at);
    at += given.back().size() + 1;
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  HideKeyParameter(argc, argv.data());
  std::vector<std::string> params = CommandLineParameters(argc, argv.data());
  if (params.size() != given.size() - 1) FuzzFail("parameters lost");
  for (size_t i = 1; i < given.size(); ++i) {
    const bool key = given[i].size() >= 3 && given[i][0] == '/' && (given[i][1] | 0x20) == 'k' && given[i][2] == '=';
    if ((!key || i == 1) && params[i - 1] != given[i]) FuzzFail("a parameter changed: " + given[i]);
    if (key && given[i].size() > 4 && std::string(argv[i]) != given[i].substr(0, 3) + "*") FuzzFail("a key parameter was not masked");
  }

  ResetCommandLineMode();
  ResetCommandLineState();
  ParseCommandLineParameters(params);
  CheckCommandLineParameters();
  ResetCommandLineMode();
  ResetCommandLineState();
  return 0;
}
