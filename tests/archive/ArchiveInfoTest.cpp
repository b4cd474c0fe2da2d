/*
 * Checks that DescribeArchive turns a TArchiveInfo into the strings of the information window. The
 * first case is a created, compressed archive of three volumes; the second resets to defaults and
 * describes an open, self-decrypting archive with full paths.
 */
#include "archive/ArchiveInfoRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveInfoView, DescribesVolumesSizesAndFlags) {
  TArchiveInfo info;
  info.Created = true;
  info.Path = "/data/photos.zlka";
  info.VolumeCount = 3;
  info.MaxVolumeSize = 650000000;
  info.TotalSize = 1540;
  info.Compressed = true;
  TArchiveInfoView view = DescribeArchive(info);
  EXPECT_EQ(view.Caption, " Information about created archive");
  EXPECT_EQ(view.FileLabel, "File of created archive:");
  EXPECT_EQ(view.Type, "Standard");
  EXPECT_EQ(view.RemainingLabel, "Remaining files of the archive (*1... *2):");
  EXPECT_TRUE(view.RemainingEnabled);
  EXPECT_EQ(view.RemainingFiles, (std::vector<std::string>{"/data/photos.zlka1", "/data/photos.zlka2"}));
  EXPECT_EQ(view.VolumeCount, "3");
  EXPECT_EQ(view.MaxVolumeSize, "650 MB  (650000000 bytes)");
  // Sizes show a short decimal form and then, after two spaces, the exact byte count in brackets:
  // 1540 bytes reads as 1.54 KB.
  EXPECT_EQ(view.TotalSize, "1.54 KB  (1540 bytes)");
  EXPECT_EQ(view.Compression, "YES");
  EXPECT_EQ(view.FullPaths, "NO");

  // Starting from a default TArchiveInfo keeps no field of the first case; the sizes left at their
  // defaults show only dashes.
  info = TArchiveInfo{};
  info.Path = "/data/a.exe";
  info.SelfDecrypting = true;
  info.FullPaths = true;
  view = DescribeArchive(info);
  EXPECT_EQ(view.Caption, " Information about open archive");
  EXPECT_EQ(view.FileLabel, "File of open archive:");
  EXPECT_EQ(view.Type, "Self-decrypting");
  EXPECT_EQ(view.RemainingLabel, "Remaining files of the archive:");
  EXPECT_FALSE(view.RemainingEnabled);
  EXPECT_TRUE(view.RemainingFiles.empty());
  EXPECT_EQ(view.MaxVolumeSize, "------");
  EXPECT_EQ(view.TotalSize, "--");
  EXPECT_EQ(view.Compression, "NO");
  EXPECT_EQ(view.FullPaths, "YES");
}

}  // namespace
