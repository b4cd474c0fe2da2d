/*
 * Opens an encrypted archive in two modes that share one routine. OpenArchiveHeader reads and
 * checks the two header copies, checks the recorded sizes against the bytes on disk, reads the
 * comment, then reads the first and second copies of the file-name block. RunOpenCommand drives
 * the interactive mode: it picks a path, asks for or reuses a key, chooses decryption or update
 * mode and builds the root index. TestOpenArchive runs the same routine in test mode, which
 * accepts no damaged copy or comment. All of it shares the global OpenArchive, WorkKey, WorkBuffer
 * and volume-set slot OpenSet.
 */
#include "archive/OpenArchive.h"

#include "archive/ArchiveInfoRequest.h"

#include <cstring>

#include "archive/ArchiveFormat.h"
#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/SecretWipe.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"

// The archive currently open; ResetArchiveState and ResetOpenArchiveUnit wipe its comment and
// reset it.
TOpenArchive OpenArchive;
// Here these two are only cleared, by ResetOpenArchiveUnit.
std::string ArchiveToOpen;
int32_t RememberedOpenMode = 0;

namespace {

// Volume-set slot used by every engine call in this file.
constexpr int32_t OpenSet = 0;
// In an interactive read the progress caption is updated every 5000 entries and window messages
// are pumped every 256; for example, entry 256 pumps messages and entry 5000 shows "5000".
constexpr int64_t EntriesPerCaption = 5000;
constexpr int64_t EntriesPerPump = 256;

// Statuses of a file-name block copy.
constexpr int32_t csGood = 0;
// csRead covers seek and read failures, including the user giving up a retry; csMac covers any
// other failing reader code.
constexpr int32_t csRead = 1;
constexpr int32_t csMac = 2;
constexpr int32_t csRefused = 3;  // passed its MAC, but holds a name that cannot be used

// The comment bytes are overwritten before the whole struct is replaced, so the old text is not
// left in the string's buffer.
void ClearOpenArchive(TOpenArchive& archive) {
  WipeBytes(archive.Comment.data(), archive.Comment.size());
  archive = TOpenArchive{};
}

// Header copies (step 2 of the open routine). Returns oaOpened with the set
// open, or the routine's result.
int32_t OpenHeaderCopies(TOpenRun run, const std::string& path, bool keyRemembered) {
  // Loops only while the user picks Retry. With one good copy, a test run closes the set and
  // fails, while an interactive run warns and goes on.
  for (;;) {
    const int32_t r = OpenVolumeSet(OpenSet, path);
    if (r == ohBothGood) return oaOpened;
    if (r == ohOneGood) {
      if (run == orTest) {
        CloseVolumeSet(OpenSet, false);
        return oaFailed;
      }
      ShowMessageDialog("Disk read errors or MAC errors in decrypting one of the two copies of header of archive " +
                            path +
                            ". Archive could be open only thanks to the second copy of the header. We RECOMMEND "
                            "TO UPDATE THE ARCHIVE - OPEN THE ARCHIVE FOR UPDATE AND PRESS 'UPDATE'",
                        mbOK, mkError);
      return oaOpened;
    }
    std::string text;
    int32_t buttons = mbRetry | mbBreak;
    switch (r) {
      case ohBothUnreadable:
        text = "Error in reading both copies of header of archive " + path + ". Archive cannot be open";
        break;
      case ohBothFailMac:
        text = "MAC: Error in opening archive " + path + ". Wrong key or archive corrupted";
        // Retrying with the same remembered key cannot change the MAC result, so only Break is
        // offered.
        if (keyRemembered) buttons = mbBreak;
        break;
      case ohUnreadableAndFailMac:
        text = "Disk read errors and MAC errors in decrypting both copies of header of archive " + path +
               ". Archive cannot be open";
        break;
      default:
        text = "Error in opening archive " + path;
        break;
    }
    if (ShowMessageDialog(text, buttons, mkError) != mbRetry) return oaFailed;
    // After Retry on a MAC failure, an interactive run returns so the caller can ask for a new key
    // instead of rereading the same header.
    if (r == ohBothFailMac && run == orInteractive) return oaAskKeyAgain;
  }
}

// The comment (step 5). false on a memory failure.
bool ReadComment(TOpenArchive& archive) {
  // Resetting first keeps a comment or damage flag from an earlier archive from carrying over.
  archive.Comment.clear();
  archive.CommentDamaged = false;
  // A length of zero or less means the archive has no comment.
  const int64_t length = CommentLength(NameBlockPos, CommentPos);
  if (length <= 0) return true;
  for (;;) {
    const bool sought = SeekVolumeSet(OpenSet, false, CommentPos) == 0;
    // A failed seek is handled like read code 1. The codes are 0 for good, 1 for a read error, 2
    // for a MAC failure (warned about, but the open continues) and 3 for a memory failure.
    const int32_t r = sought ? ReadCommentBlock(OpenSet, length, archive.Comment) : 1;
    if (r == 3) return false;
    if (r == 2) {
      archive.CommentDamaged = true;
      ShowMessageDialog("MAC: Error in decrypting archive comment - archive " + archive.Path +
                            " could be corrupted. Attempt to open archive will continue",
                        mbOK, mkError);
      return true;
    }
    if (r == 0) return true;
    const std::string text = sought ? "Error in reading encrypted comment from archive " + archive.Path
                                    : "Error in seek operation in archive " + archive.Path +
                                          ". Archive comment cannot be decrypted";
    // Continue drops the comment and marks it damaged, and the open still goes on.
    if (ShowMessageDialog(text, mbRetry | mbContinue, mkError) != mbRetry) {
      archive.CommentDamaged = true;
      archive.Comment.clear();
      return true;
    }
  }
}

// Outcome of reading one name-block copy; when this copy is used, Entries and LocalNames go into
// the archive.
struct TCopyRead {
  int32_t Status = csGood;
  bool Cancelled = false;
  bool NoMemory = false;
  int64_t Entries = 0;
  // Starts true and becomes false at the first foreign name.
  bool LocalNames = true;
  TNameBlockReader::TRefusedName Refused;  // csRefused: the first such item
};

// A folder's path in the list ends with '/'.
std::string ListPath(const TNameEntry& entry) {
  const bool folder = entry.Kind == kindChosenFolder || entry.Kind == kindFoundFolder;
  // Example: the folder "docs" becomes "docs/", "docs/" stays as it is, and file names are not
  // changed.
  return folder && !entry.Name.ends_with('/') ? entry.Name + "/" : entry.Name;
}

// A name written on another system: no leading '/', or a network name.
bool IsForeignFullPath(const std::string& name) { return !name.starts_with('/') || name.starts_with("//"); }

// Reads copy (1 or 2) of entryBytes at position (step 6); fills the file list
// when fillList.
TCopyRead ReadNameCopy(TOpenRun run, const std::string& path, int copy, int64_t position, int64_t entryBytes,
                       bool fillList) {
  TCopyRead result;
  // Only messages about the first copy mention the fallback, because the second copy has none.
  const std::string fallBack = copy == 1 ? ". Second copy of file-name-block will be used" : "";
  // The reader works in the shared WorkBuffer, which RunOpenCommand wipes after each open attempt.
  TNameBlockReader reader(OpenSet, WorkBuffer, entryBytes);
  for (;;) {
    const bool sought = SeekVolumeSet(OpenSet, false, position) == 0;
    // Only the seek and the first entry can be retried; any Begin result other than nrEntry is
    // shown as a read error.
    if (sought && reader.Begin() == nrEntry) break;
    const std::string text = (sought ? "Error in reading from archive " : "Error in seek operation in archive ") +
                             path + fallBack;
    // OK gives up this copy and marks it csRead.
    if (ShowMessageDialog(text, mbOK | mbRetry, mkError) != mbRetry) {
      result.Status = csRead;
      return result;
    }
  }
  TNameEntry entry;
  for (;;) {
    const int32_t r = reader.Next(entry);
    if (r == nrEnd) break;
    if (r != nrEntry) {
      // Failures in mid-block are not retried: nrRead gives csRead and any other code gives csMac.
      result.Status = r == nrRead ? csRead : csMac;
      return result;
    }
    ++result.Entries;
    if (IsForeignFullPath(entry.Name)) result.LocalNames = false;
    if (fillList) {
      // If AppendEntry fails, NoMemory is set, and the caller gives that priority over every other
      // outcome.
      if (!AppendEntry(entry.Kind, ListPath(entry), 0, stSettled, entry.Position, entry.Size)) {
        result.NoMemory = true;
        return result;
      }
    }
    if (run == orInteractive) {
      if (result.Entries % EntriesPerCaption == 0) SetProgressCaption(std::to_string(result.Entries));
      if (result.Entries % EntriesPerPump == 0) UserInterface().ProcessMessages();
      // Cancel is checked only in an interactive run; a test run clears CancelRequested at the end
      // of OpenArchiveHeader.
      if (CancelRequested) {
        result.Cancelled = true;
        return result;
      }
    }
  }
  // Wipes the last decrypted name left in entry.
  WipeBytes(entry.Name.data(), entry.Name.size());
  // Finish gives the final verdict on the block: nrEntry accepts it, nrRefused keeps the refused
  // item for the report, and any other code except nrRead counts as a MAC failure.
  const int32_t r = reader.Finish();
  if (r == nrRead) {
    ShowMessageDialog("Error in reading from archive " + path + fallBack, mbOK, mkError);
    result.Status = csRead;
  } else if (r == nrRefused) {
    result.Status = csRefused;
    result.Refused = reader.Refused();
  } else if (r != nrEntry) {
    result.Status = csMac;
  }
  return result;
}

// The closing message by the pair of copy statuses; none when both are good.
// A copy that passed its MAC while it holds a name that could lead elsewhere
// (".." and the like) was written that way: the archive is refused whatever
// the other copy holds, and the message names that item.
void ReportNameCopies(const std::string& path, const TCopyRead& copy1, const TCopyRead& copy2) {
  // The order of tests decides the message. Example: s1 csRead with s2 csMac gives the mixed
  // both-copies message, while s1 csGood with s2 csMac gives the one-copy MAC message.
  const int32_t s1 = copy1.Status, s2 = copy2.Status;
  std::string text;
  if (s1 == csRefused || s2 == csRefused) {
    const TNameBlockReader::TRefusedName& refused = s1 == csRefused ? copy1.Refused : copy2.Refused;
    text = "Archive " + path + " holds an item whose name " + refused.Reason +
           (refused.Name.empty() ? "" : ": " + refused.Name) + ". Such a name is refused. Archive cannot be open";
  } else if (s1 == csMac && s2 == csMac)
    text = "MAC: Error in decrypting both copies of file-name-block of archive " + path +
           ". Archive could be corrupted. Archive cannot be open";
  else if (s1 == csRead && s2 == csRead)
    text = "Error in reading both copies of file-name-block of archive " + path +
           ". Archive cannot be open. Reset computer or copy archive to another disk and try again";
  else if (s1 != csGood && s2 != csGood)
    text = "MAC decryption errors and read errors in both copies of file-name-block of archive " + path +
           ". Archive could be corrupted. Archive cannot be open. Reset computer or copy archive to another disk "
           "and try again";
  else if (s1 == csRead || s2 == csRead)
    text = "Read error in one of the two copies of file-name-block of archive " + path +
           ". Archive could be open only thanks to the second copy of the block. We RECOMMEND TO UPDATE THE "
           "ARCHIVE - OPEN THE ARCHIVE FOR UPDATE AND PRESS 'UPDATE'";
  else if (s1 == csMac || s2 == csMac)
    text = "MAC: Error in decrypting one of the two copies of file-name-block of archive " + path +
           ". Archive could be corrupted. Archive could be open only thanks to the second copy of the block. We "
           "RECOMMEND TO UPDATE THE ARCHIVE - OPEN THE ARCHIVE FOR UPDATE AND PRESS 'UPDATE'";
  if (!text.empty()) ShowMessageDialog(text, mbOK, mkError);
}

constexpr const char* OpenMemoryMessage = "Memory allocation error. Archive cannot be open";

}  // namespace

