// The checksum of a set of files: the Qelm MAC of each file's content under a
// fixed key and salt, added byte by byte (modulo 256, no carry) over all
// files, so that neither the order of the files nor where they lie changes
// it. It detects changed files; it is no protection against someone who
// changes files on purpose, since key and salt are public.
//
// The result goes to the information window in its checksum mode, which
// saves it as a .zlks report (dialogs/InfoReport.h) and compares it with one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Public constants of the checksum format.
inline constexpr std::array<uint8_t, 16> ChecksumKey = {0x5E, 0x1C, 0x9A, 0x3F, 0x70, 0xB2, 0x4D, 0x86,
                                                        0xE1, 0x9F, 0x03, 0xC7, 0xA8, 0x5B, 0x2D, 0x64};
inline constexpr std::array<uint8_t, 16> ChecksumSalt = {0xB7, 0x30, 0x4E, 0x9D, 0x2A, 0xC6, 0x1F, 0x58,
                                                         0xD0, 0xE7, 0x93, 0x6B, 0x4C, 0x21, 0xA8, 0xF5};
constexpr int ChecksumLength = 20;
inline constexpr const char* SeveralFilesReportName = "qelm-mac.zlks";

// What the checksum command hands to the information window.
struct TChecksumReport {
  std::string Checksum;      // 20 bytes as "5E 1C ..." (59 characters)
  std::string Comparison;    // the block of the automatic comparison, or empty
  std::string Description;   // the text after the checksum, starting with two line breaks
  std::string ReportName;    // proposed name of a saved report
  std::string ReportFolder;  // where the compare dialog starts (with its '/')
  std::string ComparedName;  // the report compared automatically, or empty
  uint32_t Count = 0;        // files that took part
};

// Results of ComputeChecksum.
constexpr int csDone = 0;
constexpr int csNoMemory = 1;       // the main window then empties its list (ResetFileList(0))
constexpr int csWalkCancelled = 2;  // the user cancelled the folder walk
constexpr int csBroken = 3;         // the user broke off: no result

// The "Checksum" command: walks the chosen folders, computes the checksum of
// the selected files in list order, and for exactly one file compares it at
// once with the report named like the file plus ".zlks" when one exists.
// report is filled only for csDone. The information window shows
// Checksum + Comparison + Description.
int ComputeChecksum(TChecksumReport& report);

// The 20 bytes as two upper-case hexadecimal digits each, separated by blanks.
std::string ChecksumText(const uint8_t* sum);
