/*
 * Holds the rules behind the save-archive window and the settings kept between its runs: the save
 * dialog, the last archive folder and the kind, path and volume size of the last new archive.
 * Helpers propose, complete and date names, parse and format volume sizes, and cycle the candidate
 * folders. DriveLinesFor describes the mount a path will be written to. CheckSaveArchiveAccept
 * checks the accepted fields in a fixed order and, on success, writes them into the request and
 * the remembered settings. The window itself is reached through a replaceable handler.
 */
#include "archive/SaveArchiveRequest.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/SettingsFile.h"
#include "archive/FileOperation.h"
#include "archive/OpenArchive.h"
#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"

namespace {

// Used both for the first value and by ResetSaveArchiveState, so a reset gives the same starting
// dialog.
TFileDialog NewSaveDialog() {
  TFileDialog dialog;
  dialog.Kind = fdSave;
  dialog.Title = "Select file for the archive";
  dialog.Filter = "Standard archives (zlka)|*.zlka|Self-decrypting archives (exe)|*.exe|All files (*.*)|*.*";
  return dialog;
}

}  // namespace

TFileDialog ArchiveSaveDialog = NewSaveDialog();
std::string LastArchiveFolder;
bool NewArchiveSelfDecrypting = false;
bool NewArchiveFullPaths = false;
double NewArchiveVolumeSizeMB = UnsplitVolumeSizeMB;

namespace {

// A function-local static is built on first use, so setting a handler does not depend on the order
// in which globals are initialised.
TSaveArchiveHandler& Handler() {
  static TSaveArchiveHandler handler;
  return handler;
}

// Compared in upper case, so ".EXE", ".exe" and ".Exe" all match.
bool HasExt(const std::string& name, const char* ext) { return UpperAscii(ExtractFileExt(name)) == UpperAscii(ext); }

std::string WithoutExt(const std::string& name) { return name.substr(0, name.size() - ExtractFileExt(name).size()); }

// Trims only spaces and tabs; text made only of those gives an empty string.
std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

int32_t Caution(const std::string& text, int32_t buttons = mbOK) {
  return ShowMessageDialog(text, buttons, mkCaution);
}

// A full path names a file: it begins with '/' and has a name after its last '/'.
bool IsFullFilePath(const std::string& path) { return path.size() > 1 && path[0] == '/' && path.back() != '/'; }

}  // namespace

bool RunSaveArchiveDialog(TSaveArchiveRequest& request) {
  // Without a handler the dialog counts as cancelled.
  return Handler() ? Handler()(request) : false;
}