// The extension is compared without regard to case, so "a.Exe" counts.
bool IsSelfDecryptingName(const std::string& path) { return UpperAscii(ExtractFileExt(path)) == ".EXE"; }

int32_t OpenArchiveHeader(TOpenRun run, TOpenArchive& archive, bool keyRemembered) {
  // Window messages are pumped before the long work starts.
  UserInterface().ProcessMessages();
  const std::string& path = archive.Path;
  // An interactive open discards the previous list before a new one is filled.
  if (run == orInteractive) DisposeFileList();
  if (!WorkBuffer && !AllocateWorkBuffer()) {
    ShowMessageDialog(OpenMemoryMessage, mbOK, mkError);
    return oaFailed;
  }

  ReadSelfDecrypting = archive.SelfDecrypting;
  const int32_t header = OpenHeaderCopies(run, path, keyRemembered);
  // oaFailed and oaAskKeyAgain go straight back to the caller; the set is open only on oaOpened.
  if (header != oaOpened) return header;
  archive.Compressed = ArchiveCompressed;
  archive.FullPaths = ArchiveFullPaths;
  archive.VolumeSize = VolumeSets[OpenSet].VolumeSize;
  archive.VolumeCount = VolumeSets[OpenSet].VolumeCount;

  int64_t entryBytes;
  for (;;) {
    // Retry computes the size and checks it again; Break closes the set and fails.
    entryBytes = NameBlockEntryBytes(VolumeSetSize(OpenSet), NameBlockPos);
    // The header's volume size and count make the size above; the comment and
    // each name-block copy must also fit in the bytes the files really hold.
    const int64_t onDisk = VolumeSetBytesOnDisk(OpenSet);
    const int64_t comment = CommentLength(NameBlockPos, CommentPos);
    // A negative onDisk means the size on disk is unknown. A comment or copy longer than onDisk
    // minus one frame cannot be held by the files, whatever the header says.
    if (onDisk < 0 || (comment > 0 && comment > onDisk - BlockFrameSize) || entryBytes > onDisk - BlockFrameSize)
      entryBytes = -1;
    if (entryBytes >= 0) break;
    if (ShowMessageDialog("Error in determining size of archive " + path + ". Archive cannot be open",
                          mbRetry | mbBreak, mkError) != mbRetry) {
      CloseVolumeSet(OpenSet, false);
      return oaFailed;
    }
  }

  if (run == orInteractive) {
    // The range is 100 and the bar is set straight to 50; this function makes no further updates.
    ShowProgress("Opening archive - decrypting file names", 100);
    UpdateProgress(50);
  }

  // The comment is read first, and a memory failure there skips the names.
  bool noMemory = !ReadComment(archive);
  TCopyRead copy1, copy2;
  // With entryBytes 0 both copies stay csGood with zero entries.
  if (!noMemory && entryBytes > 0) {
    // Only an interactive run fills the list, and it does so from copy 1.
    copy1 = ReadNameCopy(run, path, 1, NameBlockPos, entryBytes, run == orInteractive);
    noMemory = copy1.NoMemory;
    if (!noMemory && !copy1.Cancelled) {
      // A failed copy 1 may have left part of a list, so it is discarded and copy 2 fills it
      // again; when copy 1 is good, copy 2 is only checked. A cancel during copy 1 skips copy 2,
      // which keeps its default csGood.
      const bool refill = run == orInteractive && copy1.Status != csGood;
      if (refill) DisposeFileList();
      copy2 = ReadNameCopy(run, path, 2, NameBlockPos + BlockFrameSize + entryBytes, entryBytes, refill);
      noMemory = copy2.NoMemory;
    }
  }
  // Counts come from copy 1 when it is good and from copy 2 otherwise, even if copy 2 failed too.
  const TCopyRead& used = copy1.Status == csGood ? copy1 : copy2;
  archive.EntryCount = used.Entries;
  archive.LocalNames = used.LocalNames;

  int32_t result = oaOpened;
  // A refused copy fails the open even when the other copy is good.
  const bool bothFailed = (copy1.Status != csGood && copy2.Status != csGood) || copy1.Status == csRefused ||
                          copy2.Status == csRefused;
  if (run == orInteractive) {
    CloseProgress();
    // An interactive open accepts one bad copy and a damaged comment; a test run below requires
    // every part to be good.
    if (copy1.Cancelled || copy2.Cancelled || noMemory || bothFailed) {
      DisposeFileList();
      result = oaFailed;
    }
  } else {
    CancelRequested = false;
    if (noMemory || archive.CommentDamaged || copy1.Status != csGood || copy2.Status != csGood) result = oaFailed;
  }

  // The set is closed before any closing message is shown.
  CloseVolumeSet(OpenSet, false);
  // The memory message takes the place of the copy report.
  if (noMemory)
    ShowMessageDialog(OpenMemoryMessage, mbOK, mkError);
  else
    ReportNameCopies(path, copy1, copy2);
  return result;
}

