/*
 * Tests the file dialog's filter rules and the checksum report helpers: appending the default
 * extension, parsing a filter string into patterns, matching a report's first line against a
 * checksum, the comparison text blocks, and reading, saving and splitting report files. File cases
 * work in a fresh folder that TempFolder makes under /tmp and removes when it goes out of scope.
 * ReadAll and WriteAll move raw bytes, so line ends are checked exactly as they are on disk.
 */
#include "dialogs/FileDialog.h"
#include "dialogs/InfoReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The folder comes from mkdtemp's template; the destructor gives the owner all rights on the
// folder back before removing it and its contents, and both steps report errors through ec instead
// of throwing.
struct TempFolder {
  fs::path Path;
  TempFolder() {
    char name[] = "/tmp/reporttest.XXXXXX";
    Path = mkdtemp(name);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
  }
  // Returns a string so rows can pass dir / "r.zlks" straight to functions that take std::string.
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& content) {
  // Binary mode keeps \r and \n as written; the temporary stream closes at the end of the
  // statement, so the file is complete before the next read.
  std::ofstream(path, std::ios::binary) << content;
}

// Filter 1 appends ".zlks" unless the name already ends in it in any case: "/t/report.txt" becomes
// "/t/report.txt.zlks", and the dot in "/t.d" does not count as an extension; filter 2 leaves
// every name as given.
TEST(FileDialogRules, FirstFilterAppendsTheExtensionUnlessPresentInAnyCase) {
  struct Row { std::string name; int filter; std::string expected; };
  const Row rows[] = {
      {"/t/report", 1, "/t/report.zlks"},
      {"/t/report.ZlKs", 1, "/t/report.ZlKs"},
      {"/t/report.zlks", 1, "/t/report.zlks"},
      {"/t/report.txt", 1, "/t/report.txt.zlks"},
      {"/t.d/report", 1, "/t.d/report.zlks"},
      {"/t/report", 2, "/t/report"},
      {"/t/report.txt", 2, "/t/report.txt"},
  };
  for (const Row& r : rows) EXPECT_EQ(WithDefaultExtension(r.name, r.filter, ".zlks"), r.expected) << r.name;
}

// Each pattern comes first as written, then its other case forms without duplicates ("*.Doc" gives
// "*.Doc", "*.doc", "*.DOC"); "*.*" becomes "*", and an empty filter yields no entries.
TEST(FileDialogRules, FiltersListBothCasesAndEveryFile) {
  struct Row { std::string filter; std::vector<TFilterEntry> expected; };
  const Row rows[] = {
      {"Qelm-MAC checksum files (*.zlks)|*.ZLKS|All files (*.*)|*.*",
       {{"Qelm-MAC checksum files (*.zlks)", {"*.ZLKS", "*.zlks"}}, {"All files (*.*)", {"*"}}}},
      {"Encrypted books (zlkb)|*.zlkb|All files|*.*",
       {{"Encrypted books (zlkb)", {"*.zlkb", "*.ZLKB"}}, {"All files", {"*"}}}},
      {"Texts|*.txt; *.Doc", {{"Texts", {"*.txt", "*.TXT", "*.Doc", "*.doc", "*.DOC"}}}},
      {"", {}},
  };
  for (const Row& r : rows) {
    const std::vector<TFilterEntry> got = ParseFileFilter(r.filter);
    // ASSERT ends the row on a size mismatch, so the index loop below never reads past expected.
    ASSERT_EQ(got.size(), r.expected.size()) << r.filter;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Description, r.expected[i].Description);
      EXPECT_EQ(got[i].Patterns, r.expected[i].Patterns) << r.filter;
    }
  }
}

// The match is a case-sensitive prefix test: a shorter line, lower-case hex or a leading space
// fails, while text after the whole checksum is allowed.
TEST(ReportCompare, FirstLineMustStartWithTheWholeChecksum) {
  const std::string checksum = "3A 9F 00 C4";
  struct Row { std::string line; bool matches; };
  const Row rows[] = {
      {"3A 9F 00 C4", true},        {"3A 9F 00 C4  saved by me", true}, {"3A 9F 00 C", false},
      {"3a 9f 00 c4", false},       {"", false},                        {" 3A 9F 00 C4", false},
  };
  for (const Row& r : rows) EXPECT_EQ(ReportLineMatches(r.line, checksum), r.matches) << r.line;
}

