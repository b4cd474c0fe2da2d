/*
 * Tests ReplaceFileContent on the modes it leaves and on a failed replacement. A new file gets the
 * requested mode less the umask, an existing file keeps only its old permission bits, and a failed
 * rename keeps the old content with no temporary file left. TUmask sets the umask for each row.
 */
#include "platform/ReplaceFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Sets the umask for one test and puts the old one back.
class TUmask {
public:
  // umask returns the previous mask, which the destructor puts back so later rows and tests see
  // the original.
  explicit TUmask(mode_t mask) : old_(::umask(mask)) {}
  ~TUmask() { ::umask(old_); }

private:
  mode_t old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // Masking with 07777 keeps setuid, setgid and sticky bits visible; a missing file reads as 0.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ReplaceFileTest, NewFilesFollowTheUmaskAndReplacedFilesKeepOnlyTheirPermissionBits) {
  struct TRow {
    const char* name;
    bool existing;
    mode_t oldMode;  // of the existing file
    mode_t umask;
    unsigned requested;
    mode_t expected;
  };
  // Example: a new file with umask 027 is 0666 & ~027 = 0640, while an existing 04755 file drops
  // only its set-user-id bit and stays 0755.
  const std::vector<TRow> rows = {
      {"new, umask 022", false, 0, 022, 0666, 0644},
      {"new, umask 077", false, 0, 077, 0666, 0600},
      {"new, umask 027", false, 0, 027, 0666, 0640},
      {"new, owner-only request", false, 0, 0, 0600, 0600},
      {"existing set-user-id", true, 04755, 022, 0666, 0755},
      {"existing set-group-id", true, 02640, 022, 0666, 0640},
      {"existing sticky", true, 01600, 022, 0666, 0600},
      {"existing wider than the umask", true, 0666, 077, 0600, 0666},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder dir;
    const std::string target = dir / "settings.txt";
    if (row.existing) {
      TTempFolder::Write(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), row.oldMode), 0);
    }
    TUmask mask(row.umask);
    ASSERT_TRUE(ReplaceFileContent(target, "new content", row.requested));
    EXPECT_EQ(TTempFolder::Read(target), "new content");
    EXPECT_EQ(ModeOf(target), row.expected) << std::oct << ModeOf(target);
  }
}

TEST(ReplaceFileTest, FailedRenameKeepsTheOldContentAndLeavesNoTemporaryFile) {
  TTempFolder dir;
  // A folder with something in it cannot be replaced by a file.
  const std::string target = dir / "book";
  std::filesystem::create_directory(target);
  TTempFolder::Write(target + "/inside", "kept");
  EXPECT_FALSE(ReplaceFileContent(target, "new content"));
  EXPECT_EQ(TTempFolder::Read(target + "/inside"), "kept");
  size_t entries = 0;
  // Only "book" may remain, so a temporary file left beside it would make the count 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
