// Checks shared by the tests of the program's and the stub's location
// windows: where the files go, shown line by line within the window, greyed
// out while a folder is chosen.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#include "archive/DecryptLocationRequest.h"
#include "dialogs/WindowBase.h"

// Folders for the lines: one far too long for any window, one short.
inline std::vector<std::string> LongOriginalFolders() {
  std::string deep = "/home/user";
  for (int i = 0; i < 12; ++i) deep += "/a-rather-long-folder-name-" + std::to_string(i);
  return {deep + "/the-last-one", "/home/user/.ssh"};
}

// What the lines of where the files go show: "(hidden)", or their text,
// after "(greyed) " while they are disabled.
inline std::string WhereFilesGo(const QLabel* label) {
  if (!label->isVisibleTo(label->window())) return "(hidden)";
  return (label->isEnabled() ? "" : "(greyed) ") + FromQ(label->text());
}

// The label shows folders as OriginalLocationsText says, each line within the
// label's width: a long folder keeps both its ends and loses its middle, and
// the label's hint holds the whole text.
inline void ExpectWhereFilesGoFits(const QLabel* label, const std::vector<std::string>& folders) {
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  const std::string whole = OriginalLocationsText(folders);
  EXPECT_EQ(Hint(label), whole);
  const QStringList lines = label->text().split('\n');
  ASSERT_EQ(lines.size(), 3) << FromQ(label->text());
  EXPECT_EQ(FromQ(lines[0]), "Decrypted files go to:");
  const QFontMetrics metrics(label->font());
  for (const QString& line : lines)
    EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << FromQ(line);
  const std::string first = FromQ(lines[1]);
  EXPECT_TRUE(first.starts_with("/home/user/a-rather")) << first;
  EXPECT_TRUE(first.ends_with("/the-last-one")) << first;
  EXPECT_NE(first.find("\u2026"), std::string::npos) << first;
  EXPECT_EQ(FromQ(lines[2]), folders[1]);
  // Nothing below the lines' room is cut off.
  EXPECT_LE(metrics.lineSpacing() * 3, label->contentsRect().height());
}
