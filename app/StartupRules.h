// Start-up decisions that need no windows: what the command line asks for,
// where the folder settings point, and whether the program file carries the
// self-decrypting stub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TStartupCommandLine {
  int32_t Switch = -1;        // OpenSwitch: -1 none, 1 /OPENA, 2 /OPENB, 3 /OPENC, 4 /OPENS
  std::string File;           // the file named after the switch, as a full path
  bool CommandLineMode = false;  // 2 to 7 parameters that are no switch
  bool Unusable = false;         // 1 parameter, or 8 and more
};

// params: the parameters without the program name. A relative file name
// after a switch is taken from the current folder.
TStartupCommandLine ClassifyCommandLine(const std::vector<std::string>& params);

// The checksum report's file: the name less its last five characters.
std::string ChecksumReportTarget(const std::string& reportName);

// Folder settings as the dialogs use them. Without a settings file every
// folder starts at the program's folder; empty or missing folders fall back to
// the current folder, then the home folder. The default folder ends with '/'.
struct TFolderSettings {
  std::string DefaultFolder;
  std::string ChooserFolder;
  std::string DecryptionFolder;
};
TFolderSettings NormalizeFolderSettings(const TFolderSettings& settings, bool haveSettingsFile,
                                        const std::string& programFolder, const std::string& currentFolder,
                                        const std::string& homeFolder);

// The stub block at the end of the program file: the program image, the
// 745,020-byte block (stub program, zero padding, its self-check tag), then a
// 16-byte trailer ("QVSTUB01" and the block's offset, 64-bit little-endian).
// The build appends block and trailer after linking.
inline constexpr char StubTrailerMagic[9] = "QVSTUB01";
inline constexpr int64_t StubTrailerLength = 16;
inline constexpr int64_t StubBlockLength = 745020;

// The trailer that says the block starts at offset.
std::string StubTrailer(int64_t offset);

struct TProgramStubCheck {
  bool Found = false;    // trailer, offset and the block's tag all agree
  bool Damaged = false;  // a trailer is there but the block fails its tag
  int64_t Offset = -1;   // where the block starts (also when damaged); -1 without one
  std::string Notice;    // shown on the start-up notice panel
};
TProgramStubCheck CheckProgramFile(const std::string& programPath);
