/*
 * Translates between the option flags string and TSetupChoices, and passes flag values on to the
 * settings of other units. Flag n is the character at index n-1. ApplyOptionFlagValues reads
 * through SetupChoicesFromFlags, so both use the same fallbacks. The document helpers build a path
 * under DOC and turn a file check into a refusal message.
 */
#include "mainwindow/SetupFlags.h"

#include "app/SettingsFile.h"
#include "archive/DecryptLocationRequest.h"
#include "archive/SaveArchiveRequest.h"
#include "keys/KeyGenerator.h"
#include "keys/KeyRequest.h"
#include "mainwindow/MainWindowState.h"
#include "platform/PrivateFolder.h"

namespace {

// Flag n is flags[n-1]. A flag past the end reads as '\0', which each reader below treats as
// neither '0' nor '1'.
char FlagOf(const std::string& flags, int n) {
  return static_cast<size_t>(n) <= flags.size() ? flags[static_cast<size_t>(n) - 1] : '\0';
}

char Ticked(bool on) { return on ? '1' : '0'; }
// Inverted flags store '0' for a ticked box, to match the readers that test == '0'.
char Inverted(bool on) { return on ? '0' : '1'; }

}  // namespace

TSetupChoices SetupChoicesFromFlags(const std::string& source) {
  // A string shorter than OptionFlagCount is replaced whole by DefaultOptionFlags and is never
  // read in part.
  const std::string flags =
      source.size() >= static_cast<size_t>(OptionFlagCount) ? source : std::string(DefaultOptionFlags);
  auto flag = [&](int n) { return FlagOf(flags, n); };
  TSetupChoices c;
  c.FullScreen = flag(1) == '1';
  // FullScreen is on only for '1', but StartInFileMode is on for anything except '0'. So an
  // unexpected character turns the first off and the second on.
  c.StartInFileMode = flag(2) != '0';
  switch (flag(3)) {
    case '0': c.TextMode = 0; break;
    case '2': c.TextMode = 2; break;
    case '3': c.TextMode = 3; break;
    default: c.TextMode = 1; break;
  }
  // '0' and '2' map to themselves; any other character, '1' included, gives 1.
  c.KeySize = flag(4) == '0' ? 0 : flag(4) == '2' ? 2 : 1;
  c.SelfDecrypting = flag(5) == '0';
  c.SaveLocations = flag(6) == '0';
  c.EncryptToOtherFolder = flag(7) == '0';
  c.DecryptToOriginal = flag(8) != '0';
  c.RememberKey = flag(9) == '0';
  c.WrapText = flag(10) != '0';
  // The two digits lose a leading '0': "07" gives "7", and "12" stays "12".
  c.RoundsText = flag(11) == '0' ? std::string(1, flag(12)) : std::string{flag(11), flag(12)};
  c.OpenFolderAfter = flag(13) != '0';
  c.DecryptToDefault = flag(14) == '0';
  c.OperationReport = flag(15) != '0';
  return c;
}

void StoreSetupChoices(const TSetupChoices& c, std::string& flags) {
  // A short string is first replaced by the defaults, so the positions not written below come from
  // DefaultOptionFlags.
  if (flags.size() < static_cast<size_t>(OptionFlagCount)) flags = DefaultOptionFlags;
  static constexpr char textModes[] = {'0', '1', '2', '3'};
  static constexpr char keySizes[] = {'0', '1', '2'};
  // These are flags 1-10 in order; an out-of-range TextMode or KeySize is written as '1'.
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
  // Indexes 12-14 are flags 13-15. Indexes 10 and 11, which hold the rounds, are left untouched.
  flags[12] = Ticked(c.OpenFolderAfter);
  flags[13] = Inverted(c.DecryptToDefault);
  flags[14] = Ticked(c.OperationReport);
}


const char* CipherDocument(int index) {
  static constexpr const char* documents[] = {"qelm_fun_ciph.pdf", "qelm_proof.pdf", "qelm_mac.pdf"};
  return index >= 0 && index < 3 ? documents[index] : nullptr;
}

std::string DocumentPath(const std::string& programFolder, const std::string& name) {
  return programFolder + "DOC/" + name;
}

std::string DocumentRefusal(const std::string& programFolder, const std::string& name) {
  const std::string path = DocumentPath(programFolder, name);
  const THandedFileCheck check = CheckFileHandedByName(programFolder, {"DOC", name});
  if (check.Doubt == TFolderDoubt::None && check.Missing)
    return "Document " + path + " is missing. It belongs in the folder DOC beside the program.";
  const std::string reason = DoubtReason(check.Doubt);
  if (reason.empty()) return {};
  // check.At is where the doubt was found: the document itself gives this message, and a folder on
  // its way gives the next one.
  if (check.At == path)
    return "Document " + path + " " + reason + ". A document that another user could have written is not opened";
  return "Document " + path + " is not opened: folder " + check.At + " " + reason +
         ", so another user could have put another document in its place";
}

void ApplyOptionFlagValues(const std::string& flags, bool textMode) {
  const TSetupChoices c = SetupChoicesFromFlags(flags);
  // While text mode is on, TextSubMode keeps its current value.
  if (!textMode) TextSubMode = c.TextMode;
  static constexpr uint8_t keyBytes[] = {16, 32, 64};
  // KeySize 0, 1 or 2 picks 16, 32 or 64 bytes.
  KeySizeBytes = keyBytes[c.KeySize];
  NewArchiveSelfDecrypting = c.SelfDecrypting;
  NewArchiveFullPaths = c.SaveLocations;
  RememberKeyDefault = c.RememberKey;
  DecryptToOriginalLocations = c.DecryptToOriginal;
  OpenFolderAfterDecryption = c.OpenFolderAfter;
  DecryptToDefaultFolder = c.DecryptToDefault;
  ReportAfterOperation = c.OperationReport;
}
