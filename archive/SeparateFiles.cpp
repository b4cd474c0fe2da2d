#include "archive/SeparateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "app/CommandLineState.h"
#include "app/SettingsFile.h"
#include "archive/DecryptTarget.h"
#include "archive/FileOperation.h"
#include "archive/Wipe.h"
#include "dialogs/FileDialog.h"
#include "dialogs/UserInterface.h"
#include "engine/QelmCipher.h"
#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Attributes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"

namespace {

constexpr uint32_t ZlkcHeadLength = IvLength + ZlkcCheckLength;

enum TFileEnd { feNext, feAbort };
// The first four are PumpBlocks' results.
enum TFault { fNone = pumpDone, fRead = pumpRead, fWrite = pumpWrite, fBreak = pumpBreak, fMac };

// Texts that differ between the two directions.
struct TDirection {
  const char* Heading;
  const char* Verb;
  const char* Done;
  const char* WriteError;
  const char* ReadError;
};
constexpr TDirection Encrypting{"Encryption of files", "Encryption", "encrypted", "Error in writing to encrypted file ",
                                "Error in reading from file "};
constexpr TDirection Decrypting{"Decryption of files", "Decryption", "decrypted", "Error in writing to decrypted file ",
                                "Error in reading from encrypted file "};

bool HasZlkcExtension(const std::string& path) { return UpperAscii(ExtractFileExt(path)) == ".ZLKC"; }

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string NormalizedFolder(const std::string& folder) {
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  return bare;
}

struct TSource {
  TFile File;
  int32_t Permissions = -1;  // -1: not known, not applied
  int32_t Date = UnknownDosDateTime;
  int64_t Size = -1;
  uint64_t Device = 0, Inode = 0;
};

class TSeparateRun {
public:
  TSeparateRun(const TSeparateJob& job, bool decrypt)
      : Job(job), Decrypt(decrypt), Dir(decrypt ? Decrypting : Encrypting) {}
  int Run();

private:
  const TSeparateJob& Job;
  const bool Decrypt;
  const TDirection& Dir;
  TOperationBuffer Buffer;
  // Sources are reached as listed: no link below what the user chose, never
  // another file than the walk saw.
  TListedItems Listed;
  TOutputFile Output;  // the one output being written
  // The folder outputs go to, kept open while one folder's files are written.
  TTargetFolder OutFolder;
  std::string OutFolderPath;
  // Outputs placed since the last sync point, in the batch's order; Entry is
  // null for one that already failed otherwise.
  struct TPending {
    TFileListEntry* Entry;
    std::string Target;
    uint16_t OldStatus;
  };
  TSyncBatch Batch;
  std::vector<TPending> Pending;

  // Answers that hold for the rest of the run.
  bool SkipUnopenable = false, SkipNoSize = false, SkipUncreatable = false, SkipSmall = false;
  int32_t ZlkcNameAnswer = 0;  // encryption: mbYesToAll skips, mbNoToAll encrypts every .zlkc name unasked
  bool NotZlkcShown = false;   // decryption: names without .zlkc were reported once
  int32_t ExistingAnswer = 0;  // mbYesToAll overwrites, mbNoToAll skips every existing target unasked
  bool KeyAcceptedDone = false;
  bool KeyBreak = false;
  std::string LastFolder;
  // Folders this run created whose entries in their parents are not yet
  // synced; done before a file in them counts as written.
  std::vector<std::string> UnsyncedFolders;
  // Hidden temporary files already named to the user.
  std::set<std::string> ReportedLeftovers;
  // Files this run wrote or processed. A target that is one of them is
  // refused: two sources with one target would otherwise leave only the
  // second's output while both sources are deleted.
  std::set<std::pair<uint64_t, uint64_t>> Claimed;

