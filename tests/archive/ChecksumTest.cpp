/*
 * Tests ComputeChecksum over files put in the list. It covers fixed tags for single files,
 * byte-wise addition when there are several, independence from order and folder, the description
 * and report name, and comparison of one file with a report beside it. It also covers what happens
 * when a file cannot be read, which depends on the user's answers. Run refills the list from the
 * given paths and returns the report.
 */
#include "archive/Checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/InfoReport.h"
#include "dialogs/ScriptedInterface.h"
#include "engine/QelmCipher.h"
#include "mainwindow/FileList.h"
#include "mainwindow/SelDir_SearchDir.h"
#include "platform/Files.h"
#include "tests/archive/FileOpsState.h"
#include "tests/platform/TempFolder.h"

namespace {

// Tags of single files under the checksum key and salt.
const std::string EmptyTag = "CB 1A 94 1A 65 B8 FF 56 5A B5 07 5C FB AF 02 DC BB 2C 97 AB";
const std::string ATag = "18 99 E5 FA 1D 76 F4 B6 56 14 FD B1 3E 17 AB 7B 05 B9 27 DB";
const std::string AbcTag = "B3 6E DC 92 F8 F7 47 2B 2A 9D 7E 06 25 BE FC 25 F5 A2 84 26";

struct ChecksumTest : ::testing::Test {
  TFileOpsState state;
  TTempFolder dir;
  TScriptedInterface ui;

  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir / name;
    TTempFolder::Write(path, content);
    return path;
  }
  // Paths ending in '/' become chosen folders not yet walked, with size -1. Files are settled with
  // their size, and a failed size is taken as 0. The result code must equal expected.
  TChecksumReport Run(const std::vector<std::string>& chosen, int expected = csDone) {
    ResetFileListUnit();
    for (const std::string& p : chosen) {
      const bool folder = p.back() == '/';
      AppendEntry(folder ? kindChosenFolder : kindChosenFile, p, 2, folder ? stNotWalked : stSettled, 0,
                  folder ? -1 : std::max<int64_t>(FileSizeOf(p), 0));
    }
    TChecksumReport report;
    EXPECT_EQ(ComputeChecksum(report), expected);
    return report;
  }
};

