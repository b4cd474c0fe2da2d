// The list view both programs show: grid lines, and each row's whole name and
// location as its hint where the columns cut them.
#include "mainwindow/MainListModel.h"

#include "dialogs/TestApplication.h"
#include "mainwindow/MainList.h"
#include "tests/mainwindow/ListChecks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<TListDisplayItem> Items() {
  std::vector<TListDisplayItem> items(4);
  items[0].Caption = UpEntryCaption;
  items[0].ImageIndex = imgUp;
  items[1].Caption = "quarterly-report-of-the-northern-branch.txt.zlkc";
  items[1].Location = "/tmp/archives/2024/a folder with a long name";
  items[1].SizeText = "1.20 KB";
  // Outside names: a line break and what looks like markup stay visible as such.
  items[2].Caption = "two\nlines <b>bold</b>.txt";
  items[2].Location = "/tmp/x\ty";
  items[3].Caption = "folder";
  items[3].ImageIndex = imgFolder;
  return items;
}

TEST(MainListView, RowsHintTheirWholeNameAndLocation) {
  TestApplication();
  std::vector<TListDisplayItem> items = Items();
  TMainListView view(nullptr, items);
  view.Model->Reset();
  const TMainListModel& model = *view.Model;
  struct Row { int row; bool location; std::string shown; };
  const Row rows[] = {
      {1, true, "quarterly-report-of-the-northern-branch.txt.zlkc\n/tmp/archives/2024/a folder with a long name"},
      {2, true, "two\\nlines <b>bold</b>.txt\n/tmp/x\\ty"},
      {3, true, "folder"},
      // Where the Location column is not shown (an archive without original
      // locations), the name alone.
      {1, false, "quarterly-report-of-the-northern-branch.txt.zlkc"},
  };
  for (const Row& r : rows) {
    view.Model->ShowLocation = r.location;
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(ShownToolTip(model.index(r.row, column).data(Qt::ToolTipRole)), r.shown) << r.row << "/" << column;
  }
  EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid()) << "the up entry has no hint";
}

TEST(MainListView, DrawsGridLines) {
  TestApplication();
  std::vector<TListDisplayItem> items = Items();
  TMainListView view(nullptr, items);
  view.Model->Reset();
  view.resize(400, 200);
  view.show();
  view.SetColumnWidths(true, 400);
  ExpectGridLines(view);
}

}  // namespace
