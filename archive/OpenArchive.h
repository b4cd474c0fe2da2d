// Opening an archive under the user's key: both header copies, the comment and
// both copies of the file-name block, each with a fall-back to its second
// copy, and the file list filled with the archive's items. The same routine,
// without the list, is the writer's test-open of an archive it has just
// written. Everything here runs without windows: questions go through
// dialogs/UserInterface.h and the key through keys/KeyRequest.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The open archive, as the opener leaves it for the decryption, the update and
// the information window.
struct TOpenArchive {
  std::string Path;             // volume 0
  std::string Folder;           // its folder (the default for decrypted files)
  bool SelfDecrypting = false;  // ".exe": the archive follows the stub block
  bool Compressed = false;
  bool FullPaths = false;       // names are full paths (else numbered names)
  // Every full path was written here (begins with a single '/'). A name
  // written on another system ("C:/...", "//server/...") can be restored
  // only below a chosen folder.
  bool LocalNames = true;
  int64_t VolumeSize = 0;
  int32_t VolumeCount = 0;
  std::string Comment;
  bool CommentDamaged = false;  // the comment failed its MAC or could not be read
  int64_t EntryCount = 0;       // items in the file-name block copy that was used
};

extern TOpenArchive OpenArchive;

struct TArchiveInfo;
// What the information window shows of an open archive; the total size is
// read from its volume files on disk (-1 when one is missing).
TArchiveInfo DescribeOpenArchive(const TOpenArchive& archive);
// The one archive dropped on the main window: the next open command takes it
// instead of showing its dialog.
extern std::string ArchiveToOpen;
// The mode chosen with the remembered key (OpenForDecryption or
// OpenForUpdate); 0 until one is chosen.
extern int32_t RememberedOpenMode;

// Runs of OpenArchiveHeader.
enum TOpenRun {
  orInteractive,  // fills the file list, talks to the user about fall-backs
  orTest,         // checks everything, fills nothing; any damage is a failure
};

// Results of OpenArchiveHeader.
constexpr int32_t oaOpened = 0;
constexpr int32_t oaFailed = 1;
constexpr int32_t oaAskKeyAgain = 9;  // wrong key and the user chose Retry (interactive only)

// Opens archive.Path (after the stub block when archive.SelfDecrypting) under
// WorkKey and fills the rest of archive. keyRemembered takes the Retry away
// from the wrong-key message (a remembered key cannot be typed again). In the
// interactive run the file list is emptied first and filled from the first
// good copy of the file-name block. Uses WorkBuffer as the entry window
// (reserved here when missing) and volume set 0, which is closed afterwards.
int32_t OpenArchiveHeader(TOpenRun run, TOpenArchive& archive, bool keyRemembered = false);

// The writer's check of an archive it has just written: WorkKey is the key it
// wrote with. 0 when every header copy, the comment and both copies of the
// file-name block read and pass their MACs, else 1 (after the messages).
int32_t TestOpenArchive(const std::string& path, bool selfDecrypting);

// A name that opens as a self-decrypting archive (".exe" in any case).
bool IsSelfDecryptingName(const std::string& path);

// The open command without its window: path, key, open routine, mode.
struct TOpenCommand {
  // In.
  std::string PresetPath;      // the /OPENA file or the one dropped file; empty: the open dialog
  bool KeyRemembered = false;  // RememberedKey holds the key to use
  int32_t RememberedMode = 0;  // mode remembered with that key; 0: none yet
  // Out.
  int32_t Mode = 0;            // OpenForDecryption or OpenForUpdate
  int32_t RememberedModeOut = 0;  // the mode to remember with the key from now on
  bool RememberNow = false;    // "Remember key" was ticked: keep WorkKey as the remembered key
  // Runs whenever the command resets the open archive (the window empties
  // its list view and leaves the archive modes).
  std::function<void()> OnReset;
};

// Results of RunOpenCommand.
constexpr int32_t ocOpened = 0;     // OpenArchive and the file list hold the archive
constexpr int32_t ocUnchanged = 1;  // the dialog was cancelled: nothing was touched
constexpr int32_t ocFailed = 2;     // the state was reset and nothing is open

// Steps 2-9 and 12 of the open command (the window does the rest): takes the
// path, resets the open archive, asks for the key, opens, chooses the mode and
// builds the chain of top-level entries.
int32_t RunOpenCommand(TOpenCommand& command);

// The warning before an open archive is closed by opening another: true
// when the command may go on. mode is the main list mode (2 or 3).
bool ConfirmArchiveClose(int32_t mode, bool itemsChosen, bool decryptedSinceOpen, bool changesPending);

// Forgets the open archive: the file list emptied, WorkKey and the state
// above wiped.
void ResetArchiveState();

// The open dialog's filter and the extension its choice completes.
inline constexpr const char* OpenArchiveFilter =
    "Standard archives (zlka)|*.zlka|Self-decrypting archives (exe)|*.exe|Standard archives (dat)|*.dat|"
    "All files (*.*)|*.*";
std::string CompleteArchiveExtension(const std::string& name, int filterIndex);
// The open dialog ("Select archive to open"), kept between runs like the
// main window's component: it starts in the default folder and proposes the
// archive last written.
struct TFileDialog;
TFileDialog& ArchiveOpenDialog();

// Restores the unit's globals (tests).
void ResetOpenArchiveUnit();