// Returns the handler it replaces so the caller can put it back.
TSaveArchiveHandler SetSaveArchiveHandler(TSaveArchiveHandler handler) {
  TSaveArchiveHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void ApplySaveArchiveFlags() {
  // A flag character of '0' turns the setting on; any other value turns it off.
  NewArchiveSelfDecrypting = OptionFlag(5) == '0';
  NewArchiveFullPaths = OptionFlag(6) == '0';
}

void ResetSaveArchiveState() {
  ArchiveSaveDialog = NewSaveDialog();
  LastArchiveFolder.clear();
  NewArchiveSelfDecrypting = false;
  NewArchiveFullPaths = false;
  NewArchiveVolumeSizeMB = UnsplitVolumeSizeMB;
}

// Takes the first archN from 1 to 99 that does not exist: with arch1.zlka and arch2.zlka present
// it gives arch3.zlka. When all 99 exist it falls back to arch plus the extension, whether or not
// that exists. An empty folder gives an empty name.
std::string ProposeArchiveName(const std::string& folder, bool selfDecrypting) {
  if (folder.empty()) return {};
  const std::string ext = ArchiveExtOf(selfDecrypting);
  for (int n = 1; n <= 99; ++n) {
    const std::string name = JoinPath(folder, "arch" + std::to_string(n) + ext);
    if (!FileExists(name)) return name;  // FileExists sees folders too
  }
  return JoinPath(folder, "arch" + ext);
}

std::string DateTimeNameSuffix(const TLocalDateTime& now) {
  char text[32];
  // Zero-padded year-month-day, then an underscore and hour and minute, with no seconds.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d", now.Year, now.Month, now.Day, now.Hour, now.Minute);
  return text;
}

// Trailing spaces, '-', '_' and digits are cut from the stem, so a second press replaces the
// earlier suffix rather than adding another. "/a/arch1.zlka" becomes "/a/arch_" plus the suffix
// plus ".zlka", and pressing again cuts back to "/a/arch". A name without an extension gets the
// kind's extension.
std::string NameWithDate(const std::string& name, bool selfDecrypting, const std::string& suffix) {
  std::string ext = ExtractFileExt(name);
  std::string stem = name.substr(0, name.size() - ext.size());
  while (!stem.empty()) {
    const char c = stem.back();
    if (c != ' ' && c != '-' && c != '_' && !(c >= '0' && c <= '9')) break;
    stem.pop_back();
  }
  if (ext.empty()) ext = ArchiveExtOf(selfDecrypting);
  return stem + "_" + suffix + ext;
}

// Keeps a name that already fits. It swaps the other archive extension, or any extension when
// replaceAny is set, and otherwise appends. With replaceAny false "a.txt" becomes "a.txt.zlka";
// with it true, "a.zlka".
std::string WithArchiveExt(const std::string& name, bool selfDecrypting, bool replaceAny) {
  const char* wanted = ArchiveExtOf(selfDecrypting);
  if (HasExt(name, wanted)) return name;
  const char* other = ArchiveExtOf(!selfDecrypting);
  if (replaceAny || HasExt(name, other)) return WithoutExt(name) + wanted;
  return name + wanted;
}

// Accepts the no-split text or a plain decimal number that fills the whole trimmed text, with a
// comma taken as the point ("1,44" gives 1.44), between MinVolumeSizeMB and UnsplitVolumeSizeMB.
// On failure mb is left unchanged.
bool ParseVolumeSize(const std::string& text, double& mb) {
  std::string t = Trim(text);
  if (t == UnsplitVolumeText) {
    mb = UnsplitVolumeSizeMB;
    return true;
  }
  for (char& c : t)
    if (c == ',') c = '.';
  double value = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value, std::chars_format::fixed);
  if (t.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  if (value < MinVolumeSizeMB || value > UnsplitVolumeSizeMB) return false;
  mb = value;
  return true;
}

std::string VolumeSizeText(double mb) {
  if (mb >= UnsplitVolumeSizeMB) return UnsplitVolumeText;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", mb);
  return text;
}

// Megabytes are decimal: 1.44 gives 1440000 bytes and 650 gives 650000000.
int64_t VolumeSizeBytes(double mb) {
  if (mb >= UnsplitVolumeSizeMB) return UnsplitVolumeSize;
  return std::llround(mb * 1000000.0);
}

const std::vector<TVolumePreset> VolumePresets = {
    {"------", "------"},     {"1.44 MB", "1.44"},     {"650 MB", "650.00"},
    {"700  MB", "700.00"},    {"800  MB", "800.00"},   {"2.1   GB", "2100.00"},
    {"4.2   GB", "4200.00"},  {"4.7   GB", "4700.00"}, {"9.4   GB", "9400.00"},
};

// Only chosen files and folders not yet processed count. The trailing slash is dropped before
// taking the parent, so a chosen folder yields the folder that holds it; relative paths and "/"
// give nothing.
std::string ChosenItemFolder(const TFileListEntry& e) {
  if ((e.Kind != kindChosenFolder && e.Kind != kindChosenFile) || e.Status == stProcessed) return {};
  const std::string path = FolderWithoutSlash(e.Path);
  if (path.empty() || path[0] != '/' || path == "/") return {};
  return FolderOfPath(path);
}

std::string ProposedArchiveFolder(const std::string& lastFolder, const TFileListEntry* list,
                                  const std::string& saveDialogName) {
  if (!lastFolder.empty()) return FolderWithoutSlash(lastFolder);
  for (const TFileListEntry* e = list; e; e = e->Next)
    if (const std::string folder = ChosenItemFolder(*e); !folder.empty()) return folder;
  return saveDialogName.empty() ? std::string() : FolderOfPath(saveDialogName);
}

// The cycle is the last folder, the default folder and the parents of the chosen items, in that
// order, with empties and repeats dropped. If the current folder is in the cycle, the next one is
// returned, wrapping to the start: in [L, H, A], A gives L. A folder outside the cycle gives its
// first entry, and an empty cycle keeps the current folder.
std::string NextArchiveFolder(const std::string& current, const std::string& lastFolder,
                              const std::string& defaultFolder, const TFileListEntry* list) {
  std::vector<std::string> cycle;
  auto add = [&cycle](const std::string& folder) {
    if (folder.empty()) return;
    for (const std::string& f : cycle)
      if (f == folder) return;
    cycle.push_back(folder);
  };
  const std::string last = FolderWithoutSlash(lastFolder);
  const std::string home = FolderWithoutSlash(defaultFolder);
  if (last != home) add(last);
  add(home);
  for (const TFileListEntry* e = list; e; e = e->Next) add(ChosenItemFolder(*e));
  if (cycle.empty()) return FolderWithoutSlash(current);
  const std::string now = FolderWithoutSlash(current);
  for (size_t i = 0; i < cycle.size(); ++i)
    if (cycle[i] == now) return cycle[(i + 1) % cycle.size()];
  return cycle.front();
}

TDriveLines DriveLinesOf(bool found, const TMountInfo& mount, int64_t freeSpace, bool removable) {
  TDriveLines lines;
  if (!found) {
    lines.FileSystemLabel = "File system on drive";
    lines.FreeSpaceLabel = "Free space on drive";
    lines.FileSystem = "--";
    return lines;
  }
  lines.MountPoint = mount.MountPoint;
  lines.FileSystemLabel = "File system on drive " + mount.MountPoint + ":";
  lines.FreeSpaceLabel = "Free space on drive " + mount.MountPoint + ":";
  lines.FileSizeLimit = MaxFileSizeOn(mount);
  // FAT32 is recognised by its file size limit rather than by the reported name.
  if (lines.FileSizeLimit == Fat32MaxFileSize) {
    lines.FileSystem = "FAT32";
  } else {
    lines.FileSystem = UpperAscii(Trim(mount.FileSystem));
    if (lines.FileSystem.empty()) lines.FileSystem = "--";
  }
  lines.FreeSpace = freeSpace;
  lines.Removable = removable;
  return lines;
}

TDriveLines DriveLinesFor(const std::string& path) {
  // Only full paths are measured; anything else shows the unknown-drive lines.
  if (path.empty() || path[0] != '/') return DriveLinesOf(false, {}, -1, false);
  // The archive's folder may not exist yet: its nearest existing folder is
  // on the mount the archive will be written to.
  std::string folder = FolderOfPath(path);
  while (folder != "/" && !FolderExists(folder)) folder = FolderOfPath(folder);
  TMountInfo mount;
  if (!MountOf(folder, mount)) return DriveLinesOf(false, {}, -1, false);
  return DriveLinesOf(true, mount, FreeSpace(folder), IsRemovable(mount));
}

// The checks run in this order, and the first that fails shows its message and returns the field
// to focus. Any answer but Yes to the replace or create questions returns saStay. Only an accepted
// name changes the request and the remembered settings.
TSaveAcceptResult CheckSaveArchiveAccept(const TSaveAcceptInput& input, TSaveArchiveRequest& request) {
  const std::string& name = input.Name;
  const double mb = input.VolumeSizeMB;
  if (name.empty()) {
    Caution("Please specify file name for created archive");
    return saFocusName;
  }
  if (!(mb >= MinVolumeSizeMB && mb <= UnsplitVolumeSizeMB)) {
    Caution("Maximum size of single file of archive is incorrect");
    return saFocusSize;
  }
  // The kind must match the extension: .exe only for self-decrypting archives, any other extension
  // only for standard ones.
  if (HasExt(name, SelfDecryptingArchiveExt) != input.SelfDecrypting) {
    Caution("Self-decrypting archive must have .EXE extension (e.g. arch1.exe). Standard archive must have "
            "extension different than .EXE (e.g. arch1.zlka)");
    return saFocusName;
  }
  if (name.front() == ' ' || name.back() == ' ') {
    Caution("File name cannot begin or end with a space");
    return saFocusName;
  }
  if (!IsFullFilePath(name)) {
    Caution("Enter full path of the file (e.g. /home/user/arch1.zlka)");
    return saFocusName;
  }
  // Refused when an update keeps the file name of an archive that was not opened by its full path.
  if (request.Update && NameOfPath(name) == NameOfPath(request.UpdatedArchive) &&
      !IsFullFilePath(request.UpdatedArchive)) {
    Caution("Enter a file name different than " + NameOfPath(name) +
            " or enter full path of the archive when opening the archive");
    return saFocusName;
  }
  if (input.SelfDecrypting && mb < MinSelfDecryptingVolumeSizeMB) {
    Caution("Single file of self-decrypting archive must have size of at least 0.8 MB");
    return saFocusSize;
  }
  if (FolderExists(name)) {
    Caution("There exists folder " + name + " with the same name as name of archive. Change archive name");
    return saFocusName;
  }
  // Writing over the archive being updated asks nothing, since the update replaces it through its
  // temporary copy.
  const bool updatedItself =
      request.Update && (name == request.UpdatedArchive || SameFile(name, request.UpdatedArchive));
  if (!updatedItself && FileExists(name) &&
      Caution("Archive " + name + " already exists. Replace it with new archive?", mbYes + mbNo + mbCancel) != mbYes)
    return saStay;
  const std::string folder = FolderOfPath(name);
  if (!FolderExists(folder)) {
    if (Caution("Folder " + folder + " does not exist. Create it?", mbYes + mbNo + mbCancel) != mbYes) return saStay;
    if (!CreateFolderTree(folder)) {
      ShowMessageDialog("No access in creating folder " + folder, mbOK, mkError);
      return saStay;
    }
  }

  request.ArchivePath = name;
  request.SelfDecrypting = input.SelfDecrypting;
  request.FullPaths = input.FullPaths;
  request.Comment = input.Comment;
  request.VolumeSizeMB = mb;
  request.VolumeSize = VolumeSizeBytes(mb);
  request.OpenFilterIndex = input.SelfDecrypting ? 2 : 1;
  // Measured after a missing folder has been created, so the mount found is the one the archive
  // goes to.
  const TDriveLines drive = DriveLinesFor(name);
  request.MountPoint = drive.MountPoint;
  request.FileSystem = drive.FileSystem;
  request.FileSizeLimit = drive.FileSizeLimit;
  request.Removable = drive.Removable;
  request.FreeSpace = drive.FreeSpace;
  ArchiveSaveDialog.FileName = name;
  ArchiveSaveDialog.FilterIndex = input.SelfDecrypting ? 2 : 1;
  // "Open archive" proposes the archive just named.
  ArchiveOpenDialog().FileName = name;
  ArchiveOpenDialog().FilterIndex = request.OpenFilterIndex;
  LastArchiveFolder = folder;
  // Updates leave the remembered kind, path setting and size of new archives untouched.
  if (!request.Update) {
    NewArchiveSelfDecrypting = input.SelfDecrypting;
    NewArchiveFullPaths = input.FullPaths;
    NewArchiveVolumeSizeMB = mb;
  }
  return saAccepted;
}
