// What the decryption asks of the decryption-location window (TForm10) and
// what it gets back, the window's state kept between runs, and its rules as
// plain functions. The window installs itself as the handler of
// RunDecryptLocationDialog; tests install a scripted one; without a handler
// (the command line) the dialog counts as cancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/PrivateFolder.h"

struct TDecryptLocationRequest {
  // Set by the decryption before the window is shown.
  std::string ArchivePath;  // the open archive: its folder + "/Decrypt" is the fall-back target
  bool FullPaths = false;   // the archive holds original locations
  // With original locations: where the chosen items would go (OriginalLocationFolders).
  std::vector<std::string> OriginalFolders;
  // Results of an accepted window.
  bool ToFolder = true;     // false: decrypt to the original locations
  std::string Folder;       // the chosen folder (full path, no trailing '/' except the root)
  bool OpenFolder = false;  // open the folder after decryption
  // The folder is the one the window proposed, not one the user typed or
  // picked: it is made for the user alone, and an existing one is used only
  // when nobody else could have prepared it (ProposedFolderRefusal).
  bool Proposed = false;
};

// Shows the window; true when the user chose " Decrypt".
bool RunDecryptLocationDialog(TDecryptLocationRequest& request);
using TDecryptLocationHandler = std::function<bool(TDecryptLocationRequest&)>;
// Installs the window (or a test's script); returns the previous handler.
TDecryptLocationHandler SetDecryptLocationHandler(TDecryptLocationHandler handler);

// State kept between runs (the window's controls as they were left).
// "Decrypt to original locations" is not among them: an archive's stored
// paths can lead anywhere, so the window starts with it only when the user
// has asked for that in the settings (option flag 8), never because the last
// decryption used it.
extern std::string DecryptionTarget;      // the target folder
extern bool OpenFolderAfterDecryption;    // CheckBox1 (option flag 13)
extern bool DecryptToDefaultFolder;       // CheckBox2 (option flag 14)
extern bool DecryptToOriginalLocations;   // RadioButton1 at the start (option flag 8)
// Sets the two choices from the option flags of the settings (start-up).
void ApplyDecryptLocationFlags();
void ResetDecryptLocationState();

// --- Rules of the window -------------------------------------------------

// The folders the chosen items of the open archive (the file list) go to at
// their original locations, each once, in list order: a top-level folder of
// the archive itself (for everything in it), the folder of a top-level file.
// Items whose names give no target are left out, as the decryption leaves them.
std::vector<std::string> OriginalLocationFolders();
// What the window shows while "Decrypt to original locations" is ticked: the
// first few folders, one a line, and how many more; "" for none.
std::string OriginalLocationsText(const std::vector<std::string>& folders);

// The archive's folder + "/Decrypt".
std::string FallbackDecryptFolder(const std::string& archivePath);
// A folder the windows propose for the archive: its fall-back folder or the
// default decryption folder.
bool IsProposedDecryptFolder(const std::string& folder, const std::string& archivePath);
// Why a proposed folder that already exists is not used ("" when it can be):
// another user could have made it, or could read or change what goes into it.
std::string ProposedFolderRefusal(const std::string& folder);
// The same for what was found against it (None: "").
std::string ProposedFolderRefusal(const std::string& folder, TFolderDoubt doubt);
// The target when the window opens: the default decryption folder when
// "To default folder" is ticked, else the fall-back folder.
std::string InitialDecryptTarget(const std::string& archivePath);

// A typed folder as the program uses it: trimmed of a trailing '/' (except
// the root), a leading "~" or "~/" read as the home folder. Returns "" for a
// folder that is not a full path (relative folders depend on the program's
// working folder and are refused).
std::string FullFolderPath(const std::string& text);

// Where the folder browser starts: the first existing one of the target, its
// parent folders, the archive's folder, the home folder, "/".
std::string BrowseStartFolder(const std::string& target, const std::string& archivePath);

// "To default folder" follows the typed text: ticked exactly when it names
// the default decryption folder.
bool IsDefaultDecryptionFolder(const std::string& text);

// " Save default": the text becomes the default decryption folder and the
// settings file is written. False (with a message) for an empty or relative text.
bool SaveDefaultDecryptionFolder(const std::string& text);

// The checks of the accept button, with their messages.
enum TDecryptAcceptResult {
  daAccepted,     // request filled, window closes with OK
  daFocusBrowse,  // empty folder, or a proposed one refused: focus on "Choose folder"
  daFocusFolder,  // relative folder: focus on Edit1
};
// userFolder: the user typed or picked the folder text. Otherwise, when it
// names one of the folders the window proposes for the archive, it is
// refused if others could have prepared it.
TDecryptAcceptResult CheckDecryptLocationAccept(bool toFolder, const std::string& folderText, bool openFolder,
                                                bool userFolder, TDecryptLocationRequest& request);
