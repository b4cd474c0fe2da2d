#include "dialogs/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacementTest, MainWindowFollowsTheScreenWithinItsLeastSize) {
  struct Row {
    TWindowRect work;
    int screenWidth, leastWidth, leastHeight;
    TWindowRect want;
  };
  const Row rows[] = {
      // 80 % high and 1.4 times as wide, rounded: 1.4 x 720 is 1008, not 1007.
      {{0, 0, 1280, 900}, 1280, 600, 400, {136, 90, 1008, 720}},
      // A wide screen takes 90 %; a panel at the top moves the work area down.
      {{0, 30, 1920, 1050}, 1920, 600, 400, {298, 82, 1323, 945}},
      // A small screen: the least height wins over 80 %, and the width follows it.
      {{0, 0, 800, 600}, 800, 680, 530, {29, 35, 742, 530}},
      // 1920 x 1080 at 200 %: wide, so 90 %, raised to the least size.
      {{0, 0, 960, 540}, 960, 700, 500, {130, 20, 700, 500}},
      // Narrower and lower than the least size: the least size, at the origin.
      {{0, 0, 640, 480}, 640, 700, 530, {0, 0, 700, 530}},
      // Width held at the work area.
      {{0, 0, 1000, 900}, 1000, 600, 400, {0, 90, 1000, 720}},
  };
  for (const Row& r : rows) {
    const TWindowRect got = MainWindowPlacement(r.work, r.screenWidth, r.leastWidth, r.leastHeight);
    const std::string at = std::to_string(r.work.Width) + "x" + std::to_string(r.work.Height);
    EXPECT_EQ(got.Left, r.want.Left) << at;
    EXPECT_EQ(got.Top, r.want.Top) << at;
    EXPECT_EQ(got.Width, r.want.Width) << at;
    EXPECT_EQ(got.Height, r.want.Height) << at;
  }
}

// The self-decrypting program's window keeps its 14 x 10 shape down to its
// least width, and judges "wide" by the work area itself.
TEST(WindowPlacementTest, StubMainWindowKeepsItsShapeDownToItsLeastWidth) {
  struct Row {
    TWindowRect work;
    int leastWidth, leastHeight;
    TWindowRect want;
  };
  const Row rows[] = {
      // 80 % is 480, raised to 749 x 10 / 14 = 535 so the least width keeps the shape.
      {{0, 0, 800, 600}, 749, 400, {25, 32, 749, 535}},
      {{0, 0, 1280, 900}, 749, 400, {136, 90, 1008, 720}},
      // A wide work area takes 90 %.
      {{0, 30, 1920, 1050}, 749, 400, {298, 82, 1323, 945}},
      // A wide screen whose work area is not wide (a panel at the side): 80 %.
      {{100, 0, 1800, 1200}, 749, 400, {328, 120, 1344, 960}},
      // The raised height would not fit: the work area's height, or the least height when that is more.
      {{0, 0, 700, 480}, 749, 400, {0, 0, 749, 480}},
      {{0, 0, 700, 480}, 749, 500, {0, 0, 749, 500}},
      // Never lower than the least height.
      {{0, 0, 1280, 900}, 600, 800, {80, 50, 1120, 800}},
  };
  for (const Row& r : rows) {
    const TWindowRect got = StubMainWindowPlacement(r.work, r.leastWidth, r.leastHeight);
    const std::string at = std::to_string(r.work.Width) + "x" + std::to_string(r.work.Height) + " least " +
                           std::to_string(r.leastWidth) + "x" + std::to_string(r.leastHeight);
    EXPECT_EQ(got.Left, r.want.Left) << at;
    EXPECT_EQ(got.Top, r.want.Top) << at;
    EXPECT_EQ(got.Width, r.want.Width) << at;
    EXPECT_EQ(got.Height, r.want.Height) << at;
  }
}