int32_t TestOpenArchive(const std::string& path, bool selfDecrypting) {
  TOpenArchive archive;
  archive.Path = path;
  archive.SelfDecrypting = selfDecrypting;
  const int32_t result = OpenArchiveHeader(orTest, archive);
  ClearOpenArchive(archive);
  // 0 means opened and 1 means any failure.
  return result == oaOpened ? 0 : 1;
}

std::string CompleteArchiveExtension(const std::string& name, int filterIndex) {
  static constexpr const char* Extensions[] = {".zlka", ".exe", ".dat"};
  // The filter index starts at 1: index 2 with "backup" gives "backup.exe", and index 0 or 4
  // leaves the name unchanged.
  if (filterIndex < 1 || filterIndex > 3) return name;
  // A name with an extension of its own names the file the user means (an
  // archive written as .zlka opened with the .exe filter still chosen).
  if (!ExtractFileExt(name).empty()) return name;
  return name + Extensions[filterIndex - 1];
}

bool ConfirmArchiveClose(int32_t mode, bool itemsChosen, bool decryptedSinceOpen, bool changesPending) {
  const char* text = nullptr;
  if (mode == OpenForDecryption && itemsChosen && !decryptedSinceOpen)
    text = "Archive will be CLOSED. To decrypt selected files press Cancel and then Decrypt";
  else if (mode == OpenForUpdate && changesPending)
    text = "Archive will be CLOSED. To update selected files press Cancel and then Update";
  // Returns true without asking when no warning applies; otherwise only Cancel keeps the archive
  // open.
  return !text || ShowMessageDialog(text, mbOK | mbCancel, mkInformation) != mbCancel;
}

