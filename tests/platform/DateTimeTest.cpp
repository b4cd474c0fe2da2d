/*
 * Checks the packed DOS date and time conversions, their round trip through local time and file
 * stamps, and the mount-info parsing that finds which file system holds a path. A stamp packs
 * years since 1980 from bit 25 up, then month, day, hour, minute and the seconds halved, so only
 * 1980 to 2107 with even seconds fit; UnknownDosDateTime marks anything else. The zone test sets
 * TZ for its own scope, so the UTC hours it expects do not depend on the machine.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/Mounts.h"
#include "tests/platform/TempFolder.h"

namespace {

// Each row's packed value is built from the same bit fields the stamp uses. For 2024-02-29
// 13:45:31 the year field is 2024-1980=44 and the seconds field is 31/2=15, so the odd second is
// lost and the time unpacks as 13:45:30.
TEST(DosDateTime, PacksOnlyTheRepresentableRange) {
  struct Row {
    TLocalDateTime t;
    uint32_t packed;  // 0xFFFFFFFF: not representable
  };
  // Years outside the range (1979, 2108) and impossible moments (29 February of a non-leap year,
  // month 13, hour 24) must all pack to the unknown stamp.
  const std::vector<Row> rows = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{1980, 1, 1, 0, 0, 1}, 0x00210000},  // odd seconds round down
      {{2024, 2, 29, 13, 45, 31}, (44u << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (45u << 5) | 15u},
      {{2107, 12, 31, 23, 59, 59}, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
      {{1979, 12, 31, 23, 59, 59}, 0xFFFFFFFF},
      {{2108, 1, 1, 0, 0, 0}, 0xFFFFFFFF},
      {{2023, 2, 29, 0, 0, 0}, 0xFFFFFFFF},
      {{2000, 13, 1, 0, 0, 0}, 0xFFFFFFFF},
      {{2000, 1, 1, 24, 0, 0}, 0xFFFFFFFF},
  };
  for (const Row& r : rows) {
    const int32_t stamp = DosDateTimeFromLocal(r.t);
    EXPECT_EQ(static_cast<uint32_t>(stamp), r.packed) << r.t.Year << "-" << r.t.Month << "-" << r.t.Day;
    TLocalDateTime back;
    // An unknown stamp must also refuse to unpack, so the round trip ends here for the rejected
    // rows.
    if (stamp == UnknownDosDateTime) {
      EXPECT_FALSE(LocalFromDosDateTime(stamp, back));
      continue;
    }
    ASSERT_TRUE(LocalFromDosDateTime(stamp, back));
    EXPECT_EQ(back.Year, r.t.Year);
    EXPECT_EQ(back.Month, r.t.Month);
    EXPECT_EQ(back.Day, r.t.Day);
    EXPECT_EQ(back.Hour, r.t.Hour);
    EXPECT_EQ(back.Minute, r.t.Minute);
    // Only even seconds survive packing, so the expected second has its low bit cleared.
    EXPECT_EQ(back.Second, r.t.Second & ~1);
  }
}

// Each field is faulted on its own. A stamp whose fields fit their bits but name no real moment,
// such as day 0 or 30 February, must be refused by both the local and the time_t conversion.
TEST(DosDateTime, ImpossibleStampsAreNeverUnpacked) {
  const std::vector<uint32_t> bad = {
      0xFFFFFFFF,                             // unknown
      (10u << 25) | (0u << 21) | (1u << 16),  // month 0
      (10u << 25) | (1u << 21) | (0u << 16),  // day 0
      (43u << 25) | (2u << 21) | (30u << 16), // 30 February 2023
      (10u << 25) | (1u << 21) | (1u << 16) | (24u << 11),
      (10u << 25) | (1u << 21) | (1u << 16) | (60u << 5),
      (10u << 25) | (1u << 21) | (1u << 16) | 30u,  // 60 seconds
  };
  for (uint32_t s : bad) {
    TLocalDateTime t;
    time_t tt;
    EXPECT_FALSE(LocalFromDosDateTime(static_cast<int32_t>(s), t)) << std::hex << s;
    EXPECT_FALSE(TimeFromDosDateTime(static_cast<int32_t>(s), tt)) << std::hex << s;
  }
}

// Writes stamps through the file's modification time and reads them back. The time_t each stands
// for is then compared in UTC, which shows that the stamp is read as local time, summer offset
// included.
TEST(DosDateTime, FileStampsGoThroughLocalTime) {
  TTempFolder dir;
  const std::string f = dir / "f";
  TTempFolder::Write(f, "x");
  // Sets a fixed zone for this test only and unsets TZ again on leaving, even when an ASSERT ends
  // the test early.
  struct ZoneGuard {
    ZoneGuard() {
      ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // a zone with summer time
      ::tzset();
    }
    ~ZoneGuard() {
      ::unsetenv("TZ");
      ::tzset();
    }
  } zone;
  const int32_t winter = DosDateTimeFromLocal({2030, 1, 15, 10, 20, 30});
  // 2050 gives a year field of 70, which reaches bit 31, so the stamp is negative as int32_t; the
  // assertion keeps that case covered.
  const int32_t summer = DosDateTimeFromLocal({2050, 7, 15, 10, 20, 30});  // negative as 32 bits
  ASSERT_LT(summer, 0);
  for (int32_t stamp : {winter, summer}) {
    ASSERT_TRUE(SetFileDosDateTime(f, stamp));
    EXPECT_EQ(GetFileDosDateTime(f), stamp);
    time_t t;
    ASSERT_TRUE(TimeFromDosDateTime(stamp, t));
    struct tm utc {};
    ::gmtime_r(&t, &utc);
    EXPECT_EQ(utc.tm_hour, stamp == winter ? 9 : 8);  // 10:20 local is UTC+1 / UTC+2
  }
  // The unknown stamp is refused and must leave the earlier stamp on the file.
  EXPECT_FALSE(SetFileDosDateTime(f, UnknownDosDateTime));
  EXPECT_EQ(GetFileDosDateTime(f), summer);
  EXPECT_EQ(GetFileDosDateTime(dir / "missing"), UnknownDosDateTime);

  // Times the format cannot hold give -1.
  EXPECT_EQ(DosDateTimeFromTime(0), UnknownDosDateTime);  // 1970
}

TEST(DosDateTime, NowIsALocalDate) {
  const TLocalDateTime now = LocalDateTimeNow();
  EXPECT_GE(now.Year, 2020);
  EXPECT_NE(DosDateTimeFromLocal(now), UnknownDosDateTime);
  EXPECT_LT(now.Millisecond, 1000);
}

// In a mount-info line the optional fields end at a lone '-', and the file system type and source
// follow it. An octal escape such as \040 in the mount point becomes a space. FAT reports its file
// size limit, while tmpfs gives -1.
TEST(Mounts, ParsesMountInfoAndFindsTheMount) {
  TMountInfo m;
  ASSERT_TRUE(ParseMountInfoLine(
      "36 35 8:17 / /media/my\\040stick rw,noatime shared:1 - vfat /dev/sdb1 rw,fmask=0022", m));
  EXPECT_EQ(m.MountPoint, "/media/my stick");
  EXPECT_EQ(m.FileSystem, "vfat");
  EXPECT_EQ(m.Major, 8u);
  EXPECT_EQ(m.Minor, 17u);
  EXPECT_EQ(MaxFileSizeOn(m), Fat32MaxFileSize);
  ASSERT_TRUE(ParseMountInfoLine("25 1 0:22 / /run rw - tmpfs tmpfs rw", m));  // no optional fields
  EXPECT_EQ(m.FileSystem, "tmpfs");
  EXPECT_EQ(MaxFileSizeOn(m), -1);
  EXPECT_FALSE(ParseMountInfoLine("garbage", m));
  EXPECT_FALSE(ParseMountInfoLine("1 2 3:4 / /x rw", m));  // no separator

  TTempFolder dir;
  TMountInfo here, root;
  // The mount found must have a mount point that is a prefix of the path. A missing path fails,
  // and FreeSpace gives -1 for it.
  ASSERT_TRUE(MountOf(dir.Path(), here));
  ASSERT_TRUE(MountOf("/", root));
  EXPECT_EQ(root.MountPoint, "/");
  EXPECT_EQ(dir.Path().compare(0, here.MountPoint.size(), here.MountPoint), 0);
  EXPECT_FALSE(here.FileSystem.empty());
  EXPECT_FALSE(MountOf(dir / "missing", here));
  EXPECT_GT(FreeSpace(dir.Path()), 0);
  EXPECT_EQ(FreeSpace(dir / "missing"), -1);
}

}  // namespace
