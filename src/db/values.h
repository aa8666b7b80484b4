// Values shared by the database layer and the routes: dates with their
// valid/invalid/null status, row ids and id lists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervane {

enum class DateStatus { Valid, Invalid, Null };

// A local wall-clock time, to the second, counted from the zero date
// 1899-12-30 00:00:00 (no time zone is applied anywhere).
struct DbDate {
  int64_t Seconds = kDefaultSeconds;
  DateStatus Status = DateStatus::Valid;

  static const int64_t kDefaultSeconds;  // 1000-01-01 00:00:00, the "missing date"

  static DbDate Default() { return {}; }
  static DbDate Zero() { return DbDate{0, DateStatus::Valid}; }
  static DbDate Null() { return DbDate{0, DateStatus::Null}; }
  static DbDate Invalid() { return DbDate{0, DateStatus::Invalid}; }
  static DbDate FromCivil(int year, int month, int day, int hour, int minute, int second);
  // Parses "YYYY-MM-DD HH:MM:SS" (also with "/" between the date parts); anything
  // else is an invalid date.
  static DbDate Parse(std::string_view text);

  DbDate PlusMinutes(int64_t minutes) const { return DbDate{Seconds + minutes * 60, Status}; }
  bool operator==(const DbDate&) const = default;
};

inline constexpr const char* kSlashPattern = "%Y/%m/%d %H:%M:%S";
inline constexpr const char* kDashPattern = "%Y-%m-%d %H:%M:%S";

// "" for a null date, "Invalid DateTime" for an invalid one.
std::string FormatDate(const DbDate& date, const char* pattern);
std::u16string FormatDateW(const DbDate& date, const char* pattern);
// The text stored in date columns.
inline std::string StoredDate(const DbDate& date) { return FormatDate(date, kDashPattern); }

// The current local date and time, to the second.
DbDate Now();

// 36 lower-case characters, 8-4-4-4-12, ordered by creation time (see
// NewTimeOrderedId in db/exam_ids.h).
std::string NewId();
std::u16string NewIdW();

// The text as the NOCASE columns compare it (ASCII letters folded to lower
// case), for keys in memory that must match what the database matches.
std::u16string NoCaseKey(std::u16string_view text);

// Splits at commas; runs of commas count as one separator and empty pieces are
// dropped. Pieces are not trimmed.
std::vector<std::u16string> SplitIdList(std::string_view text);

}  // namespace mervane
