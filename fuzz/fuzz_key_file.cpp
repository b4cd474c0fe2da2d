// The key-file reader over a file holding the input. Half the runs start
// from a key file the writer makes of the input's first line, with the rest
// of the input written over parts of it, so that the reader meets files that
// differ from good ones in a few copies.
#include <sys/stat.h>

#include "fuzz/FuzzSupport.h"
#include "keys/KeyFile.h"
#include "keys/KeySetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuietInterface ui;
  TFuzzFolder& folder = FuzzFolder();
  const std::string name = folder.In() + "/key.zlkk";
  TInput in(data, size);
  if (in.Byte() & 1) {
    const std::string_view key = in.Take(in.Byte());
    if (WriteKeyFile(name, key) != KeyFileWritten) {
      folder.Clear();
      ResetKeyFileUnit();
      return 0;
    }
    ::chmod(name.c_str(), 0600);
    std::string file(KeyFileSize, '\0');
    {
      TFile f = OpenFile(name, ofRead);
      if (!ReadExactly(f, file.data(), file.size())) FuzzFail("written key file is short");
    }
    while (in.Left() > 2) {
      const size_t at = in.U16() % KeyFileSize;
      const std::string_view patch = in.Take(in.Byte() % 64);
      file.replace(at, std::min(patch.size(), file.size() - at), patch.substr(0, file.size() - at));
    }
    file.resize(KeyFileSize - (in.Byte() % 2) * 100);
    WriteWholeFile(name, file.data(), file.size());
  } else {
    const std::string_view rest = in.Rest();
    WriteWholeFile(name, rest.data(), rest.size());
  }
  const int32_t r = ReadKeyFile(name, [](const std::string&, int32_t buttons, int32_t) {
    return NeutralAnswer(buttons);
  });
  if (r != KeyFileLoaded && r != KeyFileLoadError) FuzzFail("unknown result");
  if (r == KeyFileLoadError && !CurrentKeyText.View().empty()) FuzzFail("a failed read left a key");
  CurrentKeyText.Wipe();
  ResetKeyFileUnit();
  folder.Clear();
  return 0;
}
