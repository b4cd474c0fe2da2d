// The checksum report as the information window saves and compares it: a
// .zlks file holds the window's lines, each ended by CR LF; only its first
// line, the checksum text, is ever read back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* ReportExtension = ".zlks";

// A saved report matches when its first line starts with exactly the checksum
// text; whatever follows on that line is ignored.
bool ReportLineMatches(const std::string& firstLine, const std::string& checksum);

// The block shown between the checksum and the description after a comparison;
// the report's path as VisibleText shows it.
std::string ComparisonBlock(bool identical, const std::string& reportPath);

// Reads the first line of a report (up to the first CR or LF). Only the first
// `needed` bytes matter, so no more than that is read from a long line. False
// when the file cannot be opened or read.
bool ReadReportFirstLine(const std::string& path, size_t needed, std::string& line);

// Splits a text into lines at CR LF, LF or CR; a break at the very end does not
// start another line.
std::vector<std::string> TextLines(const std::string& text);

// Writes the lines of text, each followed by CR LF, replacing an existing file
// only once the new content is completely on disk.
bool SaveReportFile(const std::string& path, const std::string& text);
