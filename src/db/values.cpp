#include "db/values.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/text.h"
#include "db/exam_ids.h"

namespace mervane {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

const int64_t kZeroDayFrom1970 = DaysFromCivil(1899, 12, 30);

bool ReadNumber(std::string_view t, size_t pos, size_t len, int& out) {
  if (pos + len > t.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

const int64_t DbDate::kDefaultSeconds = (DaysFromCivil(1000, 1, 1) - DaysFromCivil(1899, 12, 30)) * 86400;

DbDate DbDate::FromCivil(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDayFrom1970;
  return DbDate{days * 86400 + hour * 3600 + minute * 60 + second, DateStatus::Valid};
}

DbDate DbDate::Parse(std::string_view t) {
  int y, mo, d, h, mi, s;
  if (t.size() != 19) return Invalid();
  char sep = t[4];
  if ((sep != '-' && sep != '/') || t[7] != sep || t[10] != ' ' || t[13] != ':' || t[16] != ':') return Invalid();
  if (!ReadNumber(t, 0, 4, y) || !ReadNumber(t, 5, 2, mo) || !ReadNumber(t, 8, 2, d) || !ReadNumber(t, 11, 2, h) ||
      !ReadNumber(t, 14, 2, mi) || !ReadNumber(t, 17, 2, s))
    return Invalid();
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return Invalid();
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return Invalid();
  return FromCivil(y, mo, d, h, mi, s);
}

std::string FormatDate(const DbDate& date, const char* pattern) {
  if (date.Status == DateStatus::Null) return {};
  if (date.Status == DateStatus::Invalid) return "Invalid DateTime";
  int64_t days = date.Seconds / 86400;
  int64_t rem = date.Seconds % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + kZeroDayFrom1970, y, m, d);
  // The two patterns the protocol uses, for a year of four digits: the bytes
  // in place, as the general loop below would write them.
  const bool dash = std::strcmp(pattern, kDashPattern) == 0;
  if ((dash || std::strcmp(pattern, kSlashPattern) == 0) && y >= 0 && y <= 9999) {
    char text[19];
    auto two = [&](size_t at, unsigned v) {
      text[at] = static_cast<char>('0' + v / 10);
      text[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, static_cast<unsigned>(y / 100));
    two(2, static_cast<unsigned>(y % 100));
    text[4] = text[7] = dash ? '-' : '/';
    two(5, m);
    two(8, d);
    text[10] = ' ';
    two(11, static_cast<unsigned>(rem / 3600));
    text[13] = ':';
    two(14, static_cast<unsigned>(rem / 60 % 60));
    text[16] = ':';
    two(17, static_cast<unsigned>(rem % 60));
    return std::string(text, sizeof text);
  }
  // Written digit by digit: every envelope with a date passes here, and
  // snprintf was a visible share of a short request's time.
  // Into a buffer on the stack first, so the string is made in one go.
  char text[64];
  size_t len = 0;
  std::string out;
  auto put = [&](char ch) {
    if (len == sizeof text) {
      out.append(text, len);
      len = 0;
    }
    text[len++] = ch;
  };
  auto digits = [&](int64_t value, int width) {
    char buf[24];
    int n = 0;
    const bool negative = value < 0;
    if (negative) --width;  // as printf counts the sign in the width
    uint64_t v = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    do {
      buf[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) buf[n++] = '0';
    if (negative) put('-');
    while (n) put(buf[--n]);
  };
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%' || !p[1]) {
      put(*p);
      continue;
    }
    ++p;
    switch (*p) {
      case 'Y': digits(y, 4); break;
      case 'm': digits(m, 2); break;
      case 'd': digits(d, 2); break;
      case 'H': digits(rem / 3600, 2); break;
      case 'M': digits(rem / 60 % 60, 2); break;
      case 'S': digits(rem % 60, 2); break;
      default: put('%'); put(*p); break;
    }
  }
  out.append(text, len);
  return out;
}

std::u16string FormatDateW(const DbDate& date, const char* pattern) { return Utf8ToWide(FormatDate(date, pattern)); }

DbDate Now() {
  // The local time changes once a second at most, zone changes included:
  // short answers ask for it at every request, and localtime_r is not cheap.
  thread_local std::time_t lastSecond = -1;
  thread_local DbDate last;
  const std::time_t t = std::time(nullptr);
  if (t == lastSecond) return last;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return DbDate::Invalid();
  last = DbDate::FromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  lastSecond = t;
  return last;
}

std::string NewId() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return NewTimeOrderedId(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::u16string NewIdW() { return Utf8ToWide(NewId()); }

std::u16string NoCaseKey(std::u16string_view text) {
  std::u16string key(text);
  for (char16_t& ch : key)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return key;
}

std::vector<std::u16string> SplitIdList(std::string_view text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ',') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ',') ++j;
    if (j > i) out.push_back(Utf8ToWide(text.substr(i, j - i)));
    i = j;
  }
  return out;
}

}  // namespace mervane
