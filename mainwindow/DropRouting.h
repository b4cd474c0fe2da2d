// Files dropped on the main window, routed by kind: a text file to the
// editor (in text mode), an archive to the archive opener, a book to the book
// window, anything else into the file list through the chooser's add driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TDropAction {
  dropNothing,
  dropOpenText,     // one ".txt" file in text mode
  dropOpenArchive,  // one ".zlka" file
  dropOpenBook,     // one ".zlkb" file
  dropAddToList,    // anything else: one other file, a folder, several names
};

// A dropped name as the program keeps it: a trailing '/' is removed, except
// from the root "/" itself.
std::string TrimDroppedName(std::string name);

// The route of a list of names (already trimmed) in list mode mode (1-4);
// fileExists tells whether a name is an existing regular file. A name of a
// known extension that does not exist goes into the list like any other.
TDropAction RouteDrop(const std::vector<std::string>& names, uint8_t mode,
                      const std::function<bool(const std::string&)>& fileExists);

// Handles a drop through the main-window link: routes it, opens or adds, and
// focuses the editor or the list afterwards. Names that are not full paths are
// ignored; an added list ends at the first name that is no file or folder.
void HandleDroppedFiles(std::vector<std::string> names);

// True when path is an existing regular file (links followed).
bool RegularFileExists(const std::string& path);
