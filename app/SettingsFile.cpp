#include "app/SettingsFile.h"

#include "platform/Files.h"
#include "platform/PrivateFolder.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdint>
#include <sstream>
#include <string.h>
#include <sys/stat.h>

std::string SettingsFileName;
std::string DefaultFolder;
std::string ChooserFolder;
std::string DecryptionFolder;
std::string OptionFlags = DefaultOptionFlags;

namespace {

// One line without its end (CR LF, LF or CR); false on a read error.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  for (;;) {
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) return !in.bad();
    if (c == '\n') return true;
    if (c == '\r') {
      if (in.peek() == '\n') in.get();
      return !in.bad();
    }
    line.push_back(static_cast<char>(c));
  }
}

// A whole decimal number with an optional sign, or a '$' hexadecimal one.
bool ParseInteger(const std::string& text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') { base = 16; ++i; }
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

void InitSettingsFileName(const std::string& programFolder) {
  std::string path = programFolder;
  if (path.empty() || path.back() != '/') path += '/';
  path += SettingsFileBaseName;
  // A link is looked at, not followed: it is refused when the file is read.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) SettingsFileName = path;
  else ForgetSettingsFile();
}

std::string LoadSettingsFile() {
  DefaultFolder.clear();
  ChooserFolder.clear();
  DecryptionFolder.clear();
  OptionFlags = DefaultOptionFlags;
  if (!SettingsFileName.empty()) {
    // Read only when the file is the user's alone: the folder beside the
    // program may be one that others can write in, and what another user
    // put there would choose the folders and options of this run.
    TFile file = OpenFile(SettingsFileName, ofRead | ofNoFollow | ofNoWait);
    std::string refusal;
    if (!file.IsOpen() && errno == ELOOP) {
      refusal = "is a symbolic link";
    } else if (file.IsOpen() && !IsRegularFile(file)) {
      refusal = "is not a file";
    } else if (file.IsOpen()) {
      refusal = DoubtReason(OpenFileDoubt(file.Fd()));
    }
    if (!refusal.empty()) {
      const std::string text = "Settings file " + SettingsFileName + " " + refusal +
                               ". Settings that another user could have written are not used: the defaults apply, "
                               "and nothing is saved";
      ForgetSettingsFile();
      return text;
    }
    std::string content;
    char block[4096];
    int64_t got = 0;
    // Four lines of folders and flags: what lies beyond a megabyte is no
    // part of them.
    while (file.IsOpen() && content.size() < (1u << 20) && (got = ReadUpTo(file, block, sizeof block)) > 0)
      content.append(block, static_cast<size_t>(got));
    std::istringstream in(content);
    std::string* lines[] = {&DefaultFolder, &ChooserFolder, &DecryptionFolder, &OptionFlags};
    bool ok = file.IsOpen() && got >= 0;
    for (std::string* line : lines) {
      if (!ok || !ReadLine(in, *line)) {
        ok = false;
        OptionFlags = DefaultOptionFlags;
        break;
      }
    }
  }
  if (OptionFlags.size() != static_cast<size_t>(OptionFlagCount)) OptionFlags = DefaultOptionFlags;
  return {};
}

void SaveSettingsFile() {
  if (SettingsFileName.empty()) return;
  // A settings file the user made read-only stays as it is.
  struct stat st {};
  if (::stat(SettingsFileName.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return;
  const std::string content = DefaultFolder + "\r\n" + ChooserFolder + "\r\n" + DecryptionFolder + "\r\n" +
                              OptionFlags + "\r\n";
  ReplaceFileContent(SettingsFileName, content);
}

void ForgetSettingsFile() {
  explicit_bzero(SettingsFileName.data(), SettingsFileName.size());
  SettingsFileName.clear();
}

char OptionFlag(int n) {
  return n >= 1 && static_cast<size_t>(n) <= OptionFlags.size() ? OptionFlags[n - 1] : '\0';
}

void SetOptionFlag(int n, char value) {
  if (n >= 1 && static_cast<size_t>(n) <= OptionFlags.size()) OptionFlags[n - 1] = value;
}

int WipeRoundsFromFlags(const std::string& flags) {
  if (flags.size() < 12) return 1;
  const std::string text = flags[10] == '0' ? flags.substr(11, 1) : flags.substr(10, 2);
  int64_t value = 0;
  if (!ParseInteger(text, value)) return 1;
  const uint16_t rounds = static_cast<uint16_t>(value);
  return rounds > 99 ? 99 : rounds;
}

void SetWipeRoundsFlags(int rounds) {
  if (rounds < 0 || rounds > 99) return;
  SetOptionFlag(11, static_cast<char>('0' + rounds / 10));
  SetOptionFlag(12, static_cast<char>('0' + rounds % 10));
}

void ResetSettingsState() {
  ForgetSettingsFile();
  DefaultFolder.clear();
  ChooserFolder.clear();
  DecryptionFolder.clear();
  OptionFlags = DefaultOptionFlags;
}