void ResetArchiveState() {
  DisposeFileList();
  WipeBytes(WorkKey, sizeof WorkKey);
  ClearOpenArchive(OpenArchive);
  UserInterface().ProcessMessages();
}

int32_t RunOpenCommand(TOpenCommand& command) {
  // Runs the caller's hook and then wipes the list, key and archive; it is used on each failure
  // path and once before opening.
  const auto reset = [&command] {
    if (command.OnReset) command.OnReset();
    ResetArchiveState();
  };
  std::string path = command.PresetPath;
  if (path.empty()) {
    TFileDialog& dialog = ArchiveOpenDialog();
    // A cancelled dialog returns before anything is reset, so an archive that is already open
    // stays open.
    if (!dialog.Execute()) return ocUnchanged;
    path = dialog.FileName;
  }
  reset();
  command.RememberNow = false;
  // By default the remembered mode goes back unchanged; it changes only when the user is asked or
  // a new key is remembered.
  command.RememberedModeOut = command.RememberedMode;

  // Ignore lets the open go on with a missing file; OK or Cancel fails.
  if (!FileExists(path) &&
      ShowMessageDialog("File " + path + " does not exist", mbOK | mbCancel | mbIgnore, mkError) != mbIgnore) {
    reset();
    return ocFailed;
  }
  TOpenArchive& archive = OpenArchive;
  archive.Path = path;
  archive.Folder = FolderOfPath(path);
  archive.SelfDecrypting = IsSelfDecryptingName(path);

  TKeyRequestResult key;
  int32_t opened;
  for (;;) {
    // A remembered key is copied into WorkKey, and with it the loop runs once.
    if (command.KeyRemembered) {
      std::memcpy(WorkKey, RememberedKey, sizeof WorkKey);
    } else {
      key = RequestKey(KeyTagOpenArchive);
      if (!key.Accepted) {
        reset();
        return ocFailed;
      }
    }
    opened = OpenArchiveHeader(orInteractive, archive, command.KeyRemembered);
    // The buffers are wiped after every attempt, so decrypted data is not left between key
    // retries.
    if (WorkBuffer) WipeBytes(WorkBuffer, WorkBufferSize);
    WipeBytes(IvBuffer, sizeof IvBuffer);
    // Repeats only after a header MAC failure, a Retry and a typed key.
    if (opened != oaAskKeyAgain || command.KeyRemembered) break;
  }
  if (opened != oaOpened) {
    reset();
    return ocFailed;
  }

  // The mode comes from the key dialog, otherwise from the remembered mode, otherwise from a
  // question whose answer becomes the remembered mode.
  if (!command.KeyRemembered) {
    command.Mode = key.ArchiveOpenMode == OpenForUpdate ? OpenForUpdate : OpenForDecryption;
  } else if (command.RememberedMode != 0) {
    command.Mode = command.RememberedMode == OpenForUpdate ? OpenForUpdate : OpenForDecryption;
  } else {
    const int32_t answer = ShowMessageDialog("To open the archive for decryption press 'Yes'.  For update press 'No'",
                                             mbYes | mbNo | mbCancel, mkInformation);
    if (answer != mbYes && answer != mbNo) {
      reset();
      return ocFailed;
    }
    command.Mode = answer == mbYes ? OpenForDecryption : OpenForUpdate;
    command.RememberedModeOut = command.Mode;
  }
  // A newly remembered key stores the chosen mode with it.
  if (!command.KeyRemembered && key.RememberKey) {
    command.RememberNow = true;
    command.RememberedModeOut = command.Mode;
    ShowMessageDialog(KeyRememberedMessage, mbOK, mkInformation);
  }

  // The root index is built from the filled list; if it fails, all state is reset.
  if (!BuildRootIndex()) {
    ShowMessageDialog(OpenMemoryMessage, mbOK, mkError);
    reset();
    return ocFailed;
  }
  return ocOpened;
}

