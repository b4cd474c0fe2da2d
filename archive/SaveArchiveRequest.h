// What the archive writer asks of the save-archive window (TForm9) and what it
// gets back, and the window's rules as plain functions: name proposals, the
// volume-size field, "Name + date", "Other folder", the drive lines and the
// checks of the accept button. The window installs itself as the handler of
// RunSaveArchiveDialog; tests install a scripted one; without a handler (the
// command line) the dialog counts as cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/FileDialog.h"
#include "engine/VolumeSet.h"  // UnsplitVolumeSize
#include "platform/DateTime.h"
#include "platform/Files.h"  // JoinPath, FolderWithoutSlash, WithSlash
#include "platform/Mounts.h"

struct TFileListEntry;  // mainwindow/FileList.h

// Volume sizes are offered in decimal megabytes; this many means "not split".
inline constexpr double UnsplitVolumeSizeMB = 9e12;
inline constexpr double MinVolumeSizeMB = 0.01;
inline constexpr double MinSelfDecryptingVolumeSizeMB = 0.8;
inline constexpr const char* UnsplitVolumeText = "------";

// The note the writer puts under the key: which key this archive gets.
enum TKeyNote { knNone, knVerified, knConstantKey, knRememberedKey, knVerificationCanceled };

struct TSaveArchiveRequest {
  // Set by the writer before the window is shown. For a new archive the
  // window offers a proposed name and the kind, locations box and size it was
  // left with (NewArchive... below); the inputs marked "update" are read
  // only for an update.
  bool Update = false;            // " Update" instead of " Encrypt"; no "Other folder"
  std::string UpdatedArchive;     // update: path of the archive being updated
  std::string ArchivePath;        // update: the open archive's path
  bool SelfDecrypting = false;    // update: the open archive's kind
  bool FullPaths = false;         // update: "Save original locations of files" ticked
  bool FullPathsEnabled = true;   // update: the box can be changed (the archive holds full paths)
  double VolumeSizeMB = UnsplitVolumeSizeMB;  // update: the archive's volume size
  std::string Comment;            // the comment shown
  TKeyNote KeyNote = knNone;

  // Results of an accepted window (ArchivePath, SelfDecrypting, FullPaths,
  // VolumeSizeMB and Comment above hold the user's choices).
  int64_t VolumeSize = UnsplitVolumeSize;  // bytes: VolumeSizeMB x 1,000,000, rounded
  // The target's mount as the window last showed it, for the writer's drive
  // checks: messages that name a drive name MountPoint.
  std::string MountPoint;         // "" when unknown
  std::string FileSystem;         // shown name: "FAT32" for vfat/msdos, else upper case; "--" unknown
  int64_t FileSizeLimit = -1;     // largest file on that file system; -1 no limit
  bool Removable = false;
  int64_t FreeSpace = -1;         // bytes; -1 unknown
  int OpenFilterIndex = 1;        // for the main window's archive open dialog: 2 for ".exe", else 1
};

// Shows the window; true when the user accepted (modal result OK).
bool RunSaveArchiveDialog(TSaveArchiveRequest& request);
using TSaveArchiveHandler = std::function<bool(TSaveArchiveRequest&)>;
// Installs the window (or a test's script); returns the previous handler.
TSaveArchiveHandler SetSaveArchiveHandler(TSaveArchiveHandler handler);

// State the window keeps between runs.
extern TFileDialog ArchiveSaveDialog;   // the window's SaveDialog1; the main window sets its FileName
extern std::string LastArchiveFolder;   // folder of the last accepted archive
extern bool NewArchiveSelfDecrypting;   // kind offered for a new archive (option flag 5)
extern bool NewArchiveFullPaths;        // locations box for a new archive (option flag 6)
extern double NewArchiveVolumeSizeMB;   // size offered for a new archive
// Sets the new-archive defaults from the option flags of the settings (start-up).
void ApplySaveArchiveFlags();
void ResetSaveArchiveState();

// --- Rules of the window -------------------------------------------------

