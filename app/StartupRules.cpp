/*
 * Decides, without any window, what the start-up parameters ask for, where the three folder
 * settings point, and whether the program file ends in a sound stub block. ClassifyCommandLine
 * sorts the parameter list into a switch with its file, command-line mode or an unusable line.
 * NormalizeFolderSettings fills and checks the folders from the settings, the program folder, the
 * current folder and the home folder. StubTrailer writes the 16-byte trailer that locates the stub
 * block, and CheckProgramFile reads it back and also tests the block's tag.
 */
#include "app/StartupRules.h"

#include "dialogs/FileDialog.h"
#include "platform/Files.h"
#include "sfx/StubTag.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// ASCII letters folded, compared in place: the text may be a key.
bool SameWordAnyCase(std::string_view text, std::string_view upperWord) {
  // Only text is folded, so upperWord must already be uppercase; the four-iterator std::equal also
  // requires equal lengths, so "/opena" matches "/OPENA" but "/OPENAX" does not.
  return std::equal(text.begin(), text.end(), upperWord.begin(), upperWord.end(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
  });
}

}  // namespace

TStartupCommandLine ClassifyCommandLine(const std::vector<std::string>& params) {
  TStartupCommandLine result;
  // Only exactly two parameters can be a switch and its file; a switch given alone is one
  // parameter and ends up unusable.
  if (params.size() == 2) {
    static const char* const switches[] = {"/OPENA", "/OPENB", "/OPENC", "/OPENS"};
    for (int i = 0; i < 4; ++i)
      if (SameWordAnyCase(params[0], switches[i])) {
        // The number is the switch's position plus one: /OPENA 1, /OPENB 2, /OPENC 3, /OPENS 4.
        result.Switch = i + 1;
        // A relative name means the same file as it does to the shell.
        result.File = FullPath(params[1]);
        return result;
      }
  }
  // Two to seven parameters that are not a switch mean command-line mode; with no parameters both
  // flags stay false and the window starts as usual.
  if (params.size() >= 2 && params.size() <= 7) result.CommandLineMode = true;
  else if (!params.empty()) result.Unusable = true;
  return result;
}

std::string ChecksumReportTarget(const std::string& reportName) {
  // The last five characters are dropped, so "a.txt.hash" gives "a.txt"; a name of five characters
  // or fewer gives an empty string.
  return reportName.size() > 5 ? reportName.substr(0, reportName.size() - 5) : std::string();
}

namespace {

// The home folder is the last resort and is returned without being checked.
std::string ExistingOr(const std::string& folder, const std::string& currentFolder, const std::string& homeFolder) {
  if (!folder.empty() && FolderExists(folder)) return folder;
  if (!currentFolder.empty() && FolderExists(currentFolder)) return currentFolder;
  return homeFolder;
}

}  // namespace

TFolderSettings NormalizeFolderSettings(const TFolderSettings& settings, bool haveSettingsFile,
                                        const std::string& programFolder, const std::string& currentFolder,
                                        const std::string& homeFolder) {
  TFolderSettings s = settings;
  // An empty home becomes "/", and the trailing slash lets "Decrypted" be appended directly.
  const std::string home = WithSlash(homeFolder.empty() ? "/" : homeFolder);
  // Without a settings file, all three folders start at the program folder, and the decryption
  // folder is its "Decrypted" subfolder.
  if (!haveSettingsFile) {
    s.DefaultFolder = WithSlash(programFolder);
    s.ChooserFolder = s.DefaultFolder;
    s.DecryptionFolder = s.DefaultFolder + "Decrypted";
  }
  if (s.DefaultFolder.empty()) s.DefaultFolder = home;
  if (s.ChooserFolder.empty()) s.ChooserFolder = home;
  if (s.DecryptionFolder.empty()) s.DecryptionFolder = home + "Decrypted";
  // Only the default and chooser folders are checked for existence; the decryption folder is kept
  // even if it is missing. The default folder ends with '/', the chooser folder without one.
  s.DefaultFolder = WithSlash(ExistingOr(s.DefaultFolder, currentFolder, home));
  s.ChooserFolder = FolderWithoutSlash(ExistingOr(s.ChooserFolder, currentFolder, home));
  return s;
}

// The block is the stub program's room followed by the tag, so the lengths must agree at compile
// time.
static_assert(StubBlockLength == StubProgramRoom + StubTagLength);

std::string StubTrailer(int64_t offset) {
  // The 8 magic characters (without the NUL) are followed by the offset, low byte first: offset
  // 0x0102 gives 02 01 00 00 00 00 00 00, 16 bytes in all.
  std::string trailer(StubTrailerMagic, 8);
  for (int i = 0; i < 8; ++i) trailer += static_cast<char>((static_cast<uint64_t>(offset) >> (8 * i)) & 0xFF);
  return trailer;
}

TProgramStubCheck CheckProgramFile(const std::string& programPath) {
  TProgramStubCheck check;
  // An empty path yields a closed file and so the cannot-read notice.
  TFile file = programPath.empty() ? TFile() : OpenFile(programPath, ofRead);
  if (!file.IsOpen()) {
    check.Notice = "The program file could not be read: self-decrypting archives cannot be created.";
    return check;
  }
  const int64_t size = FileSize(file);
  unsigned char trailer[StubTrailerLength] = {};
  // The last 16 bytes are read only from a file that can hold a whole block and a trailer; shorter
  // files and failed reads count as having no stub.
  const bool read = size >= StubBlockLength + StubTrailerLength &&
                    ReadExactlyAt(file, trailer, sizeof trailer, size - StubTrailerLength);
  if (read && std::memcmp(trailer, StubTrailerMagic, 8) == 0) {
    uint64_t offset = 0;
    // Bytes 15 down to 8 rebuild the little-endian offset that StubTrailer wrote.
    for (int i = 15; i >= 8; --i) offset = (offset << 8) | trailer[i];
    const uint64_t end = static_cast<uint64_t>(size);
    // Block and trailer must end exactly at the file's end: a 1,000,000-byte image gives offset
    // 1,000,000 and size 1,745,036. Checking offset <= end first keeps the sum from wrapping.
    if (offset <= end && offset + StubBlockLength + StubTrailerLength == end) {
      // The block must still be what the build packed: its tag covers the
      // stub program and the padding.
      if (CheckStubTagAt(file, static_cast<int64_t>(offset)) == TStubTagCheck::Matches) {
        check.Found = true;
        check.Offset = static_cast<int64_t>(offset);
        check.Notice = "Program file checked: the self-decrypting stub is present.";
        return check;
      }
      // The offset is kept even when the block is damaged, so AppendStubBlock can cut the old
      // block off.
      check.Damaged = true;
      check.Offset = static_cast<int64_t>(offset);
      check.Notice =
          "The self-decrypting stub in the program file is damaged: self-decrypting archives cannot be created "
          "with this program. Everything else works.";
      return check;
    }
  }
  // Reached when there is no magic, the offset is wrong, or the file is too short or unreadable.
  check.Notice =
      "The program file carries no self-decrypting stub: self-decrypting archives cannot be created with this "
      "program. Everything else works.";
  return check;
}
