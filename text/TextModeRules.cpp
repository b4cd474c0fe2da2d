/*
 * Applies text mode's rules away from the widgets: the presets of each sub-mode, which follow-up
 * options exclude each other, the proposed save name, picking the nth non-empty line, and text
 * file input and output. File reading turns line ends into the editor's lone '\n', and writing
 * turns them back through EditorToCrLf, so a read followed by a write adds no line.
 */
#include "text/TextModeRules.h"

#include "dialogs/FileDialog.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <sys/stat.h>

#include <new>
#include <stdexcept>
#include <string_view>

// Chat and File preset the remembered key but no success report; Email, Text and any unknown value
// report.
TTextSubMode TextSubModeOf(int subMode) {
  TTextSubMode m;
  switch (subMode) {
    case tsmChat:
      m.Options.Copy = m.Options.Paste = true;
      m.RemembersKey = true;
      break;
    case tsmFile:
      m.Options.Save = m.Options.Load = true;
      m.RemembersKey = true;
      break;
    case tsmEmail:
      m.Options.Send = m.Options.Paste = true;
      m.Reports = true;
      break;
    default: m.Reports = true; break;
  }
  return m;
}

// Only a box that is now checked clears the others, so unchecking never changes a second box.
void ApplyOptionClick(TTextOptions& o, TTextOption option) {
  switch (option) {
    case toCopy:
      if (o.Copy) o.Send = o.Save = false;
      break;
    case toSend:
      if (o.Send) o.Copy = o.Save = false;
      break;
    case toSave:
      if (o.Save) o.Copy = o.Send = false;
      break;
    case toPaste:
      if (o.Paste) o.Load = false;
      break;
    case toLoad:
      if (o.Load) o.Paste = false;
      break;
  }
}

std::string ProposeTextFileName(const std::string& earlier, int filterIndex,
                                const std::function<bool(const std::string&)>& exists) {
  return ProposeNumberedName(earlier, "text", filterIndex == 1 ? ".txt" : "", exists);
}

int NonEmptyLineIndex(const std::vector<int>& lineLengths, int n) {
  // Rejecting n below 1 here keeps the countdown from ever matching. Example: lengths {3,0,5},
  // n=2: index 0 brings n to 1, index 1 is skipped, index 2 brings n to 0 and returns 2.
  if (n < 1) return -1;
  for (size_t i = 0; i < lineLengths.size(); ++i)
    if (lineLengths[i] > 0 && --n == 0) return static_cast<int>(i);
  return -1;
}

bool ReadTextFile(const std::string& path, TSecretText& Text) {
  // Clearing first means every false return leaves Text empty.
  WipeBytes(Text.data(), Text.size());
  Text.clear();
  // A FIFO or device would block or never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  TFile file = OpenFile(path, ofRead);
  if (!file.IsOpen() || !IsRegularFile(file)) return false;
  const int64_t size = FileSize(file);
  if (size < 0) return false;
  try {
    Text.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  const int64_t got = size ? ReadUpTo(file, Text.data(), Text.size()) : 0;
  if (got != size) {
    WipeBytes(Text.data(), Text.size());
    Text.clear();
    return false;
  }
  // CR LF and a lone CR end a line as LF does. A line end at the very end
  // ends the last line; it starts no empty line after it.
  size_t out = 0;
  // Compacts in place: out never passes i, so no write overtakes a byte still to be read.
  // "a\r\nb\r" becomes "a\nb\n".
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      if (i + 1 < Text.size() && Text[i + 1] == '\n') continue;
      Text[out++] = '\n';
      continue;
    }
    Text[out++] = Text[i];
  }
  // Only one final break goes, so "a\n\n" keeps an empty last line.
  if (out > 0 && Text[out - 1] == '\n') --out;
  WipeBytes(Text.data() + out, Text.size() - out);
  Text.resize(out);
  return true;
}

bool WriteTextFile(const std::string& path, const TSecretText& Text) {
  try {
    // Every line ends with CR LF, the last one too.
    TSecretText disk = EditorToCrLf(Text);
    // An empty text stays an empty file, with no lone CR LF.
    if (!disk.empty()) disk.insert(disk.end(), {'\r', '\n'});
    return ReplaceFileContent(path, std::string_view(disk.data(), disk.size()));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}
