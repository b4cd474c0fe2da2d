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

}  // namespace
