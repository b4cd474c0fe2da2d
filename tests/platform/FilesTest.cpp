/*
 * Exercises the file layer: TFile handles with 64-bit positions, exact and partial reads and
 * writes, open mode flags, renames with and without replacing, file identity, path splitting, the
 * mapping of an attribute word onto permission bits, and the running program's own path. Every
 * test works inside a fresh TTempFolder. Results are cross-checked with plain POSIX calls such as
 * symlink, link, lstat and chmod.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Attributes.h"
#include "platform/ProgramPath.h"
#include "tests/platform/TempFolder.h"

namespace {

// Positioned and streaming calls share one handle: SeekFile and WriteExactly move the position,
// while ReadExactlyAt and WriteExactlyAt take their own offset.
TEST(Files, ReadWriteSeekAndCutAtSixtyFourBitPositions) {
  TTempFolder dir;
  const std::string name = dir / "f.bin";
  TFile f = OpenFile(name, ofCreate);
  ASSERT_TRUE(f.IsOpen());
  ASSERT_TRUE(WriteExactly(f, "0123456789", 10));
  EXPECT_EQ(FilePosition(f), 10);
  EXPECT_EQ(FileSize(f), 10);

  // Past 4 GiB: positions and sizes must not wrap at 32 bits (sparse file).
  const int64_t far = (int64_t{1} << 32) + 5;
  // 1<<32 plus 5 is 4294967301, which a 32-bit offset would wrap to 5. Nothing is written in the
  // gap before it, so the file is sparse.
  ASSERT_TRUE(SeekFile(f, far));
  ASSERT_TRUE(WriteExactly(f, "xy", 2));
  EXPECT_EQ(FileSize(f), far + 2);
  char buf[2];
  ASSERT_TRUE(ReadExactlyAt(f, buf, 2, far));
  EXPECT_EQ(std::string(buf, 2), "xy");

  ASSERT_TRUE(SeekFile(f, 4));
  // SetEndOfFile cuts at the current position, 4, so the size and the position agree afterwards.
  ASSERT_TRUE(SetEndOfFile(f));
  EXPECT_EQ(FileSize(f), 4);
  EXPECT_EQ(FilePosition(f), 4);
  // Overwrites bytes 1 and 2 of "0123", giving the "0AB3" read back below.
  ASSERT_TRUE(WriteExactlyAt(f, "AB", 2, 1));
  EXPECT_EQ(FilePosition(f), 4);  // the positioned write leaves the position alone
  EXPECT_FALSE(SeekFile(f, -1));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(TTempFolder::Read(name), "0AB3");
  EXPECT_EQ(FileSizeOf(name), 4);
}

// ReadExactly fails when the file ends before the count, while ReadUpTo returns what it got: from
// offset 1 of "abcde" it reads 4.
TEST(Files, ShortReadsAndFailedWritesAreReported) {
  TTempFolder dir;
  const std::string name = dir / "f.bin";
  TTempFolder::Write(name, "abcde");
  TFile f = OpenFile(name, ofRead);
  ASSERT_TRUE(f.IsOpen());
  char buf[8] = {};
  EXPECT_FALSE(ReadExactly(f, buf, 8));  // the file ends first
  ASSERT_TRUE(SeekFile(f, 1));
  EXPECT_EQ(ReadUpTo(f, buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "bcde");
  // Offset 4 leaves one byte, which is short of the 2 asked for.
  EXPECT_FALSE(ReadExactlyAt(f, buf, 2, 4));
  EXPECT_FALSE(WriteExactly(f, "x", 1));  // opened read-only

  // /dev/full opens but fails every write, so this checks that a write error is reported.
  TFile full = OpenFile("/dev/full", ofReadWrite);
  ASSERT_TRUE(full.IsOpen());
  EXPECT_FALSE(WriteExactly(full, "x", 1));

  // A default TFile is not open: reads and writes fail, FileSize gives -1, and Close still
  // succeeds.
  TFile none;
  EXPECT_FALSE(WriteExactly(none, "x", 1));
  EXPECT_FALSE(ReadExactly(none, buf, 1));
  EXPECT_EQ(FileSize(none), -1);
  EXPECT_TRUE(none.Close());
}

// ofRead and ofReadWrite need the file to exist, ofCreateNew refuses one that does, and ofCreate
// cuts an existing file to zero.
TEST(Files, OpenModes) {
  TTempFolder dir;
  const std::string name = dir / "f";
  const std::string link = dir / "link";
  EXPECT_FALSE(OpenFile(name, ofRead).IsOpen());
  EXPECT_FALSE(OpenFile(name, ofReadWrite).IsOpen());
  EXPECT_TRUE(OpenFile(name, ofCreateNew).IsOpen());
  EXPECT_FALSE(OpenFile(name, ofCreateNew).IsOpen());
  TTempFolder::Write(name, "old");
  {
    TFile f = OpenFile(name, ofReadWrite);  // keeps the content
    EXPECT_EQ(FileSize(f), 3);
  }
  EXPECT_EQ(FileSizeOf(name), 3);
  ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
  // With ofNoFollow a symbolic link as the final name is refused. The size check after it shows
  // that the refused ofCreate did not truncate the link's target.
  EXPECT_FALSE(OpenFile(link, ofReadWrite | ofNoFollow).IsOpen());
  EXPECT_FALSE(OpenFile(link, ofCreate | ofNoFollow).IsOpen());
  EXPECT_EQ(FileSizeOf(name), 3);  // the refused create did not cut the target
  EXPECT_TRUE(OpenFile(name, ofCreate | ofWriteThrough).IsOpen());
  EXPECT_EQ(FileSizeOf(name), 0);
}

TEST(Files, RenamesDeletesAndIdentity) {
  TTempFolder dir;
  const std::string a = dir / "a", b = dir / "b", c = dir / "c", hard = dir / "hard", soft = dir / "soft";
  TTempFolder::Write(a, "A");
  TTempFolder::Write(b, "B");
  EXPECT_FALSE(RenameNoReplace(a, b));
  EXPECT_EQ(TTempFolder::Read(b), "B");
  EXPECT_TRUE(RenameNoReplace(a, c));
  EXPECT_FALSE(FileExists(a));
  EXPECT_TRUE(RenameFile(c, b));  // replaces
  EXPECT_EQ(TTempFolder::Read(b), "A");
  EXPECT_FALSE(FileExists(c));

  TTempFolder::Write(c, "A");  // same content, another file
  ASSERT_EQ(::link(b.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(b.c_str(), soft.c_str()), 0);
  // SameFile compares the files reached, not the spelling of the path, so a hard link, a symbolic
  // link and a ./ path all match. A file with equal content does not, and a missing path gives
  // false.
  EXPECT_TRUE(SameFile(b, hard));
  EXPECT_TRUE(SameFile(b, soft));
  EXPECT_TRUE(SameFile(b, dir.Path() + "/./b"));
  EXPECT_FALSE(SameFile(b, c));
  EXPECT_FALSE(SameFile(b, dir / "missing"));

  // DeleteFile removes the link itself. It fails on a second try and on a folder, which only
  // RemoveFolder takes away.
  EXPECT_TRUE(DeleteFile(soft));  // the link goes, its target stays
  EXPECT_TRUE(FileExists(b));
  EXPECT_FALSE(DeleteFile(soft));
  const std::string sub = dir / "sub";
  EXPECT_TRUE(CreateFolder(sub));
  EXPECT_TRUE(FolderExists(sub));
  EXPECT_FALSE(IsRegularFile(sub));
  EXPECT_FALSE(DeleteFile(sub));
  EXPECT_TRUE(RemoveFolder(sub));
  EXPECT_FALSE(FileExists(sub));
}

// Splits at the last slash: a bare name has folder ".", a top-level name has folder "/", and a
// trailing slash gives an empty name.
TEST(Files, PathParts) {
  struct Row {
    std::string path, folder, name;
  };
  const std::vector<Row> rows = {
      {"/a/b.txt", "/a", "b.txt"}, {"/b", "/", "b"}, {"b", ".", "b"}, {"/a/b/", "/a/b", ""}};
  for (const Row& r : rows) {
    EXPECT_EQ(FolderOfPath(r.path), r.folder) << r.path;
    EXPECT_EQ(NameOfPath(r.path), r.name) << r.path;
  }
}

TEST(Attributes, WordFromPermissionsAndBack) {
  TTempFolder dir;
  const std::string f = dir / "f", sub = dir / "sub", link = dir / "link";
  TTempFolder::Write(f, "x");
  ASSERT_TRUE(CreateFolder(sub));
  ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
  // Uses lstat so a link is not followed, and keeps only the nine permission bits.
  auto mode = [](const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  };

  ::chmod(f.c_str(), 0664);
  EXPECT_EQ(GetFileAttributes(f), faArchive);
  // The read-only bit is masked off for the folder, so the check does not depend on the folder's
  // write bits.
  EXPECT_EQ(GetFileAttributes(sub) & ~faReadOnly, faArchive | faDirectory);
  EXPECT_EQ(GetFileAttributes(dir / "missing"), -1);

  // Read-only takes every write bit; archive only gives the owner's back.
  EXPECT_TRUE(SetFileAttributes(f, faArchive | faReadOnly));
  // 0664 loses all three write bits, giving 0444. Clearing read-only then restores only the
  // owner's, giving 0644 rather than 0664.
  EXPECT_EQ(mode(f), 0444u);
  EXPECT_EQ(GetFileAttributes(f), faArchive | faReadOnly);
  EXPECT_TRUE(SetFileAttributes(f, faArchive));
  EXPECT_EQ(mode(f), 0644u);

  // Folders never become read-only; -1 and links are never applied.
  const auto folderMode = mode(sub);
  // The call succeeds but leaves the folder's mode as it was.
  EXPECT_TRUE(SetFileAttributes(sub, faDirectory | faReadOnly));
  EXPECT_EQ(mode(sub), folderMode);
  // An attribute word of -1 and a symbolic link path are both refused, and the file keeps mode
  // 0644.
  EXPECT_FALSE(SetFileAttributes(f, -1));
  EXPECT_FALSE(SetFileAttributes(link, faReadOnly));
  EXPECT_EQ(mode(f), 0644u);

  ::chmod(f.c_str(), 0440);
  // From 0440 only the owner's write bit is added, giving 0640. A missing path is passed over
  // without effect.
  ClearReadOnlyAttribute(f);
  EXPECT_EQ(mode(f), 0640u);
  ClearReadOnlyAttribute(dir / "missing");  // ignored
}

// The path must be absolute and name the same file as /proc/self/exe. ProgramFolder keeps its
// trailing slash, so it joins the bare name directly.
TEST(ProgramPath, NamesTheRunningProgram) {
  const std::string exe = ProgramFilePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_TRUE(SameFile(exe, "/proc/self/exe"));
  EXPECT_EQ(ProgramFolder() + NameOfPath(exe), exe);
  EXPECT_EQ(ProgramFolder().back(), '/');
}

}  // namespace
