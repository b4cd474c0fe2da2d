#include "app/StartupRules.h"

#include "dialogs/FileDialog.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// ASCII letters folded, compared in place: the text may be a key.
bool SameWordAnyCase(std::string_view text, std::string_view upperWord) {
  return std::equal(text.begin(), text.end(), upperWord.begin(), upperWord.end(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
  });
}

}  // namespace

TStartupCommandLine ClassifyCommandLine(const std::vector<std::string>& params) {
  TStartupCommandLine result;
  if (params.size() == 2) {
    static const char* const switches[] = {"/OPENA", "/OPENB", "/OPENC", "/OPENS"};
    for (int i = 0; i < 4; ++i)
      if (SameWordAnyCase(params[0], switches[i])) {
        result.Switch = i + 1;
        // A relative name means the same file as it does to the shell.
        result.File = FullPath(params[1]);
        return result;
      }
  }
  if (params.size() >= 2 && params.size() <= 7) result.CommandLineMode = true;
  else if (!params.empty()) result.Unusable = true;
  return result;
}

std::string ChecksumReportTarget(const std::string& reportName) {
  return reportName.size() > 5 ? reportName.substr(0, reportName.size() - 5) : std::string();
}

std::string NormalizeFolderPath(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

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
  const std::string home = WithSlash(homeFolder.empty() ? "/" : homeFolder);
  if (!haveSettingsFile) {
    s.DefaultFolder = WithSlash(programFolder);
    s.ChooserFolder = s.DefaultFolder;
    s.DecryptionFolder = s.DefaultFolder + "Decrypted";
  }
  if (s.DefaultFolder.empty()) s.DefaultFolder = home;
  if (s.ChooserFolder.empty()) s.ChooserFolder = home;
  if (s.DecryptionFolder.empty()) s.DecryptionFolder = home + "Decrypted";
  s.DefaultFolder = WithSlash(ExistingOr(s.DefaultFolder, currentFolder, home));
  s.ChooserFolder = NormalizeFolderPath(ExistingOr(s.ChooserFolder, currentFolder, home));
  return s;
}

TStubCheck CheckProgramFile(const std::string& programPath) {
  TStubCheck check;
  constexpr int64_t blockLength = 745020;
  const int fd = programPath.empty() ? -1 : ::open(programPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    check.Notice = "The program file could not be read: self-decrypting archives cannot be created.";
    return check;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  unsigned char trailer[StubTrailerLength] = {};
  bool read = size >= blockLength + StubTrailerLength &&
              ::pread(fd, trailer, sizeof trailer, size - StubTrailerLength) == StubTrailerLength;
  ::close(fd);
  if (read && std::memcmp(trailer, StubTrailerMagic, 8) == 0) {
    int64_t offset = 0;
    for (int i = 15; i >= 8; --i) offset = (offset << 8) | trailer[i];
    if (offset >= 0 && offset + blockLength + StubTrailerLength == size) {
      check.Found = true;
      check.Offset = offset;
      check.Notice = "Program file checked: the self-decrypting stub is present.";
      return check;
    }
  }
  check.Notice =
      "The program file carries no self-decrypting stub: self-decrypting archives cannot be created with this "
      "program. Everything else works.";
  return check;
}
