// The settings window's controls as values, read from and written to the
// option flags string (flags 1-15; 16 and 17 are not the window's).
#pragma once

#include <cstdint>
#include <string>

struct TSetupChoices {
  bool FullScreen = false;            // flag 1
  bool StartInFileMode = true;        // flag 2
  int TextMode = 1;                   // flag 3: 0 Email, 1 Text, 2 File, 3 Chat
  int KeySize = 1;                    // flag 4: 0 128, 1 256, 2 512 bits
  bool SelfDecrypting = false;        // flag 5, stored inverted
  bool SaveLocations = false;         // flag 6, inverted
  bool EncryptToOtherFolder = false;  // flag 7, inverted
  bool DecryptToOriginal = false;     // flag 8
  bool RememberKey = false;           // flag 9, inverted
  bool WrapText = true;               // flag 10
  std::string RoundsText = "1";       // flags 11-12 as the edit shows them
  bool OpenFolderAfter = true;        // flag 13
  bool DecryptToDefault = false;      // flag 14, inverted
  bool OperationReport = true;        // flag 15

  bool operator==(const TSetupChoices&) const = default;
};

// The controls as flags says; a character a flag does not name means what
// the flag means otherwise. A short string reads as the defaults.
TSetupChoices SetupChoicesFromFlags(const std::string& flags);
// Writes flags 1-10 and 13-15 of flags from choices (the rounds go through
// their own rule); flags 16 and 17 are kept.
void StoreSetupChoices(const TSetupChoices& choices, std::string& flags);


// Documents in the DOC folder beside the program.
inline constexpr const char* ManualDocument = "quorvane_instr.pdf";
// The document of entry index of the documentation list; nullptr for others.
const char* CipherDocument(int index);
// Where a document lies: programFolder (ending in '/') + "DOC/" + name.
std::string DocumentPath(const std::string& programFolder, const std::string& name);
// Why that document is not handed to the desktop, as the message that says
// so; empty when it may be opened. It is opened by its name, so it and the
// folders on its way are held to the rule of the settings file beside it:
// another user who could write there could choose what the viewer opens.
std::string DocumentRefusal(const std::string& programFolder, const std::string& name);

// Puts flags 3-10 and 13-15 into the settings of the units they steer (text
// sub-mode unless text mode is on, key size, new-archive kind and locations,
// decryption defaults, remember-key default, operation report). The main
// window's own boxes and the rounds are set by the window.
void ApplyOptionFlagValues(const std::string& flags, bool textMode);