  TFileEnd EncryptEntry(TFileListEntry& e);
  TFileEnd DecryptEntry(TFileListEntry& e);
  TFault EncryptInto(const TFileListEntry& e, TSource& source);
  TFault DecryptInto(TSource& source);
  bool OpenSource(TFileListEntry& e, TSource& source, TFileEnd& end);
  bool WriteOutput(TFileListEntry& e, TSource& source, TFileEnd& end);
  bool OpenOutFolder(const TItemTarget& target, bool create);
  bool ReachOutFolder(const TItemTarget& target, TFileEnd& end);
  bool CreateAgain(const TItemTarget& target, const std::string& reason, TFileEnd& end);
  bool PrepareTarget(const std::string& path, const TItemTarget& target, const TSource& source, bool& existed,
                     TFileEnd& end);
  bool CreateOutput(const TItemTarget& target, TFileEnd& end);
  bool CommitOutput(const std::string& target, const TSource& source, bool replace, bool batched);
  bool SyncCreatedFolders(bool batched);
  bool SyncPending();
  bool Failed(TFault fault, int error, const std::string& path, const std::string& target, const std::string& more,
              TFileEnd& end);
  void Processed(TFileListEntry& e, const TSource& source);
  bool TargetOf(const std::string& path, TItemTarget& target) const;
  int RemoveSources();
  std::string StoppedText() const;
};

void TSeparateRun::Processed(TFileListEntry& e, const TSource& source) {
  e.Status = stProcessed;
  Claimed.emplace(source.Device, source.Inode);
  Claimed.emplace(Output.Device(), Output.Inode());
}

// Where the output of path goes: beside it, or into the target folder, below
// which it takes the place it has below the chosen item's folder. False when
// that would lead out of the target folder (a chosen name ending in "..").
bool TSeparateRun::TargetOf(const std::string& path, TItemTarget& target) const {
  const std::string name = Decrypt ? path.substr(0, path.size() - 5) : path + ZlkcExtension;
  if (Job.TargetFolder.empty()) {
    target.Base = FolderOfPath(name);
    target.Parts = {NameOfPath(name)};
    return true;
  }
  return ItemTargetBelow(Job.TargetFolder, std::string_view(name).substr(ChosenParentLength(path)), target);
}


// Opens the source and reads what its output takes from it; false with end
// set when the file is skipped or the run broken off.
bool TSeparateRun::OpenSource(TFileListEntry& e, TSource& source, TFileEnd& end) {
  const std::string& path = e.Path;
  for (int32_t answer = mbRetry; answer == mbRetry;) {
    TPinnedEntry pinned;
    source.File = Listed.Pin(e, pinned) ? pinned.OpenForReading() : TFile();
    if (source.File.IsOpen()) break;
    answer = AskSkipRetry("No access in opening file " + path + ReasonText(errno) + ". Skip this file?",
                          SkipUnopenable);
    if (answer != mbRetry) {
      end = answer == mbBreak ? feAbort : feNext;
      return false;
    }
  }
  for (;;) {
    // Size, date, permission bits and identity all of the file opened.
    struct stat st {};
    source.Size = e.Size = ::fstat(source.File.Fd(), &st) == 0 ? st.st_size : -1;
    if (source.Size >= 0) {
      source.Permissions = static_cast<int32_t>(st.st_mode & 0777);
      source.Date = DosDateTimeFromTime(st.st_mtim.tv_sec);
      source.Device = st.st_dev;
      source.Inode = st.st_ino;
      NoteRead(e, st);
      return true;
    }
    const int32_t answer =
        AskSkipRetry("Error in determining size of file " + path + ". Skip this file?", SkipNoSize);
    if (answer != mbRetry) {
      end = answer == mbBreak ? feAbort : feNext;
      return false;
    }
  }
}

// Opens the folder the output of target goes into, kept open for the files
// after it. Below a target folder each folder is opened (with create, made)
// from the one above it without following links; the target folder itself is
// the user's choice and is taken as it is. False with errno set.
bool TSeparateRun::OpenOutFolder(const TItemTarget& target, bool create) {
  const std::string folder = target.FolderPath();
  if (folder == OutFolderPath) return true;
  OutFolderPath.clear();
  if (create && !CreateFolderTree(target.Base, &UnsyncedFolders)) return false;
  if (OutFolder.Open(target, target.Parts.size() - 1, create, nullptr) != tfOpened) return false;
  OutFolderPath = folder;
  return true;
}

// Creates the output's folder below a target folder (asked again when it
// fails: Retry, Break, Ignore) and opens it; false with end set when the file
// is skipped or the run broken off.
bool TSeparateRun::ReachOutFolder(const TItemTarget& target, TFileEnd& end) {
  end = feNext;
  const std::string folder = WithSlash(target.FolderPath());
  if (!Job.TargetFolder.empty() && folder != LastFolder) {
    LastFolder = folder;
    while (!OpenOutFolder(target, true)) {
      const std::string reason = ReasonText(errno);
      const int32_t answer = ShowMessageDialog("No access in creating folder " + folder + reason + ". " + Dir.Verb +
                                                   " cannot proceed",
                                               mbRetry | mbBreak | mbIgnore, mkError);
      if (answer == mbBreak) {
        end = feAbort;
        return false;
      }
      if (answer != mbRetry) break;
    }
  }
  while (!OpenOutFolder(target, false))
    if (!CreateAgain(target, ReasonText(errno), end)) return false;
  return true;
}

// The output could not be created (for reason): true when the user asks to
// try again, else false with end set (skipped, or the run broken off).
bool TSeparateRun::CreateAgain(const TItemTarget& target, const std::string& reason, TFileEnd& end) {
  const int32_t answer =
      AskSkipRetry("No access in creating file " + target.Path() + reason + ". Skip this file?", SkipUncreatable);
  end = answer == mbBreak ? feAbort : feNext;
  return answer == mbRetry;
}

// Refuses a target this run already used and asks before an existing file is
// replaced; false with end set when the file is skipped or the run broken
// off. The name is looked at in the output's open folder.
bool TSeparateRun::PrepareTarget(const std::string& path, const TItemTarget& target, const TSource& source,
                                 bool& existed, TFileEnd& end) {
  end = feNext;
  struct stat st {};
  existed = ::fstatat(OutFolder.Fd(), target.Parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!existed) return true;
  if (Claimed.count({st.st_dev, st.st_ino}) > 0 || (st.st_dev == source.Device && st.st_ino == source.Inode)) {
    if (ShowMessageDialog("File " + target.Path() + " was already used by this operation. File " + path +
                              " will be skipped and kept",
                          mbOK | mbBreak, mkError) == mbBreak)
      end = feAbort;
    return false;
  }
  if (Job.Overwrite || ExistingAnswer == mbYesToAll) return true;
  if (ExistingAnswer == mbNoToAll) return false;
  const int32_t answer = ShowMessageDialog("File " + target.Path() + " already exists. Overwrite it?",
                                           mbYes | mbYesToAll | mbNo | mbNoToAll | mbBreak, mkCaution);
  if (answer == mbYesToAll || answer == mbNoToAll) ExistingAnswer = answer;
  if (answer == mbBreak) end = feAbort;
  return answer == mbYes || answer == mbYesToAll;
}

bool TSeparateRun::CreateOutput(const TItemTarget& target, TFileEnd& end) {
  for (;;) {
    if (OpenOutFolder(target, false) && Output.Create(OutFolder.Fd(), OutFolderPath)) break;
    const std::string reason = ReasonText(errno);
    OutFolderPath.clear();  // opened afresh for a retry
    if (!CreateAgain(target, reason, end)) return false;
  }
  ReportLeftovers(Output.Leftovers, ReportedLeftovers);
  return true;
}

// Sync point: the folders this run created are recorded in their parents
// before any file in them counts as written (and its source may go); in a
// batch, when the batch is synced.
bool TSeparateRun::SyncCreatedFolders(bool batched) {
  while (!UnsyncedFolders.empty()) {
    const std::string parent = FolderOfPath(UnsyncedFolders.front());
    if (!(batched ? Batch.AddFolder(parent) : SyncFolder(parent))) return false;
    UnsyncedFolders.erase(UnsyncedFolders.begin());
  }
  return true;
}

// Gives the output its date and mode and puts it under the target's name,
// synced at once or (batched) with the batch; false (errno set) on any
// failure.
bool TSeparateRun::CommitOutput(const std::string& target, const TSource& source, bool replace, bool batched) {
  if (source.Date != UnknownDosDateTime) SetOpenFileDosDateTime(Output.File.Fd(), source.Date);
  const mode_t mode = source.Permissions >= 0 ? static_cast<mode_t>(source.Permissions) : NewFileMode();
  const std::string name = NameOfPath(target);
  return (batched ? Output.Commit(name, mode, replace, Batch) : Output.Commit(name, mode, replace)) &&
         SyncCreatedFolders(batched);
}

// Sync point of the batch: the outputs placed since the last one reach the
// disk before any of them counts as written. A failed sync fails every file
// it covers: they no longer count as processed, so their sources stay, and
// one message names the first. False when the user broke off there.
bool TSeparateRun::SyncPending() {
  std::vector<TPending> pending = std::move(Pending);
  Pending.clear();
  std::vector<TSyncBatch::TFailure> failures;
  if (Batch.Sync(failures)) return true;
  const TPending* first = nullptr;
  int error = 0;
  size_t hit = 0;
  for (const TSyncBatch::TFailure& f : failures) {
    TPending& p = pending[f.Entry];
    if (!p.Entry) continue;
    p.Entry->Status = p.OldStatus;
    if (!first) {
      first = &p;
      error = f.Error;
    }
    ++hit;
  }
  if (!first) return true;
  std::string text = Dir.WriteError + first->Target + ReasonText(error);
  if (hit > 1)
    text += ". The same error hit " + std::to_string(hit - 1) +
            " more files written before it; none of them counts as " + Dir.Done;
  return ShowMessageDialog(text, mbContinue | mbBreak, mkError) != mbBreak;
}

// A read or write failure (Retry, Break, Continue): true for Retry, else
// false with end set. more follows the text (a file left behind).
bool TSeparateRun::Failed(TFault fault, int error, const std::string& path, const std::string& target,
                          const std::string& more, TFileEnd& end) {
  const std::string text = (fault == fRead ? Dir.ReadError + path : Dir.WriteError + target) + ReasonText(error) + more;
  const int32_t answer = ShowMessageDialog(text, mbRetry | mbBreak | mbContinue, mkError);
  end = answer == mbBreak ? feAbort : feNext;
  return answer == mbRetry;
}

TFault TSeparateRun::EncryptInto(const TFileListEntry& e, TSource& source) {
  uint8_t* const block = Buffer.Data();
  std::copy(IvBuffer, IvBuffer + IvLength, block);
  std::fill(block + IvLength, block + ZlkcHeadLength, 0);
  EncryptWithMac(block + IvLength, ZlkcCheckLength);
  if (!WriteExactly(Output.File, block, ZlkcHeadLength)) return fWrite;
  if (const int pumped = PumpBlocks(source.File, &Output.File, source.Size, block, EncryptWithMac))
    return static_cast<TFault>(pumped);
  FinishMac();
  if (!WriteExactly(Output.File, LiveState.MacAcc, MacTagLength)) return fWrite;
  // A file that changed while it was read would leave a valid-looking copy
  // of only part of it.
  if (ChangedSinceRead(e, source.File)) {
    errno = 0;
    return fRead;
  }
  return fNone;
}

TFault TSeparateRun::DecryptInto(TSource& source) {
  uint8_t* const block = Buffer.Data();
  StepProgress(ZlkcOverhead);
  if (const int pumped = PumpBlocks(source.File, &Output.File, source.Size - ZlkcOverhead, block, DecryptWithMac))
    return static_cast<TFault>(pumped);
  FinishMac();
  uint8_t tag[MacTagLength];
  if (!ReadExactly(source.File, tag, sizeof tag)) return fRead;
  return std::equal(tag, tag + MacTagLength, LiveState.MacAcc) ? fNone : fMac;
}

// Writes the output of one opened source. True when the user asked to retry
// the file; otherwise end says how the run goes on.
bool TSeparateRun::WriteOutput(TFileListEntry& e, TSource& source, TFileEnd& end) {
  const std::string& path = e.Path;
  TItemTarget where;
  if (!TargetOf(path, where)) {
    end = ShowMessageDialog("The output of file " + path + " would lie outside folder " + Job.TargetFolder +
                                ". This file will be skipped",
                            mbOK | mbBreak, mkError) == mbBreak
              ? feAbort
              : feNext;
    return false;
  }
  const std::string target = where.Path();
  bool existed = true;
  if (!ReachOutFolder(where, end) || !PrepareTarget(path, where, source, existed, end) || !CreateOutput(where, end))
    return false;
  TFault fault = Decrypt ? DecryptInto(source) : EncryptInto(e, source);
  int error = errno;
  const uint16_t oldStatus = e.Status;
  const size_t batched = Batch.Count();
  if (fault == fNone && !CommitOutput(target, source, true, true)) {
    fault = fWrite;
    error = errno;
  } else if (fault == fMac && !existed && CommitOutput(target, source, false, false)) {
    // Output that failed its MAC is kept for inspection where nothing stood,
    // never in place of an existing file; it does not count as processed.
    Claimed.emplace(Output.Device(), Output.Inode());
  }
  std::string more;
  if (!Output.Discard()) {
    ReportedLeftovers.insert(Output.LeftBehind());
    more = LeftBehindText(Output);
  }
  if (Batch.Count() > batched) Pending.push_back({fault == fNone ? &e : nullptr, target, oldStatus});
  end = fault == fBreak ? feAbort : feNext;
  switch (fault) {
    case fNone: Processed(e, source); return false;
    case fBreak:
      if (!more.empty()) ShowMessageDialog(more.substr(2), mbOK, mkError);
      return false;
    case fMac:
      if (ShowMessageDialog("MAC: Error in decrypting file " + path + ". Wrong key used or file was corrupted" + more,
                            mbOK | mbBreak, mkError) == mbBreak)
        end = feAbort;
      return false;
    default: return Failed(fault, error, path, target, more, end);
  }
}

TFileEnd TSeparateRun::EncryptEntry(TFileListEntry& e) {
  const std::string path = e.Path;
  if (HasZlkcExtension(path) && ZlkcNameAnswer != mbNoToAll) {
    if (ZlkcNameAnswer == mbYesToAll) return feNext;
    const int32_t answer =
        ShowMessageDialog("File " + path + " is probably an encrypted file already (its name ends with .zlkc). Skip it?",
                          mbYes | mbYesToAll | mbNo | mbNoToAll | mbBreak, mkCaution);
    if (answer == mbBreak) return feAbort;
    if (answer == mbYesToAll || answer == mbNoToAll) ZlkcNameAnswer = answer;
    if (answer != mbNo && answer != mbNoToAll) return feNext;
  }
  const int64_t start = ProgressPos;
  for (;;) {
    // A retried file is encrypted again under the same salt.
    KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
    TSource source;
    TFileEnd end = feNext;
    if (!OpenSource(e, source, end)) return end;
    if (!WriteOutput(e, source, end)) return end;
    UpdateProgress(start);
  }
}

TFileEnd TSeparateRun::DecryptEntry(TFileListEntry& e) {
  const std::string path = e.Path;
  // The output is named by the input less its extension, so a bare ".zlkc"
  // names nothing.
  if (!HasZlkcExtension(path) || NameOfPath(path).size() <= 5) {
    if (NotZlkcShown) return feNext;
    NotZlkcShown = true;
    return ShowMessageDialog(path + " is probably NOT an encrypted file. This file (and all other which names do not "
                                    "finish with .zlkc) will be skipped",
                             mbOK | mbBreak, mkCaution) == mbBreak
               ? feAbort
               : feNext;
  }
  const int64_t start = ProgressPos;
  for (;;) {
    TSource source;
    TFileEnd end = feNext;
    if (!OpenSource(e, source, end)) return end;
    if (source.Size < ZlkcOverhead) {
      if (SkipSmall) return feNext;
      const int32_t answer = ShowMessageDialog(
          path + " is not a proper encrypted file (its size is smaller than 50 bytes). This file will be skipped",
          mbYes | mbYesToAll | mbBreak, mkError);
      if (answer == mbYesToAll) SkipSmall = true;
      return answer == mbBreak ? feAbort : feNext;
    }
    uint8_t head[ZlkcHeadLength];
    if (!ReadExactly(source.File, head, sizeof head)) {
      if (!Failed(fRead, errno, path, path, {}, end)) return end;
      UpdateProgress(start);
      continue;
    }
    KeyScheduleKeySaltKey(WorkKey, head, KeyLength, IvLength);
    DecryptWithMac(head + IvLength, ZlkcCheckLength);
    if (std::any_of(head + IvLength, head + ZlkcHeadLength, [](uint8_t b) { return b != 0; })) {
      DefaultButton = mbBreak;
      const int32_t answer = ShowMessageDialog("MAC: Error in file " + path +
                                                   ". Wrong key or file corrupted. This file will be skipped. Try to "
                                                   "decrypt other files?",
                                               mbYes | mbBreak | mbIgnore, mkError);
      if (answer == mbBreak) {
        KeyBreak = true;
        return feAbort;
      }
      if (answer != mbIgnore) return feNext;
    }
    if (!KeyAcceptedDone) {
      KeyAcceptedDone = true;
      if (Job.KeyAccepted) Job.KeyAccepted();
    }
    if (!WriteOutput(e, source, end)) return end;
    UpdateProgress(start);
  }
}

// Deletes or wipes the sources that were processed, unless the user declines;
// the result bits of the passes.
int TSeparateRun::RemoveSources() {
  const int32_t rounds = Job.Rounds;
  if (Job.AskBeforeRemoving &&
      ShowMessageDialog(std::string(Dir.Verb) + " finished. Files correctly " + Dir.Done + " will be " +
                            (rounds > 0 ? "WIPED" : "DELETED") + ". Continue?",
                        mbYes | mbNo | mbBreak, mkCaution) != mbYes)
    return 0;
  SetProgressText2(rounds > 0 ? WipeRoundsText(rounds) : "Deleting files");
  MakeInitVector();  // fresh keystream for the wipe data
  int bits = WipeFile(false, static_cast<uint32_t>(rounds));
  // Chosen folders are empty now only when the output went elsewhere.
  if (!(bits & wipeAborted) && !Job.TargetFolder.empty()) {
    SetProgressCaption("Deleting folders, if selected");
    bits |= WipeFolder(static_cast<uint32_t>(rounds));
  }
  ReportWipeResult(bits, rounds, Job.Report, true);
  return bits;
}

// The message of a run that stopped before its end.
std::string TSeparateRun::StoppedText() const {
  std::string text = std::string(Dir.Heading) + " aborted";
  bool remaining = false;
  for (const TFileListEntry* e = FileList.Cursor ? FileList.Cursor->Next : nullptr; e && !remaining; e = e->Next)
    remaining = IsSelectedFile(*e);
  if (remaining) text += ". The remaining files were not processed";
  if (Job.Rounds >= 0) text += std::string(". No ") + (Decrypt ? "encrypted" : "source") + " file was deleted or wiped";
  return text;
}

int TSeparateRun::Run() {
  // Only what this run processes may be deleted afterwards; a mark left by an
  // earlier run that kept its list must not count.
  for (TFileListEntry* e = FileList.Head; e; e = e->Next)
    if (IsSelectedFile(*e) && e->Status == stProcessed) e->Status = stSettled;

  const int walk = Buffer.Data() ? AnalyseChosenFolders() : expandNoMemory;
  int result = sfDone;
  bool aborted = false, finalMessage = Job.Report, stopMessage = true;
  if (walk == expandNoMemory) {
    CloseProgress();
    ShowMessageDialog("Memory allocation error. Operation aborted", mbOK, mkError);
    result = sfNoMemory;
  } else if (walk == expandCancelled) {
    result = sfWalkCancelled;
  } else {
    const TSelectedFiles files = CountSelectedFiles();
    ShowProgress(Dir.Heading, Job.Rounds >= 0 ? SaturatingProduct(files.Bytes, 1 + int64_t{Job.Rounds}) : files.Bytes);
    for (TFileListEntry* e = FileList.Head; e && !aborted; e = e->Next) {
      if (!IsSelectedFile(*e)) continue;
      FileList.Cursor = e;
      SetProgressCaption(e->Path);
      const int64_t start = ProgressPos;
      aborted = (Decrypt ? DecryptEntry(*e) : EncryptEntry(*e)) == feAbort;
      UpdateProgress(start + std::max<int64_t>(e->Size, 0));
      // Every file considered moves the salt on.
      if (!Decrypt) GenerateKeystream(IvBuffer, IvLength);
      if (!aborted && Batch.Due()) aborted = !SyncPending();
    }
    // Whatever ended the run, what it wrote is on disk before it says so.
    if (!SyncPending()) aborted = true;
    if (!aborted && Job.Rounds >= 0) {
      // Reports for itself, or ends the run silently when declined.
      if (RemoveSources() != 0) result = sfSourcesLeft;
      finalMessage = false;
    }
    if (KeyBreak) {
      result = sfKeyBreak;
      // Broken off in the window at the key check: the user knows. Without
      // a window the stop must be said.
      finalMessage = false;
      stopMessage = CommandLineMode;
    }
  }
  WipeCipherState();
  WipeBytes(WorkKey, sizeof WorkKey);
  WipeBytes(IvBuffer, sizeof IvBuffer);
  // A stop is always reported, whatever the report setting.
  if (aborted && stopMessage && result != sfNoMemory && result != sfWalkCancelled)
    ShowMessageDialog(StoppedText(), mbOK, mkCaution);
  else if (result == sfDone && finalMessage && !aborted && FoldersLeftOut())
    ShowMessageDialog(std::string(Dir.Heading) + " proceeded with errors but was finished", mbOK, mkCaution);
  else if (result == sfDone && finalMessage && !aborted)
    ShowMessageDialog(std::string(Dir.Heading) + " finished", mbOK, mkInformation);
  CloseProgress();
  return result;
}

}  // namespace