TFileDialog& ArchiveOpenDialog() {
  // Built once on first use; every later call and ResetOpenArchiveUnit share this one dialog.
  static TFileDialog dialog = [] {
    TFileDialog d;
    d.Kind = fdOpen;
    d.Title = "Select archive to open";
    d.Filter = OpenArchiveFilter;
    d.Complete = CompleteArchiveExtension;
    return d;
  }();
  return dialog;
}

void ResetOpenArchiveUnit() {
  ClearOpenArchive(OpenArchive);
  ArchiveToOpen.clear();
  RememberedOpenMode = 0;
  TFileDialog& dialog = ArchiveOpenDialog();
  // Index 1 selects ".zlka" completion.
  dialog.FilterIndex = 1;
  dialog.FileName.clear();
  dialog.InitialDir.clear();
}

TArchiveInfo DescribeOpenArchive(const TOpenArchive& archive) {
  TArchiveInfo info;
  info.Path = archive.Path;
  info.SelfDecrypting = archive.SelfDecrypting;
  info.VolumeCount = archive.VolumeCount;
  info.MaxVolumeSize = archive.VolumeSize;
  info.Compressed = archive.Compressed;
  info.FullPaths = archive.FullPaths;
  info.Comment = archive.Comment;
  info.TotalSize = 0;
  // Sums the sizes of the volume files and stops at the first size that cannot be read, leaving
  // -1. Example: sizes 100 and 200 give 300, and 100 then -1 gives -1.
  for (int32_t k = 0; k < info.VolumeCount && info.TotalSize >= 0; ++k) {
    const int64_t size = FileSizeOf(VolumeName(info.Path, k));
    info.TotalSize = size < 0 ? -1 : info.TotalSize + size;
  }
  return info;
}
