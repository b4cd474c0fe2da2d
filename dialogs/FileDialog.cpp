/*
 * Implements the file-dialog helpers. Execute hands the dialog to the user interface, then runs
 * the typed name through ChosenName, which applies the Complete callback that DefaultExtension
 * builds from WithDefaultExtension. ParseFileFilter turns the bar-separated filter into entries
 * holding each pattern's case variants once, and ProposeNumberedName asks an exists callback for a
 * free numbered name.
 */
#include "dialogs/FileDialog.h"

#include "dialogs/UserInterface.h"
#include "platform/Files.h"

namespace {

// Every separator starts a new part, so an empty text gives one empty part and "a||b" gives "a",
// "", "b"; ParseFileFilter depends on this to keep descriptions and patterns paired by position.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Keeps first-seen order and drops repeats, so a pattern already in lower case ("*.txt") is stored
// once, not twice.
void AddPattern(std::vector<std::string>& patterns, const std::string& pattern) {
  for (const std::string& p : patterns)
    if (p == pattern) return;
  patterns.push_back(pattern);
}

}  // namespace

bool TFileDialog::Execute() {
  if (!UserInterface().FileDialog(*this)) return false;
  FileName = ChosenName(FileName, FilterIndex);
  return true;
}

std::string TFileDialog::ChosenName(const std::string& typed, int filterIndex) const {
  if (!Complete) return typed;
  std::string completed = Complete(typed, filterIndex);
  // Example: "plain" typed under the first filter completes to "plain.zlks"; when only "plain"
  // exists, as a file, the open dialog returns "plain". A folder of the typed name does not count.
  if (Kind == fdOpen && completed != typed && !FileExists(completed) && FileExists(typed) && !FolderExists(typed))
    return typed;
  return completed;
}

void UseDefaultFolder(TFileDialog& dialog, const std::string& folder) {
  if (dialog.Kind == fdSave) dialog.FileName = folder + "a";
  else dialog.InitialDir = folder;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::vector<TFilterEntry> ParseFileFilter(const std::string& filter) {
  std::vector<TFilterEntry> entries;
  if (filter.empty()) return entries;
  const std::vector<std::string> parts = Split(filter, '|');
  // Entries go by twos, the description at i and its patterns at i+1; a trailing description with
  // nothing after it gets "*".
  for (size_t i = 0; i < parts.size(); i += 2) {
    TFilterEntry entry{parts[i], {}};
    const std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
    for (const std::string& raw : Split(patterns, ';')) {
      const size_t a = raw.find_first_not_of(' ');
      if (a == std::string::npos) continue;
      // Only spaces are trimmed; a part made only of spaces is skipped.
      const std::string p = raw.substr(a, raw.find_last_not_of(' ') - a + 1);
      if (p == "*.*" || p == "*") {
        AddPattern(entry.Patterns, "*");
      } else {
        AddPattern(entry.Patterns, p);
        AddPattern(entry.Patterns, LowerAscii(p));
        AddPattern(entry.Patterns, UpperAscii(p));
      }
    }
    if (entry.Patterns.empty()) entry.Patterns.push_back("*");
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string ExtractFileExt(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ProposeNumberedName(const std::string& earlier, const std::string& base, const std::string& ext,
                                const std::function<bool(const std::string&)>& exists) {
  if (earlier.empty()) return base;
  const size_t slash = earlier.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : earlier.substr(0, slash + 1);
  // Example: earlier "/d/old.zlks", base "report" and ext ".zlks" try "/d/report1.zlks", then
  // "/d/report2.zlks" and so on, and return the first free name without ext.
  for (int n = 1; n <= 99; ++n) {
    const std::string name = folder + base + std::to_string(n);
    if (!exists(name + ext)) return name;
  }
  return folder + base;
}

std::string WithDefaultExtension(const std::string& name, int filterIndex, const std::string& ext) {
  // Example with ext ".zlks": "a.ZLKS" stays as it is and "a.txt" becomes "a.txt.zlks"; under any
  // other filter the name is untouched.
  if (filterIndex != 1 || UpperAscii(ExtractFileExt(name)) == UpperAscii(ext)) return name;
  return name + ext;
}

std::function<std::string(const std::string&, int)> DefaultExtension(const std::string& ext) {
  return [ext](const std::string& name, int filterIndex) { return WithDefaultExtension(name, filterIndex, ext); };
}
