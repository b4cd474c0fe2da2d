/*
 * Turns a list of dropped paths into one action through the main-window link. HandleDroppedFiles
 * keeps only full paths and trims them, then RouteDrop picks the action from the number of names,
 * the extension and whether the file exists. Before opening or adding, the handler switches the
 * list mode as the chosen action requires. RegularFileExists is the existence test passed to
 * RouteDrop.
 */
#include "mainwindow/DropRouting.h"

#include <sys/stat.h>

#include "dialogs/FileDialog.h"
#include "archive/SaveArchiveRequest.h"
#include "mainwindow/ChooserRules.h"
#include "mainwindow/MainWindowLink.h"

std::string TrimDroppedName(std::string name) { return FolderWithoutSlash(std::move(name)); }

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TDropAction RouteDrop(const std::vector<std::string>& names, uint8_t mode,
                      const std::function<bool(const std::string&)>& fileExists) {
  if (names.empty()) return dropNothing;
  // Only a single name can open something; several names always go to the list.
  if (names.size() == 1) {
    const std::string& name = names.front();
    const std::string ext = UpperAscii(ExtractFileExt(name));
    // A ".txt" opens only in mode 4, and in other modes it is added to the list. The extension is
    // upper-cased first, so ".Txt" matches as well.
    if (mode == 4 && ext == ".TXT" && fileExists(name)) return dropOpenText;
    if (ext == ".ZLKA" && fileExists(name)) return dropOpenArchive;
    if (ext == ".ZLKB" && fileExists(name)) return dropOpenBook;
  }
  return dropAddToList;
}

void HandleDroppedFiles(std::vector<std::string> names) {
  // Relative names are removed before routing; if none are left, the drop does nothing.
  std::erase_if(names, [](const std::string& n) { return n.empty() || n.front() != '/'; });
  if (names.empty()) return;
  for (std::string& n : names) n = TrimDroppedName(std::move(n));
  TMainWindowLink& link = MainLink();
  link.HideStartupNotice();
  bool showBook = false;
  switch (RouteDrop(names, link.ListMode(), RegularFileExists)) {
    case dropOpenText:
      link.OpenTextFile(names.front());
      break;
    case dropOpenArchive:
      if (link.ListMode() == 4) link.LeaveTextMode();
      link.OpenArchive(names.front());
      break;
    case dropOpenBook:
      if (link.ListMode() != 4) link.EnterTextMode();
      showBook = link.BookPromptSave() && link.UserOpenBook(names.front());
      break;
    case dropAddToList: {
      if (link.ListMode() == 4) link.LeaveTextMode();
      if (link.ListMode() == 2) link.ExitCloseCommand();
      // After leaving text mode or closing, only modes 1 and 3 take items; in other modes nothing
      // is added.
      if (link.ListMode() != 1 && link.ListMode() != 3) break;
      std::vector<TChosenItem> items;
      for (const std::string& name : names) {
        TChosenItem item;
        // The first name that is neither a file nor a folder ends the list: earlier names are
        // still added and later ones are dropped.
        if (!ChosenItemOf(name, item)) break;
        items.push_back(std::move(item));
      }
      AddItemsToFileList(items);
      break;
    }
    case dropNothing:
      break;
  }
  // The book window is shown only when the save prompt allowed it and the book opened.
  if (showBook) link.ShowBookWindow();
  link.FocusAfterDrop();
}
