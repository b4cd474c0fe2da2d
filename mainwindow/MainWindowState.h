// State of the main window that code below the windows reads and writes: the
// list mode, what is known about the open archive, the remembered key and the
// option values the window shows. Kept apart from the window class so that
// file operations and tests use it without Qt.
#pragma once

#include "engine/ArchiveHeader.h"  // ArchiveCompressed: the open archive's compression flag

#include <cstdint>
#include <string>

// List modes of the main window.
constexpr uint8_t modeFiles = 1;
constexpr uint8_t modeDecrypt = 2;  // archive open for decryption
constexpr uint8_t modeUpdate = 3;   // archive open for update
constexpr uint8_t modeText = 4;

constexpr int64_t NoSplitVolumeSize = 9000000000000000000LL;

extern uint8_t MainMode;      // changed only by TForm1::SetMainListMode
extern uint8_t LastListMode;  // list mode to return to from text mode
extern bool ArchiveHasLocations;  // the open archive stores original locations

// The open archive, as the opener leaves it and the commands read it.
extern uint8_t OpenArchiveKey[64];        // key of the open archive
extern uint8_t SpareKey[64];              // second key buffer of the archive commands
extern uint8_t ArchiveFigures[20];        // record shown by the archive information window
extern std::string ArchiveComment;        // its comment text
extern std::string ArchiveName;           // full name of the open archive
extern bool ArchiveOpenForUpdate;         // open-mode flag of the opener
extern bool DecryptedSinceOpen;           // a decryption ran since the archive was opened
extern int64_t ArchiveVolumeSize;         // NoSplitVolumeSize: not split

// Remembered key: RememberedKey (keys/KeySetup.h) holds it while this is set;
// " Remove key" (BitBtnKey) is enabled exactly then.
extern bool KeyRemembered;

extern uint16_t WipeRounds;  // 0..99, shown in ComboBox2
extern int TextSubMode;      // 0 Email, 1 Text, 2 File, 3 Chat
extern std::string TextGroupCaption;

// The start-up notice panel over the list is shown.
extern bool StartupNoticeShown;
// Set by a shortcut so that the focused edit drops the character of the
// same key stroke; every key-down clears it first.
extern bool SuppressKeyPress;

// Parses the rounds box's text: a whole number 0..99 replaces current;
// anything else (no number, negative, above 99) keeps it.
uint16_t ParseWipeRounds(const std::string& text, uint16_t current);

// Caption of the encrypt button by the "Compress" and "Wipe using" options.
const char* EncryptButtonCaption(bool compress, bool wipe);

// Forgets the open archive: keys zero-filled, figures, comment, flags cleared.
void ClearOpenArchiveState();
// Forgets the remembered key (zero-filled).
void ForgetRememberedKey();

// The chooser's group caption, set by the list mode.
extern std::string ChooserGroupCaption;

// Start-up switch that opens a file: -1 none, 1 /OPENA, 2 /OPENB, 3 /OPENC,
// 4 /OPENS; the open commands take OpenSwitchFile instead of their dialogs.
constexpr int32_t switchNone = -1;
constexpr int32_t switchOpenArchive = 1;
constexpr int32_t switchOpenBook = 2;
constexpr int32_t switchOpenSeparate = 3;
constexpr int32_t switchOpenChecksum = 4;
extern int32_t OpenSwitch;
extern std::string OpenSwitchFile;

inline constexpr const char* AppTitle = "Quorvane 5";
inline constexpr const char* ProductWebAddress = "https://quorvane.example.org/";

// Puts every global of the unit back to its start value (tests).
void ResetMainWindowState();
