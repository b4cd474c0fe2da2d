/*
 * Converts between broken-down local time, packed stamps and POSIX time, and reads or sets file
 * modification times through those stamps. Packing range-checks every field first, and unpacking
 * rejects impossible fields. Conversion to and from POSIX time goes through localtime_r and
 * mktime, so it follows the local zone.
 */
#include "platform/DateTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Files.h"

namespace {

// Gregorian rule: 2000 is a leap year and 2100 is not. Month must be 1-12 because it indexes the
// table.
int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

TLocalDateTime FromTm(const struct tm& tm) {
  TLocalDateTime t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  t.DayOfWeek = tm.tm_wday;
  return t;
}

}  // namespace

TLocalDateTime LocalDateTimeNow() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  ::localtime_r(&ts.tv_sec, &tm);
  TLocalDateTime t = FromTm(tm);
  t.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

int32_t DosDateTimeFromLocal(const TLocalDateTime& t) {
  // Every field is checked before packing, Day against the length of its month, so no field can
  // spill into another.
  if (t.Year < 1980 || t.Year > 2107 || t.Month < 1 || t.Month > 12 || t.Day < 1 ||
      t.Day > DaysInMonth(t.Year, t.Month) || t.Hour < 0 || t.Hour > 23 || t.Minute < 0 ||
      t.Minute > 59 || t.Second < 0 || t.Second > 60)
    return UnknownDosDateTime;
  const int second = t.Second > 59 ? 59 : t.Second;  // a leap second stays in its minute
  // Example: 2024-03-15 10:30:45 packs to date (44<<9)|(3<<5)|15 = 22639 and time
  // (10<<11)|(30<<5)|22 = 21462; the 45 seconds become 22 two-second steps.
  const uint32_t date = static_cast<uint32_t>(((t.Year - 1980) << 9) | (t.Month << 5) | t.Day);
  const uint32_t time = static_cast<uint32_t>((t.Hour << 11) | (t.Minute << 5) | (second / 2));
  return static_cast<int32_t>((date << 16) | time);
}

bool LocalFromDosDateTime(int32_t stamp, TLocalDateTime& t) {
  if (stamp == UnknownDosDateTime) return false;
  const uint32_t u = static_cast<uint32_t>(stamp);
  TLocalDateTime r;
  // The shifts are unsigned, so the top 7 bits come out as 0-127 even when the stamp is negative.
  r.Year = 1980 + static_cast<int>(u >> 25);
  r.Month = static_cast<int>((u >> 21) & 0x0F);
  r.Day = static_cast<int>((u >> 16) & 0x1F);
  r.Hour = static_cast<int>((u >> 11) & 0x1F);
  r.Minute = static_cast<int>((u >> 5) & 0x3F);
  // The 5-bit field doubled spans 0-62; anything above 58 is rejected.
  r.Second = static_cast<int>(u & 0x1F) * 2;
  if (r.Month < 1 || r.Month > 12 || r.Day < 1 || r.Day > DaysInMonth(r.Year, r.Month) || r.Hour > 23 ||
      r.Minute > 59 || r.Second > 58)
    return false;
  t = r;
  return true;
}

int32_t DosDateTimeFromTime(time_t t) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) return UnknownDosDateTime;
  return DosDateTimeFromLocal(FromTm(tm));
}

bool TimeFromDosDateTime(int32_t stamp, time_t& t) {
  TLocalDateTime d;
  if (!LocalFromDosDateTime(stamp, d)) return false;
  struct tm tm {};
  tm.tm_year = d.Year - 1900;
  tm.tm_mon = d.Month - 1;
  tm.tm_mday = d.Day;
  tm.tm_hour = d.Hour;
  tm.tm_min = d.Minute;
  tm.tm_sec = d.Second;
  tm.tm_isdst = -1;  // let the zone decide whether summer time applies
  const time_t r = ::mktime(&tm);
  // This is mktime's error value; no stamp from 1980 on converts to it.
  if (r == static_cast<time_t>(-1)) return false;
  t = r;
  return true;
}

int32_t GetFileDosDateTime(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return UnknownDosDateTime;
  // Only whole seconds are taken, and packing then rounds an odd second down.
  return DosDateTimeFromTime(st.st_mtim.tv_sec);
}

namespace {

// The access time stays; false for a stamp that cannot be applied.
bool ModificationTimes(int32_t stamp, struct timespec (&times)[2]) {
  time_t t;
  if (!TimeFromDosDateTime(stamp, t)) return false;
  times[0] = {0, UTIME_OMIT};
  times[1] = {t, 0};
  return true;
}

}  // namespace

bool SetFileDosDateTime(const std::string& path, int32_t stamp) {
  struct timespec times[2];
  // AT_SYMLINK_NOFOLLOW sets the time on a link itself, not on its target.
  return ModificationTimes(stamp, times) && ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetOpenFileDosDateTime(int fd, int32_t stamp) {
  struct timespec times[2];
  // When FileFault reports true for SetTime, futimens is not called and false is returned.
  return ModificationTimes(stamp, times) && !FileFault(TFileCall::SetTime) && ::futimens(fd, times) == 0;
}
