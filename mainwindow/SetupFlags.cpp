#include "mainwindow/SetupFlags.h"

#include <charconv>

#include "app/SettingsFile.h"

namespace {

char FlagOf(const std::string& flags, int n) {
  return static_cast<size_t>(n) <= flags.size() ? flags[static_cast<size_t>(n) - 1] : '\0';
}

char Ticked(bool on) { return on ? '1' : '0'; }
char Inverted(bool on) { return on ? '0' : '1'; }

}  // namespace

TSetupChoices SetupChoicesFromFlags(const std::string& source) {
  const std::string flags =
      source.size() >= static_cast<size_t>(OptionFlagCount) ? source : std::string(DefaultOptionFlags);
  auto flag = [&](int n) { return FlagOf(flags, n); };
  TSetupChoices c;
  c.FullScreen = flag(1) == '1';
  c.StartInFileMode = flag(2) != '0';
  switch (flag(3)) {
    case '0': c.TextMode = 0; break;
    case '2': c.TextMode = 2; break;
    case '3': c.TextMode = 3; break;
    default: c.TextMode = 1; break;
  }
  c.KeySize = flag(4) == '0' ? 0 : flag(4) == '2' ? 2 : 1;
  c.SelfDecrypting = flag(5) == '0';
  c.SaveLocations = flag(6) == '0';
  c.EncryptToOtherFolder = flag(7) == '0';
  c.DecryptToOriginal = flag(8) != '0';
  c.RememberKey = flag(9) == '0';
  c.WrapText = flag(10) != '0';
  c.RoundsText = flag(11) == '0' ? std::string(1, flag(12)) : std::string{flag(11), flag(12)};
  c.OpenFolderAfter = flag(13) != '0';
  c.DecryptToDefault = flag(14) == '0';
  c.OperationReport = flag(15) != '0';
  return c;
}

void StoreSetupChoices(const TSetupChoices& c, std::string& flags) {
  if (flags.size() < static_cast<size_t>(OptionFlagCount)) flags = DefaultOptionFlags;
  static constexpr char textModes[] = {'0', '1', '2', '3'};
  static constexpr char keySizes[] = {'0', '1', '2'};
  const char values[] = {
      Ticked(c.FullScreen),
      Ticked(c.StartInFileMode),
      c.TextMode >= 0 && c.TextMode <= 3 ? textModes[c.TextMode] : '1',
      c.KeySize >= 0 && c.KeySize <= 2 ? keySizes[c.KeySize] : '1',
      Inverted(c.SelfDecrypting),
      Inverted(c.SaveLocations),
      Inverted(c.EncryptToOtherFolder),
      Ticked(c.DecryptToOriginal),
      Inverted(c.RememberKey),
      Ticked(c.WrapText),
  };
  for (size_t i = 0; i < sizeof values; ++i) flags[i] = values[i];
  flags[12] = Ticked(c.OpenFolderAfter);
  flags[13] = Inverted(c.DecryptToDefault);
  flags[14] = Ticked(c.OperationReport);
}

uint16_t WipeRoundsFromText(const std::string& text, uint16_t current) {
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return current;
  const size_t b = text.find_last_not_of(' ') + 1;
  unsigned value = 0;
  const char* first = text.data() + a;
  const char* last = text.data() + b;
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last || value > 99) return current;
  return static_cast<uint16_t>(value);
}
