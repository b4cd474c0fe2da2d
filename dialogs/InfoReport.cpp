/*
 * Saves, reads back and compares the checksum report. SaveReportFile rewrites the text's line
 * breaks through TextLines before replacing the file, ReadReportFirstLine takes the first line of
 * a saved file, and ReportLineMatches and ComparisonBlock turn that line into the text shown after
 * a comparison.
 */
#include "dialogs/InfoReport.h"

#include "dialogs/UserInterface.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

bool ReportLineMatches(const std::string& firstLine, const std::string& checksum) {
  // A first line shorter than the checksum never matches; an empty file gives an empty line.
  return firstLine.size() >= checksum.size() && firstLine.compare(0, checksum.size(), checksum) == 0;
}

std::string ComparisonBlock(bool identical, const std::string& reportPath) {
  const std::string rule(115, '-');
  std::string block = "\r\n" + rule;
  if (identical)
    block += "\r\nis IDENTICAL to the checksum read from file\r\n\r\n";
  else
    block += "\r\n+++ ERROR! +++\r\nThe checksum is DIFFERENT than read from file:\r\n";
  return block + VisibleText(reportPath) + "\r\n" + rule;
}

bool ReadReportFirstLine(const std::string& path, size_t needed, std::string& line) {
  line.clear();
  TFile file = OpenFile(path, ofRead);
  if (!file.IsOpen()) return false;
  char buffer[4096];
  for (;;) {
    const int64_t n = ReadUpTo(file, buffer, sizeof buffer);
    if (n < 0) return false;
    for (int64_t i = 0; i < n; ++i) {
      // A break ends the line even inside the first buffer, and the break itself is not kept.
      if (buffer[i] == '\r' || buffer[i] == '\n') return true;
      line.push_back(buffer[i]);
    }
    // The end of the file, or enough read to decide.
    if (n < static_cast<int64_t>(sizeof buffer) || line.size() > needed) return true;
  }
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, so "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps an empty
    // line between them.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

bool SaveReportFile(const std::string& path, const std::string& text) {
  std::string content;
  // Every line ends with CR LF, whatever breaks the text had; an empty text writes an empty file.
  for (const std::string& line : TextLines(text)) content += line + "\r\n";
  return ReplaceFileContent(path, content);
}