inline constexpr const char* StandardArchiveExt = ".zlka";
inline constexpr const char* SelfDecryptingArchiveExt = ".exe";
inline const char* ArchiveExtOf(bool selfDecrypting) {
  return selfDecrypting ? SelfDecryptingArchiveExt : StandardArchiveExt;
}

// In folder, "arch1" + ext ... "arch99" + ext, the first name that is neither
// a file nor a folder, else "arch" + ext; "" when folder is empty.
std::string ProposeArchiveName(const std::string& folder, bool selfDecrypting);
// The folder a new archive is proposed in: that of the archive named last in
// this run (lastFolder), else that of the first chosen item of the list (Kind
// 1 or 2, Status other than 5), else that of the save dialog's name (the
// default folder); "" when none is known.
std::string ProposedArchiveFolder(const std::string& lastFolder, const TFileListEntry* list,
                                  const std::string& saveDialogName);

// "2024-05-17_1432".
std::string DateTimeNameSuffix(const TLocalDateTime& now);
// "Name + date": the name without extension and without trailing spaces,
// '-', digits and '_', then "_" + suffix and the extension (or that of the
// ticked kind when the name had none).
std::string NameWithDate(const std::string& name, bool selfDecrypting, const std::string& suffix);

// The extension rule of the kind buttons and of the save dialog: a standard
// archive gets ".zlka" in place of any other extension, a self-decrypting one
// ".exe". With replaceAny false (the save dialog) only a ".zlka" or ".exe" is
// replaced and other names get the extension appended.
std::string WithArchiveExt(const std::string& name, bool selfDecrypting, bool replaceAny);

// The volume-size field: "------" is not split; otherwise a comma becomes a
// point and the whole text must be a number from 0.01 to 9,000,000,000,000.
// False (and mb untouched) when the text is not such a value.
bool ParseVolumeSize(const std::string& text, double& mb);
// Two decimals, or "------" for the unsplit value.
std::string VolumeSizeText(double mb);
// The size in bytes, rounded to the nearest byte.
int64_t VolumeSizeBytes(double mb);

// The presets of the size list: item text and the value it puts in the field.
struct TVolumePreset {
  const char* Item;
  const char* Value;
};
extern const std::vector<TVolumePreset> VolumePresets;

// The folder that holds a chosen item (Kind 1 or 2, Status other than 5) of
// the list, without its '/'; "" for any other entry.
std::string ChosenItemFolder(const TFileListEntry& e);
// "Other folder": the folder that follows current in the cycle of the last
// archive folder (when it is not the default folder), the default archive
// folder, then the parent folders of the chosen items of the list (Kind 1 and
// 2, Status other than 5), in list order.
std::string NextArchiveFolder(const std::string& current, const std::string& lastFolder,
                              const std::string& defaultFolder, const TFileListEntry* list);

// The drive lines of the window for a target path.
struct TDriveLines {
  std::string FileSystemLabel;  // "File system on drive /media/stick:"
  std::string FreeSpaceLabel;   // "Free space on drive /media/stick:"
  std::string MountPoint;
  std::string FileSystem;       // "FAT32", "EXT4", or "--"
  int64_t FileSizeLimit = -1;
  bool Removable = false;
  int64_t FreeSpace = -1;
};
// From what is known of the mount (found false: nothing is known).
TDriveLines DriveLinesOf(bool found, const TMountInfo& mount, int64_t freeSpace, bool removable);
// Looks up the mount of the nearest existing folder of path.
TDriveLines DriveLinesFor(const std::string& path);

// The checks of the accept button, in order, with their messages. The values
// are the window's fields: name (Edit1), size (Edit2, already applied),
// kind, comment (Memo1).
enum TSaveAcceptResult {
  saAccepted,     // request filled, window closes with OK
  saFocusName,    // refused: focus back on Edit1
  saFocusSize,    // refused: focus back on Edit2
  saStay,         // a question was not answered Yes: stay in the window
};
struct TSaveAcceptInput {
  std::string Name;
  double VolumeSizeMB = UnsplitVolumeSizeMB;
  bool SelfDecrypting = false;
  bool FullPaths = false;
  std::string Comment;
};
TSaveAcceptResult CheckSaveArchiveAccept(const TSaveAcceptInput& input, TSaveArchiveRequest& request);
