// Separately encrypted files: every selected file of the file list becomes
// its own .zlkc file and back. The .zlkc layout (no magic, no stored name):
//
//   0        16  salt, plain
//   16       14  fourteen zero bytes, encrypted with the MAC running (key check)
//   30       n   the file's bytes, encrypted with the MAC continuing
//   30 + n   20  MAC tag
//
// so a .zlkc file is exactly n + 50 bytes. Output goes beside each source or
// into a target folder that receives the tree below the chosen items, its
// empty folders too. Output
// is written to a temporary file in its folder and renamed into place only
// when complete (for decryption: only after the MAC matched). Outputs that
// take a free name are made durable in batches (TSyncBatch): a file counts as
// processed, and its source may go, only after its batch was synced, which
// happens at the latest before the run reports its end. A failed sync is a
// failed write of every file of its batch. Sources that were processed
// correctly get Status 5 and can then be deleted or wiped.
//
// The caller sets up WorkKey, and IvBuffer for encryption (MakeInitVector or
// the key window), before the work routines; they wipe both, the cipher state
// and the block buffer on every way out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* ZlkcExtension = ".zlkc";
constexpr int64_t ZlkcOverhead = 50;  // salt, key check, tag
constexpr uint32_t ZlkcCheckLength = 14;

// The choices of one run, from the main window or the command line.
struct TSeparateJob {
  // After the run: below 0 keep the sources, 0 delete them, else wipe them
  // with this many rounds.
  int32_t Rounds = -1;
  // Empty: output beside each source. Otherwise a folder ending in '/'.
  std::string TargetFolder;
  bool Overwrite = false;          // replace existing output without asking
  bool AskBeforeRemoving = true;   // ask before the sources are deleted or wiped
  bool Report = true;              // the "Operation report" setting
  // Decryption: runs once, when the first file passed its key check (the
  // window remembers the key here when its box asks for that).
  std::function<void()> KeyAccepted;
};

// What the main window does after a run.
constexpr int sfDone = 0;           // ran (finished or broken off): reset the list (ResetFileList(1))
constexpr int sfNoMemory = 1;       // the folder walk ran out of memory: empty the list (ResetFileList(0))
constexpr int sfWalkCancelled = 2;  // the user cancelled the folder walk: leave the list
constexpr int sfKeyBreak = 3;       // Break at a failed key check: leave the list as it is
constexpr int sfSourcesLeft = 4;    // ran, but deleting or wiping the sources had problems or was broken
                                    // off: reset the list (ResetFileList(1))
constexpr int sfWithErrors = 5;     // ran, but a folder of the tree could not be made below the target
                                    // folder, a hidden temporary file stayed behind, or an output did not
                                    // get its date (said): reset the list (ResetFileList(1))

// "Encrypt separately" and "Decrypt separately" from the folder walk on.
int EncryptSeparately(const TSeparateJob& job);
int DecryptSeparately(const TSeparateJob& job);

// The job the command line asks for (CommandLineRounds, the target folders,
// CommandLineOverwrite; no question before deleting or wiping).
TSeparateJob SeparateJobFromCommandLine(bool decrypt);

// The window's opening question when the sources are to be deleted (rounds 0)
// or wiped; true on Yes.
bool ConfirmSeparate(bool decrypt, int32_t rounds);

// The window's choice of a target folder: the folder dialog starts at the
// last folder of this direction (EncryptTargetFolder or DecryptTargetFolder)
// or at DefaultFolder; a chosen folder (with '/') goes into target and is
// remembered. Without a choice the user confirms that output stays beside the
// sources (target empty) or cancels: false, and WorkKey is zeroed.
bool ChooseSeparateTarget(bool decrypt, std::string& target);
