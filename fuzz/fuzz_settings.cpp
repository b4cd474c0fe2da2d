// The settings file: the input is "quorvane.config.txt". What was read must
// survive a save and a second read unchanged, and the flags must give a wipe
// count in range.
#include "app/SettingsFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzFolder& folder = FuzzFolder();
  WriteWholeFile(folder.In() + "/" + SettingsFileBaseName, data, size);
  ResetSettingsState();
  InitSettingsFileName(folder.In());
  if (SettingsFileName.empty()) FuzzFail("the settings file was not found");
  LoadSettingsFile();
  if (OptionFlags.size() != static_cast<size_t>(OptionFlagCount)) FuzzFail("flags of the wrong length");
  const int rounds = WipeRoundsFromFlags(OptionFlags);
  if (rounds < 0 || rounds > 99) FuzzFail("wipe rounds out of range");
  const std::string d = DefaultFolder, c = ChooserFolder, f = DecryptionFolder, o = OptionFlags;
  SaveSettingsFile();
  LoadSettingsFile();
  if (d != DefaultFolder || c != ChooserFolder || f != DecryptionFolder || o != OptionFlags)
    FuzzFail("settings changed through a save");
  ResetSettingsState();
  folder.Clear();
  return 0;
}
