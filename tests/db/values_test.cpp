#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "db/values.h"

using namespace mervane;

TEST(DbValues, SplitIdList) {
  struct Case {
    const char* in;
    std::vector<std::u16string> out;
  } cases[] = {
      {"a,b,,c", {u"a", u"b", u"c"}}, {"", {}}, {",", {}}, {"abc", {u"abc"}}, {",a, b,", {u"a", u" b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitIdList(c.in), c.out) << c.in;
}

TEST(DbValues, NewIdIsLowerCaseGuidText) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewId();
    ASSERT_EQ(id.size(), 36u);
    for (size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(id[k], '-');
      else
        EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
    }
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(DbValues, DateFormatting) {
  EXPECT_EQ(FormatDate(DbDate::Null(), kSlashPattern), "");
  EXPECT_EQ(FormatDate(DbDate::Invalid(), kSlashPattern), "Invalid DateTime");
  EXPECT_EQ(FormatDate(DbDate::Default(), kSlashPattern), "1000/01/01 00:00:00");
  EXPECT_EQ(FormatDate(DbDate::Zero(), kDashPattern), "1899-12-30 00:00:00");
  EXPECT_EQ(FormatDate(DbDate::FromCivil(2017, 5, 6, 8, 9, 10), kSlashPattern), "2017/05/06 08:09:10");
  EXPECT_EQ(FormatDate(DbDate::FromCivil(2024, 2, 29, 23, 59, 59).PlusMinutes(1), kDashPattern),
            "2024-03-01 00:00:59");
  EXPECT_EQ(DbDate::FromCivil(1899, 12, 30, 0, 0, 0).Seconds, 0);
}

TEST(DbValues, DateParsing) {
  EXPECT_EQ(DbDate::Parse("2017-05-06 08:09:10"), DbDate::FromCivil(2017, 5, 6, 8, 9, 10));
  EXPECT_EQ(DbDate::Parse("2017/05/06 08:09:10"), DbDate::FromCivil(2017, 5, 6, 8, 9, 10));
  for (const char* bad : {"", "yesterday", "2017-02-30 00:00:00", "2017-05-06T08:09:10", "2017-13-01 00:00:00",
                          "2017-05-06 24:00:00"})
    EXPECT_EQ(DbDate::Parse(bad).Status, DateStatus::Invalid) << bad;
  DbDate now = Now();
  EXPECT_EQ(now.Status, DateStatus::Valid);
  EXPECT_EQ(DbDate::Parse(FormatDate(now, kDashPattern)), now);
}

// Patterns longer than the formatter's buffer, and the current time as the
// C library gives it.
TEST(DbValues, LongPatternsAndNow) {
  const DbDate d = DbDate::FromCivil(2017, 5, 6, 8, 9, 10);
  std::string pattern, expected;
  for (int i = 0; i < 12; ++i) {
    pattern += "[%Y-%m-%d %H:%M:%S]";
    expected += "[2017-05-06 08:09:10]";
  }
  EXPECT_EQ(FormatDate(d, pattern.c_str()), expected);
  EXPECT_EQ(FormatDate(d, "100%% %q %"), "100%% %q %");

  auto local = [](std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return DbDate::FromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  };
  for (int i = 0; i < 3; ++i) {
    const std::time_t before = std::time(nullptr);
    const DbDate now = Now();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(now == local(before) || now == local(after)) << FormatDate(now, kDashPattern);
  }
}

// The protocol's two patterns have a short road of their own: it writes what
// the general writer writes for the same fields.
TEST(DbValues, TheProtocolPatternsMatchTheGeneralWriter) {
  struct Case {
    int year, month, day, hour, minute, second;
  } cases[] = {{0, 1, 1, 0, 0, 0},      {1, 2, 3, 4, 5, 6},       {999, 12, 31, 23, 59, 59}, {1000, 1, 1, 0, 0, 0},
               {1899, 12, 30, 0, 0, 0}, {2027, 1, 2, 15, 51, 49}, {9999, 12, 31, 23, 59, 59}, {10000, 1, 1, 0, 0, 0},
               {-1, 6, 15, 12, 30, 0},  {-2024, 2, 29, 9, 8, 7}};
  for (const Case& c : cases) {
    const DbDate d = DbDate::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second);
    for (const char* pattern : {kDashPattern, kSlashPattern}) {
      const std::string general = FormatDate(d, (std::string("<") + pattern).c_str());
      EXPECT_EQ("<" + FormatDate(d, pattern), general) << c.year;
      EXPECT_EQ(FormatDate(d, std::string(pattern).c_str()), general.substr(1)) << c.year;
    }
  }
  EXPECT_EQ(FormatDate(DbDate::FromCivil(987, 6, 5, 4, 3, 2), kDashPattern), "0987-06-05 04:03:02");
}
