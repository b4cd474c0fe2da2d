/*
 * Checks ListFolder, which reads one folder into a TFolderListing of names, kinds and sizes plus
 * the folder's device and inode, and returns 0 or an errno value. Links, dangling or not, are
 * listed as links without being followed, and only regular files carry a size. The second test
 * sets a fault hook to fail the look at one item, and clears it afterwards so later calls run
 * unhindered.
 */
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/Files.h"

namespace {

// Hidden names such as .f are listed too. The listing's device and inode must match a stat of the
// folder itself.
TEST(ListFolderTest, ReportsWhatEachItemIsWithoutFollowingLinks) {
  char dir[] = "/tmp/qlistXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
  std::ofstream(d + "/.f") << "12345";
  ASSERT_EQ(symlink("sub", (d + "/ls").c_str()), 0);
  ASSERT_EQ(symlink("missing", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/p").c_str(), 0644), 0);

  TFolderListing listing;
  ASSERT_EQ(ListFolder(d, listing), 0);
  std::map<std::string, std::pair<TItemType, int64_t>> got;
  for (const TFolderItem& item : listing.Items) got[item.Name] = {item.Type, item.Size};
  const std::map<std::string, std::pair<TItemType, int64_t>> expected = {
      {".f", {TItemType::File, 5}},      {"sub", {TItemType::Folder, 0}},
      {"ls", {TItemType::Link, 0}},      {"dangling", {TItemType::Link, 0}},
      {"p", {TItemType::Fifo, 0}},
  };
  EXPECT_EQ(got, expected);
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(listing.Device, st.st_dev);
  EXPECT_EQ(listing.Inode, st.st_ino);

  // A link is not entered even when it is the folder asked for.
  EXPECT_NE(ListFolder(d + "/ls", listing), 0);
  EXPECT_TRUE(listing.Items.empty());
  // Errors come back as errno values: ENOENT for a missing folder and ENOTDIR for a file.
  EXPECT_EQ(ListFolder(d + "/none", listing), ENOENT);
  EXPECT_EQ(ListFolder(d + "/.f", listing), ENOTDIR);

  std::filesystem::remove_all(d);
}

TEST(ListFolderTest, AnItemThatCannotBeLookedAtFailsTheListingUnlessItVanished) {
  char dir[] = "/tmp/qlistXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  for (const char* name : {"/a", "/b"}) std::ofstream(d + name) << "x";
  // The hook injects each error on the look at b only. ENOENT means b vanished after the folder
  // was read, so it is skipped and the listing succeeds with just a. Any other error fails the
  // whole listing and leaves no items.
  for (const int error : {ENOENT, EACCES, EIO}) {
    SCOPED_TRACE(error);
    SetFileFaultHook([&](TFileCall call, const std::string& name) {
      return call == TFileCall::ListItem && name == d + "/b" ? error : 0;
    });
    TFolderListing listing;
    const int rc = ListFolder(d, listing);
    // Cleared before the checks, so a failing ASSERT below does not leave the hook in place for
    // later tests.
    SetFileFaultHook(nullptr);
    // Gone since the folder was read: not there. Anything else: the listing
    // would miss an item that is there.
    EXPECT_EQ(rc, error == ENOENT ? 0 : error);
    ASSERT_EQ(listing.Items.size(), error == ENOENT ? 1u : 0u);
    if (!listing.Items.empty()) {
      EXPECT_EQ(listing.Items[0].Name, "a");
    }
  }
  std::filesystem::remove_all(d);
}

}  // namespace