TEST_F(ChecksumTest, KnownValuesAddByteByByte) {
  struct Row {
    std::vector<std::string> contents;
    std::string checksum;
  };
  const std::vector<Row> rows = {
      {{""}, EmptyTag},
      {{"a"}, ATag},
      {{"abc"}, AbcTag},
      // 18+B3=CB, 99+6E=07, ... each byte on its own, no carry.
      {{"a", "abc"}, "CB 07 C1 8C 15 6D 3B E1 80 B1 7B B7 63 D5 A7 A0 FA 5B AB 01"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> paths;
    // Each row writes its contents to fresh names k0, k1 and so on, so only the contents differ
    // between rows.
    for (size_t i = 0; i < r.contents.size(); ++i) paths.push_back(Make("k" + std::to_string(i), r.contents[i]));
    EXPECT_EQ(Run(paths).Checksum, r.checksum);
  }
}

TEST_F(ChecksumTest, OrderAndPlaceDoNotMatterButTheNamesDo) {
  for (const char* d : {"x", "x/photos", "y"}) ASSERT_TRUE(CreateFolder(dir / d));
  Make("x/photos/a.jpg", "picture");
  const std::string b = Make("x/b.txt", "text");
  Make("y/a.jpg", "picture");
  const std::string c = Make("y/c.txt", "text");

  // The same contents under other names, in other folders and in the other order give the same
  // checksum.
  const TChecksumReport first = Run({dir / "x/photos/", b});
  // ReportFolder is dir/x/, the folder both chosen items lie in.
  EXPECT_EQ(first.ReportFolder, dir / "x/");
  const TChecksumReport second = Run({c, dir / "y/a.jpg"});
  EXPECT_EQ(first.Checksum, second.Checksum);
  EXPECT_EQ(first.Count, 2u);
  // In list order: the walk adds what it finds after the chosen items.
  EXPECT_EQ(first.Description,
            "\r\n\r\nThis is the Qelm-MAC checksum computed for  2  files:\r\n\r\nb.txt\r\nphotos/a.jpg");
  EXPECT_EQ(second.Description, "\r\n\r\nThis is the Qelm-MAC checksum computed for  2  files:\r\n\r\nc.txt\r\na.jpg");
  EXPECT_EQ(first.ReportName, dir / "x/qelm-mac.zlks");
  // Several files: no automatic comparison, even with a report at hand.
  TTempFolder::Write(dir / "y/qelm-mac.zlks", second.Checksum + "\r\n");
  EXPECT_TRUE(Run({c, dir / "y/a.jpg"}).Comparison.empty());
  // A name that would break its line or read backwards is shown escaped.
  const std::string odd = Make("y/g\xE2\x80\xA8line\r\nh\xE2\x80\xAEtxt.exe", "odd");
  // Escaping applies to both the several-file and the one-file wording of the description.
  EXPECT_EQ(Run({c, odd}).Description, "\r\n\r\nThis is the Qelm-MAC checksum computed for  2  files:\r\n\r\nc.txt\r\n"
                                       "g\\xE2\\x80\\xA8line\\r\\nh\\xE2\\x80\\xAEtxt.exe");
  EXPECT_EQ(Run({odd}).Description,
            "\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\ng\\xE2\\x80\\xA8line\\r\\nh\\xE2\\x80\\xAEtxt.exe");
}

TEST_F(ChecksumTest, OneFileIsComparedWithTheReportBesideIt) {
  const std::string path = Make("doc.txt", "a");
  const std::string report = path + ".zlks";
  // A rule of 115 dashes frames the comparison block.
  const std::string rule(115, '-');
  const std::string same = "\r\n" + rule + "\r\nis IDENTICAL to the checksum read from file\r\n\r\n" + report + "\r\n" + rule;
  const std::string different =
      "\r\n" + rule + "\r\n+++ ERROR! +++\r\nThe checksum is DIFFERENT than read from file:\r\n" + report + "\r\n" + rule;
  struct Row {
    bool exists;
    std::string firstLine;
    std::string block;
  };
  const std::vector<Row> rows = {
      {false, "", ""},
      {true, ATag, same},
      {true, ATag + " and more", same},
      {true, ATag.substr(0, 58), different},
      {true, ATag.substr(0, 6) + "e5" + ATag.substr(8), different},  // case counts
  };
  for (const Row& r : rows) {
    // Each row starts without a report file.
    DeleteFile(report);
    if (r.exists) TTempFolder::Write(report, r.firstLine + "\r\nanything\r\n");
    const TChecksumReport result = Run({path});
    EXPECT_EQ(result.Comparison, r.block) << r.firstLine;
    EXPECT_EQ(result.ComparedName, r.exists ? report : "");
    EXPECT_EQ(result.ReportName, report);
  }
  const TChecksumReport result = Run({path});
  EXPECT_EQ(result.Description, "\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\ndoc.txt");
  // The saved report: the window's text without the comparison, CR LF lines.
  ASSERT_TRUE(SaveReportFile(report, result.Checksum + result.Description));
  EXPECT_EQ(TTempFolder::Read(report),
            ATag + "\r\n\r\nThis is the Qelm-MAC checksum computed for file:\r\n\r\ndoc.txt\r\n");
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(ChecksumTest, UnreadableFilesTakePartOnlyWhenTheUserSaysSo) {
  const std::string missing = dir / "gone";
  // A dangling symbolic link stands in the way, and links are not followed, so opening fails.
  ASSERT_EQ(symlink("nowhere", missing.c_str()), 0);
  // Retry asks the same question again, and Yes then skips the file, so no file is counted.
  ui.Answer({mbRetry, mbYes});
  const TChecksumReport report = Run({missing});
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>(2, "No access in opening file " + missing +
                                            " (a symbolic link is in the way: links are not followed). Skip this file?"));
  EXPECT_EQ(report.Checksum, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(report.Description, "\r\n\r\nThis is the Qelm-MAC checksum computed for  0  files:\r\n\r\n");
  // With no file counted, the report name has no folder.
  EXPECT_EQ(report.ReportName, "qelm-mac.zlks");

  ui.Messages.clear();
  // Break stops the run at the unreadable file with csBroken and no checksum, after one message.
  ui.Answer({mbBreak});
  const TChecksumReport broken = Run({missing, Make("f", "a")}, csBroken);
  EXPECT_TRUE(broken.Checksum.empty());
  EXPECT_EQ(ui.Messages.size(), 1u);
}

}  // namespace