TEST(ReportCompare, BlocksSayIdenticalOrDifferentAndNameTheFile) {
  // Both blocks are framed by a 115-dash rule with CR LF line ends, and the file name gets the
  // same escapes as messages.
  const std::string rule(115, '-');
  EXPECT_EQ(ComparisonBlock(true, "/r/a.zlks"),
            "\r\n" + rule + "\r\nis IDENTICAL to the checksum read from file\r\n\r\n/r/a.zlks\r\n" + rule);
  EXPECT_EQ(ComparisonBlock(false, "/r/a.zlks"),
            "\r\n" + rule + "\r\n+++ ERROR! +++\r\nThe checksum is DIFFERENT than read from file:\r\n/r/a.zlks\r\n" +
                rule);
  // A report's name shows as it is: no line of its own, not backwards.
  EXPECT_EQ(ComparisonBlock(true, "/r/a\xE2\x80\xA8" "b\xE2\x80\xAEskz.txt"),
            "\r\n" + rule + "\r\nis IDENTICAL to the checksum read from file\r\n\r\n/r/a\\xE2\\x80\\xA8" +
                "b\\xE2\\x80\\xAEskz.txt\r\n" + rule);
}

TEST(ReportFile, FirstLineEndsAtAnyLineBreak) {
  TempFolder dir;
  struct Row { std::string content; std::string line; };
  const Row rows[] = {
      {"AB CD\r\nrest", "AB CD"}, {"AB CD\nrest", "AB CD"}, {"AB CD\rrest", "AB CD"},
      {"AB CD", "AB CD"},         {"", ""},                 {"\r\nAB CD", ""},
  };
  for (const Row& r : rows) {
    WriteAll(dir / "r.zlks", r.content);
    std::string line = "stale";
    // 5 is the checksum length to read; line is overwritten on success, so an empty file leaves ""
    // rather than "stale".
    EXPECT_TRUE(ReadReportFirstLine(dir / "r.zlks", 5, line));
    EXPECT_EQ(line, r.line);
  }
  std::string line;
  EXPECT_FALSE(ReadReportFirstLine(dir / "missing.zlks", 5, line));
  EXPECT_FALSE(ReadReportFirstLine(dir.Path.string(), 5, line));  // a folder

  // A huge first line is read only as far as the comparison needs.
  WriteAll(dir / "long.zlks", "AB CD" + std::string(1 << 20, 'x'));
  EXPECT_TRUE(ReadReportFirstLine(dir / "long.zlks", 5, line));
  EXPECT_TRUE(ReportLineMatches(line, "AB CD"));
  // Reading stops far short of the 1 MiB line while still covering the checksum.
  EXPECT_LT(line.size(), 100000u);
}

TEST(ReportFile, SavedLinesEndInCrLfAndCompareAsIdentical) {
  TempFolder dir;
  const std::string checksum = "3A 9F 00 C4 71 5E 2B D8 16 E0 4C 93 7A 05 BB 62 F1 28 8D 47";
  const std::string body = "\r\n\r\nThis is the Qelm-MAC checksum computed for  2  files:\r\n\r\na.txt\r\nphotos/b.jpg";
  const std::string path = dir / "sums.zlks";
  // Saving turns every lone LF into CR LF and adds a final CR LF, as "00\nsecond" becoming
  // "00\r\nsecond\r\n" below.
  ASSERT_TRUE(SaveReportFile(path, checksum + body));
  EXPECT_EQ(ReadAll(path), checksum +
                               "\r\n\r\nThis is the Qelm-MAC checksum computed for  2  files:\r\n\r\na.txt\r\nphotos/"
                               "b.jpg\r\n");
  std::string line;
  ASSERT_TRUE(ReadReportFirstLine(path, checksum.size(), line));
  EXPECT_TRUE(ReportLineMatches(line, checksum));

  // Replacing a read-only report leaves only the new file behind.
  chmod(path.c_str(), 0444);
  ASSERT_TRUE(SaveReportFile(path, "00\nsecond"));
  EXPECT_EQ(ReadAll(path), "00\r\nsecond\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);

  EXPECT_FALSE(SaveReportFile(dir / "no/such/folder.zlks", "00"));
}

// A trailing break ends the last line without adding an empty one: "\r\n" gives one empty line, ""
// gives none.
TEST(ReportFile, TextLinesFollowTheLineBreaks) {
  struct Row { std::string text; std::vector<std::string> lines; };
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"\r\n", {""}},
  };
  for (const Row& r : rows) EXPECT_EQ(TextLines(r.text), r.lines);
}

}  // namespace