TEST(WindowPlacementTest, FileDialogsAreTwoThirdsOfTheMainWindowWithinTheScreen) {
  struct Row {
    int mainWidth, mainHeight;
    TWindowRect work;
    int wantWidth, wantHeight;
  };
  const Row rows[] = {
      {1323, 945, {0, 0, 1920, 1050}, 882, 630},
      {1008, 720, {0, 0, 1280, 900}, 760, 480},  // at least 760 x 480
      {742, 530, {0, 0, 800, 600}, 760, 480},
      {700, 500, {0, 0, 700, 440}, 700, 440},  // but within the screen
  };
  for (const Row& r : rows) {
    const TWindowRect got = FileDialogSize(r.mainWidth, r.mainHeight, r.work);
    EXPECT_EQ(got.Width, r.wantWidth) << r.mainWidth;
    EXPECT_EQ(got.Height, r.wantHeight) << r.mainWidth;
  }
}

// Each control is a letter; the rows read as the order the Tab key takes.
TEST(WindowPlacementTest, TabGoesRowByRowLeftToRight) {
  struct Row {
    const char* what;
    std::vector<TWindowRect> places;  // controls a, b, c... in the order they were made
    std::string want;
  };
  const Row rows[] = {
      {"nothing", {}, ""},
      // The key window: an edit and a box, four buttons, a box, four buttons.
      {"rows of buttons",
       {{10, 32, 500, 26}, {520, 32, 160, 26}, {10, 68, 160, 28}, {178, 68, 160, 28}, {10, 140, 160, 28},
        {178, 140, 160, 28}, {346, 68, 160, 28}, {514, 68, 160, 28}, {10, 106, 160, 24}, {514, 140, 160, 28}},
       "abcdghiefj"},
      // Controls of one row need not share their top or height.
      {"a row of a box, a list and a button", {{100, 392, 60, 15}, {10, 387, 80, 23}, {170, 389, 80, 21}}, "bac"},
      // A column of buttons beside a list comes after the list, before the row
      // under both.
      {"a column beside a list",
       {{480, 60, 170, 22}, {480, 90, 170, 22}, {18, 60, 430, 300}, {18, 370, 100, 22}, {130, 370, 100, 22}},
       "cabde"},
      {"a column left of a list", {{300, 10, 200, 300}, {10, 10, 100, 22}, {10, 40, 100, 22}}, "bca"},
      // A grid goes row by row.
      {"a grid", {{10, 50, 80, 20}, {200, 10, 80, 20}, {10, 10, 80, 20}, {200, 50, 80, 20}}, "cbad"},
      // Controls on top of one another go by top, then left.
      {"overlapping", {{20, 20, 100, 100}, {10, 10, 100, 100}, {10, 20, 100, 100}}, "bca"},
  };
  for (const Row& r : rows) {
    std::string got;
    for (size_t i : TabOrder(r.places)) got += char('a' + i);
    EXPECT_EQ(got, r.want) << r.what;
  }
}

// A group (a group box, a page) is gone through whole where its controls lie
// together, even when its rows line up with the rows beside it.
TEST(WindowPlacementTest, TabGoesThroughAGroupWhole) {
  // The main window: search row, list, options and buttons in a group; a
  // column of buttons beside it whose gap lines up with the list's end.
  const std::vector<TTabStop> controls = {
      {{481, 65, 170, 22}, {}},      // a Setup
      {{481, 340, 170, 22}, {}},     // b Wipe
      {{481, 368, 170, 27}, {}},     // c Encrypt to archive
      {{18, 35, 30, 22}, {1}},       // d back
      {{56, 35, 300, 22}, {1}},      // e search text
      {{18, 63, 435, 299}, {1}},     // f list
      {{18, 392, 80, 15}, {1}},      // g Compress
      {{18, 417, 80, 21}, {1}},      // h Unselect
      {{206, 387, 60, 23}, {1, 2}},  // i rounds, in a panel of its own
      {{110, 392, 80, 15}, {1, 2}},  // j Wipe using
  };
  std::string got;
  for (size_t i : TabOrder(controls)) got += char('a' + i);
  EXPECT_EQ(got, "defgjihabc");
  // Without the group the rows that line up would be mixed.
  std::vector<TWindowRect> flat;
  for (const TTabStop& c : controls) flat.push_back(c.Place);
  got.clear();
  for (size_t i : TabOrder(flat)) got += char('a' + i);
  EXPECT_EQ(got, "defabgjich");
}

}  // namespace