int EncryptSeparately(const TSeparateJob& job) { return TSeparateRun(job, false).Run(); }

int DecryptSeparately(const TSeparateJob& job) { return TSeparateRun(job, true).Run(); }

TSeparateJob SeparateJobFromCommandLine(bool decrypt) {
  TSeparateJob job;
  job.Rounds = CommandLineRounds;
  job.TargetFolder = WithSlash(decrypt ? DecryptTargetFolder : EncryptTargetFolder);
  job.Overwrite = CommandLineOverwrite;
  job.AskBeforeRemoving = false;
  job.Report = OptionFlag(15) == '1';
  return job;
}

bool ConfirmSeparate(bool decrypt, int32_t rounds) {
  if (rounds < 0) return true;
  const std::string whose = decrypt ? "encrypted" : "selected";
  const std::string when = decrypt ? "decrypted" : "encrypted";
  const std::string text = rounds > 0 ? "Are you sure to WIPE " + whose + " files unrecoverably after they are " +
                                            when + "? Number of wipe rounds: " + std::to_string(rounds)
                                      : "Are you sure to DELETE " + whose + " files after they are " + when + "?";
  return ShowMessageDialog(text, mbYes | mbNo | mbCancel, mkCaution) == mbYes;
}

bool ChooseSeparateTarget(bool decrypt, std::string& target) {
  target.clear();
  UserInterface().ProcessMessages();
  std::string& last = decrypt ? DecryptTargetFolder : EncryptTargetFolder;
  TFileDialog dialog;
  dialog.Kind = fdFolder;
  dialog.Title = std::string("Choose new folder for ") + (decrypt ? "decrypted" : "encrypted") +
                 " files or cancel if files should stay in their original folders";
  dialog.FileName = dialog.InitialDir = NormalizedFolder(last.empty() ? DefaultFolder : last);
  if (dialog.Execute() && !dialog.FileName.empty()) {
    target = last = WithSlash(dialog.FileName);
    return true;
  }
  if (ShowMessageDialog(decrypt ? "Decrypted files will remain in the same folders as the encrypted files"
                                : "Encrypted files will remain in the same folders as the source files",
                        mbOK | mbCancel, mkInformation) != mbCancel)
    return true;
  WipeBytes(WorkKey, sizeof WorkKey);
  return false;
}
