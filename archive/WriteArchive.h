// The archive writer: encrypts the file list into a new archive, or updates
// the open archive (items kept, overwritten, added or removed, optionally under
// a new key, optionally turning full paths into numbered names). The new
// archive is written under its own name, or under "~~" + name while it
// replaces the open archive, test-opened, and only then put in place of the
// old one. Sources can be deleted or wiped afterwards.
//
// Everything the main window supplies comes in a TArchiveWriteJob; questions
// go through dialogs/UserInterface.h, keys through keys/KeyRequest.h and the
// archive's name and kind through the save-archive request. The main window's
// handler only fills the job and acts on the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/OpenArchive.h"
#include "archive/SaveArchiveRequest.h"

// Writer modes (the main window's list modes).
constexpr uint8_t writeNew = 1;
constexpr uint8_t writeUpdate = 3;

// Error states of a run.
constexpr int weNone = 0;
constexpr int weNothingWritten = 1;
constexpr int weWithErrors = 2;
constexpr int weAborted = 3;
constexpr int weTestOpenFailed = 4;
// Stop states of a run.
constexpr int wsNone = 0;
constexpr int wsCancelled = 1;         // cancelled while writing
constexpr int wsWipeAborted = 3;
constexpr int wsWipeNotDone = 5;
constexpr int wsAnalysisCancelled = 9;

struct TArchiveWriteJob {
  uint8_t Mode = writeNew;
  bool Compress = false;         // new archives: "Compress"; updates keep the archive's form
  int32_t WipeRounds = -1;       // delete (0) or wipe (rounds) the sources afterwards; -1 neither
  bool ChangeKey = false;        // update: "Change key"
  bool KeyRemembered = false;    // RememberedKey holds a key
  bool SaveLocations = true;     // new archives: the save window's first tick of "Save original locations"
  // Update: the open archive. Its key is read from OpenKey (64 bytes).
  std::string OpenArchive;
  bool OpenSelfDecrypting = false;
  bool OpenFullPaths = true;
  bool OpenCompressed = false;
  int64_t OpenVolumeSize = UnsplitVolumeSize;
  int32_t OpenVolumeCount = 1;
  std::string OpenComment;
  const uint8_t* OpenKey = nullptr;
};

// Fills the update fields of job from the open archive and its key.
void TakeOpenArchive(TArchiveWriteJob& job, const TOpenArchive& archive, const uint8_t* key);

struct TArchiveWriteOutcome {
  int ErrorState = weNone;
  int StopState = wsNone;
  bool Completed = false;       // a verified archive stands under ArchivePath
  std::string ArchivePath;      // where the written archive stands (update: its final name)
  int64_t VolumeSize = 0;
  int32_t VolumeCount = 0;
  bool KeyRemembered = false;   // the typed key was copied to RememberedKey
  // True when the run changed nothing the main window shows (nothing was
  // written, or the folder analysis was cancelled): it keeps its list and
  // the open archive. Otherwise it empties the list and closes the archive.
  bool KeepList = false;
};

// The whole command after the button check. Restores nothing of the main
// window; the caller does that from the outcome.
TArchiveWriteOutcome WriteArchive(const TArchiveWriteJob& job);

// Bytes that an archive needs at most: the files it will hold, one unit
// overhead per item, the header copies, both copies of the file-name block,
// the stub block of a self-decrypting archive, and a margin. A compressed
// file is counted at the size zlib may grow it to.
int64_t RequiredArchiveSpace(bool compressed, bool selfDecrypting, bool update);
// The largest file data unit a file of size bytes can give.
int64_t WorstCaseUnitSize(int64_t size, bool compressed);

// "~~" + name in the same folder: the name an update writes under while the
// archive it replaces is still in place.
std::string UpdateTemporaryName(const std::string& path);
// True when creating an archive at target would replace or remove the file
// at path: the same file as volume 0, a numbered volume name of target, or
// the same file as one of target's existing numbered volumes.
bool ArchiveWouldReplace(const std::string& target, const std::string& path);

// Test-open of a freshly written archive under WorkKey: 0 good. The opener's
// TestOpenArchive by default; tests install a failing one.
using TArchiveTestOpen = std::function<int32_t(const std::string& path, bool selfDecrypting)>;
TArchiveTestOpen SetArchiveTestOpen(TArchiveTestOpen open);
// What the drive checks learn about the target's mount; DriveLinesFor by
// default. Tests install a fixed answer.
using TDriveQuery = std::function<TDriveLines(const std::string& path)>;
TDriveQuery SetDriveQuery(TDriveQuery query);

// Restores the unit's seams (tests).
void ResetWriteArchiveUnit();
