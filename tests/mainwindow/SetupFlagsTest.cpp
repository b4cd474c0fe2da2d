#include "mainwindow/SetupFlags.h"

#include "app/SettingsFile.h"

#include <gtest/gtest.h>

namespace {

TEST(SetupFlags, ControlsReadWhatTheFlagsMeanAndWriteItBack) {
  struct Row {
    std::string flags;
    TSetupChoices choices;
    std::string stored;  // flags written back from choices (rounds untouched)
  };
  TSetupChoices defaults;
  TSetupChoices allOff;
  allOff.FullScreen = true;
  allOff.StartInFileMode = false;
  allOff.TextMode = 0;
  allOff.KeySize = 2;
  allOff.SelfDecrypting = allOff.SaveLocations = allOff.EncryptToOtherFolder = true;
  allOff.DecryptToOriginal = false;
  allOff.RememberKey = true;
  allOff.WrapText = false;
  allOff.RoundsText = "42";
  allOff.OpenFolderAfter = false;
  allOff.DecryptToDefault = true;
  allOff.OperationReport = false;
  TSetupChoices odd = defaults;  // characters no flag names
  odd.DecryptToOriginal = true;  // flag 8 is on unless "0"
  odd.RoundsText = "xy";
  const std::vector<Row> rows = {
      {DefaultOptionFlags, defaults, DefaultOptionFlags},
      {"10020000004200010", allOff, "10020000004200010"},
      {"x1979x1x1xxyxx9x0", odd, "0111111111xy111x0"},
      {"0111", defaults, DefaultOptionFlags},  // a short string reads as the defaults
  };
  for (const Row& r : rows) {
    const TSetupChoices read = SetupChoicesFromFlags(r.flags);
    EXPECT_TRUE(read == r.choices) << r.flags;
    std::string flags = r.flags;
    StoreSetupChoices(read, flags);
    EXPECT_EQ(flags, r.stored) << r.flags;
  }
  TSetupChoices chat;
  chat.TextMode = 3;
  chat.KeySize = 0;
  std::string flags = DefaultOptionFlags;
  StoreSetupChoices(chat, flags);
  EXPECT_EQ(flags.substr(2, 2), "30");
  EXPECT_EQ(SetupChoicesFromFlags("00701111110111101").RoundsText, "1");
  EXPECT_EQ(SetupChoicesFromFlags("00701111110711101").RoundsText, "7");
}

}  // namespace
