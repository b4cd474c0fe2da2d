// Open, save and folder dialogs as the windows use them: a dialog keeps its
// title, filter, chosen filter and file name between runs, like the dialog
// components the forms hold. Execute goes through the user interface, so a
// test answers it from a script and the command line never shows one.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum TFileDialogKind { fdOpen, fdSave, fdFolder };

struct TFileDialog {
  TFileDialogKind Kind = fdOpen;
  std::string Title;
  // Pairs of description and patterns separated by bars:
  // "Text files (*.txt)|*.TXT|All files (*.*)|*.*". Patterns are separated by ';'.
  std::string Filter;
  int FilterIndex = 1;     // 1-based; the filter chosen by the last run
  std::string FileName;    // proposed name, then the chosen one (the folder for fdFolder)
  std::string InitialDir;  // used when FileName names no folder
  // How the chosen filter completes a typed name (the filter's extension);
  // none: names stay as typed. An open dialog looks for the completed name.
  std::function<std::string(const std::string& name, int filterIndex)> Complete;

  // Shows the dialog; true when the user chose a name, which FileName then
  // holds completed (ChosenName).
  bool Execute();
  // The name typed under the filter filterIndex, completed. An open dialog
  // takes the name as typed where only that exists, not the completed one (a
  // file "plain" typed under the archives' filter); a name found in neither
  // form stays completed.
  std::string ChosenName(const std::string& typed, int filterIndex) const;
};

// Points a dialog at the default folder (which ends with '/'): an open dialog
// starts in it, a save dialog proposes folder + "a" there. Every dialog for
// the program's own files goes through this when the default folder is set.
void UseDefaultFolder(TFileDialog& dialog, const std::string& folder);

// One entry of a filter: its description and its patterns, each pattern as
// written and also in lower and upper case ("*.ZLKS" gives "*.ZLKS" and
// "*.zlks"), since names on disk differ in case; "*.*" becomes "*" (every file).
struct TFilterEntry {
  std::string Description;
  std::vector<std::string> Patterns;
};
std::vector<TFilterEntry> ParseFileFilter(const std::string& filter);

// The extension of a path, dot included, or "" ("/a.b/c" has none).
std::string ExtractFileExt(const std::string& path);

// The rule of the typed dialogs: when the first filter was chosen and the
// name's extension, in upper case, is not ext in upper case, ext is appended.
std::string WithDefaultExtension(const std::string& name, int filterIndex, const std::string& ext);
// That rule as a dialog's completion.
std::function<std::string(const std::string&, int)> DefaultExtension(const std::string& ext);

// The name a save dialog proposes for something new, numbered after base.
// earlier is the dialog's previous file name ("" none). Without one: base.
// Otherwise, in the folder of earlier, the first of base + "1" ... base + "99"
// for which nothing named it + ext exists (file, folder or link), or base in
// that folder when all 99 are taken.
std::string ProposeNumberedName(const std::string& earlier, const std::string& base, const std::string& ext,
                                const std::function<bool(const std::string&)>& exists);

// ASCII upper case, the only folding file-name rules use.
std::string UpperAscii(std::string text);
