/*
 * Defines the main window's shared globals with their start values, plus helpers that parse the
 * rounds box, choose the encrypt caption, and forget archive, key and switch data. Secret buffers
 * and strings are overwritten with WipeBytes before they are cleared.
 */
#include "mainwindow/MainWindowState.h"

#include "engine/SecretWipe.h"
#include "keys/KeySetup.h"

#include <charconv>

uint8_t MainMode = modeFiles;
uint8_t LastListMode = modeFiles;
bool ArchiveHasLocations = false;
uint8_t OpenArchiveKey[64] = {};
uint8_t SpareKey[64] = {};
uint8_t ArchiveFigures[20] = {};
std::string ArchiveComment;
std::string ArchiveName;
bool ArchiveOpenForUpdate = false;
bool DecryptedSinceOpen = false;
int64_t ArchiveVolumeSize = NoSplitVolumeSize;
bool KeyRemembered = false;
uint16_t WipeRounds = 1;
int TextSubMode = 1;
std::string TextGroupCaption = " Text to Encrypt or Decrypt ";
bool StartupNoticeShown = false;
bool SuppressKeyPress = false;
std::string ChooserGroupCaption = " Select Files and Folders to Encrypt, Decrypt Separately or Wipe ";
int32_t OpenSwitch = switchNone;
std::string OpenSwitchFile;

uint16_t ParseWipeRounds(const std::string& text, uint16_t current) {
  long long value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  if (begin < end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Any text left over after the number, as in "12a", keeps the current value.
  if (ec != std::errc() || ptr != end) return current;
  // Read as an unsigned 16-bit value, so any negative number is out of range.
  const auto rounds = static_cast<uint16_t>(value);
  // Only 0..99 is accepted: "100" and "-3" both return current.
  if (value < 0 || value > 99 || rounds > 99) return current;
  return rounds;
}

const char* EncryptButtonCaption(bool compress, bool wipe) {
  if (compress && wipe) return " Compress, Encrypt, Wipe";
  if (compress) return " Compress, Encrypt";
  if (wipe) return " Encrypt, Wipe";
  return " Encrypt to archive";
}

void ClearOpenArchiveState() {
  WipeBytes(OpenArchiveKey, sizeof OpenArchiveKey);
  WipeBytes(SpareKey, sizeof SpareKey);
  WipeBytes(ArchiveFigures, sizeof ArchiveFigures);
  ArchiveHasLocations = false;
  ArchiveCompressed = false;
  // The text is overwritten before clear, because clear only sets the size to zero and leaves the
  // characters in memory.
  WipeBytes(ArchiveComment.data(), ArchiveComment.size());
  ArchiveComment.clear();
  ArchiveOpenForUpdate = false;
  DecryptedSinceOpen = false;
}

void ForgetRememberedKey() {
  KeyRemembered = false;
  WipeBytes(RememberedKey, sizeof RememberedKey);
}

void ResetMainWindowState() {
  // The archive and remembered-key data are wiped by the same helpers the window uses, and then
  // every other global is set back to the value it is defined with.
  ClearOpenArchiveState();
  ForgetRememberedKey();
  MainMode = modeFiles;
  LastListMode = modeFiles;
  WipeBytes(ArchiveName.data(), ArchiveName.size());
  ArchiveName.clear();
  ArchiveVolumeSize = NoSplitVolumeSize;
  WipeRounds = 1;
  TextSubMode = 1;
  TextGroupCaption = " Text to Encrypt or Decrypt ";
  StartupNoticeShown = false;
  SuppressKeyPress = false;
  ChooserGroupCaption = " Select Files and Folders to Encrypt, Decrypt Separately or Wipe ";
  OpenSwitch = switchNone;
  WipeBytes(OpenSwitchFile.data(), OpenSwitchFile.size());
  OpenSwitchFile.clear();
}
