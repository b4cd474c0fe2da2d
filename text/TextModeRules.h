// The decisions of the main window's text mode, kept apart from the widgets:
// what each sub-mode sets, how the follow-up options exclude each other, the
// name proposed for saving a text, which line " Copy row n" and " Copy cursor"
// take, and reading and writing text files.
#pragma once

#include "text/EncryptedText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Sub-modes (TextSubMode).
constexpr int tsmEmail = 0;
constexpr int tsmText = 1;
constexpr int tsmFile = 2;
constexpr int tsmChat = 3;

// The five option boxes: after encrypting (" Copy", " Send", " Save") and
// before decrypting ("  Paste", "  Open").
struct TTextOptions {
  bool Copy = false;
  bool Send = false;
  bool Save = false;
  bool Paste = false;
  bool Load = false;

  bool operator==(const TTextOptions&) const = default;
};

struct TTextSubMode {
  TTextOptions Options;       // all others cleared
  bool RemembersKey = false;  // "Remember key" preset of the key window
  bool Reports = false;       // a successful decryption says so
};

// What sub-mode value (0-3) sets; any other value is Text.
TTextSubMode TextSubModeOf(int subMode);

enum TTextOption { toCopy, toSend, toSave, toPaste, toLoad };

// The user clicked option; options holds the boxes after the click. Checking
// one of Copy/Send/Save clears the other two, checking Paste or Load clears
// the other; unchecking changes nothing else.
void ApplyOptionClick(TTextOptions& options, TTextOption option);

// The name the save dialog proposes for a text that has no file name yet.
// earlier is the dialog's last name ("" none); with the first filter the
// names end in ".txt". Without an earlier name: "text". Otherwise the first of
// folder + "text1" ... "text99" (+ ".txt") under which nothing exists (file,
// folder or link), or folder + "text" when all 99 are taken.
std::string ProposeTextFileName(const std::string& earlier, int filterIndex,
                                const std::function<bool(const std::string&)>& exists);

// Line n (1-based) among the non-empty lines of lineLengths (a line's length
// without its break); -1 when there are fewer.
int NonEmptyLineIndex(const std::vector<int>& lineLengths, int n);

// Text files: UTF-8 lines on disk, each ended by CR LF; the editor's text
// has '\n' between lines alone. Reading accepts CR LF, LF and lone CR, and a
// line end at the end of the file ends the last line (it adds no empty line),
// so opening and saving again never adds a line. False on any failure (also
// when path is not a regular file); Text is then empty.
bool ReadTextFile(const std::string& path, TSecretText& Text);
// Writes the editor's lines, each ended by CR LF (an empty text gives an
// empty file), through a temporary file that is synced and renamed over
// path, so a failure leaves any old file as it was and a link at path is
// replaced, not written through.
bool WriteTextFile(const std::string& path, const TSecretText& Text);

inline constexpr const char* TextReadFailedMessage = "No access in reading text from file ";
inline constexpr const char* TextWriteFailedMessage = "No access in writing text to file ";
