// Local date and time, and the packed local date-time stamps that archives
// store: date in the high 16 bits (year - 1980 in 7 bits, month, day), time
// in the low 16 bits (hour, minute, seconds / 2). Only 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58 can be packed; anything else is -1, which means unknown
// and is never applied. Stamps from 2044 on are negative as 32-bit values.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct TLocalDateTime {
  int Year = 0;    // e.g. 2024
  int Month = 0;   // 1-12
  int Day = 0;     // 1-31
  int Hour = 0;    // 0-23
  int Minute = 0;  // 0-59
  int Second = 0;  // 0-59 (60 in a leap second)
  int Millisecond = 0;
  int DayOfWeek = 0;  // 0 = Sunday
};

constexpr int32_t UnknownDosDateTime = -1;

// The local date and time now (CLOCK_REALTIME through localtime_r).
TLocalDateTime LocalDateTimeNow();

// Packs a local date-time (seconds rounded down to even); -1 outside the range.
int32_t DosDateTimeFromLocal(const TLocalDateTime& t);
// Unpacks a stamp; false for -1 and for impossible fields (month 13, 30 Feb...).
bool LocalFromDosDateTime(int32_t stamp, TLocalDateTime& t);

// Between stamps and POSIX times, through the local time zone.
int32_t DosDateTimeFromTime(time_t t);
bool TimeFromDosDateTime(int32_t stamp, time_t& t);

// A file's or folder's modification time as a stamp (-1 when it cannot be read
// or does not fit), and setting it from a stamp (-1 is never applied: false).
// Links are not followed.
int32_t GetFileDosDateTime(const std::string& path);
bool SetFileDosDateTime(const std::string& path, int32_t stamp);
// The same for an open file or folder.
bool SetOpenFileDosDateTime(int fd, int32_t stamp);
