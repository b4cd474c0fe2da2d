#include "dialogs/UserInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the bar positions and event pumps the progress calls make.
struct TRecorder : TUserInterface {
  std::vector<int> bars;
  int pumps = 0;
  int32_t MessageDialog(const std::string&, int32_t buttons, int32_t) override { return NeutralAnswer(buttons); }
  void ProgressShow(const std::string&) override {}
  void ProgressCaption(const std::string&) override {}
  void ProgressHeading(const std::string&) override {}
  void ProgressBar(int position) override { bars.push_back(position); }
  void ProgressClose() override {}
  void ProcessMessages() override { ++pumps; }
};

struct ProgressTest : ::testing::Test {
  TRecorder ui;
  void SetUp() override { ResetUserInterfaceState(); SetUserInterface(&ui); }
  void TearDown() override { SetUserInterface(nullptr); }
};

TEST_F(ProgressTest, ZeroTotalMakesStepsDoNothing) {
  ShowProgress("Encrypting", 0);
  const int pumps = ui.pumps;
  StepProgress(10);
  StepProgress(-1);
  UpdateProgress(5);
  EXPECT_TRUE(ui.bars.empty());
  EXPECT_EQ(ui.pumps, pumps);
}

TEST_F(ProgressTest, BarFollowsUnitsWithHalvesToEven) {
  ShowProgress("Encrypting", 1000);  // two units per step
  for (int i = 1; i <= 6; ++i) StepProgress(1);
  // 0.5, 1, 1.5, 2, 2.5, 3 -> 0, 1, 2, 2, 2, 3
  EXPECT_EQ(ui.bars, (std::vector<int>{0, 1, 2, 2, 2, 3}));
  StepProgress(-1);
  EXPECT_EQ(ui.bars.back(), 500);
  UpdateProgress(-5);  // ignored position, still pumps
  EXPECT_EQ(ui.bars.back(), 500);
  UpdateProgress(500);
  EXPECT_EQ(ui.bars.back(), 250);
}

TEST(NeutralAnswerTest, PrefersTheAnswerThatChangesNothing) {
  struct Row { int32_t buttons, answer; };
  const Row rows[] = {
      {mbOK, mbOK}, {mbYes | mbNo | mbCancel, mbCancel}, {mbRetry | mbBreak, mbBreak},
      {mbNo | mbBreak | mbCancel, mbCancel}, {mbYes | mbNo, mbNo}, {mbRetry | mbOK, mbOK},
      {mbYes | mbRetry | mbYesToAll | mbBreak, mbBreak},
  };
  for (const Row& r : rows) EXPECT_EQ(NeutralAnswer(r.buttons), r.answer) << r.buttons;
}

}  // namespace
