#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "base/text.h"
#include "db/db_access.h"
#include "db/exam_ids.h"
#include "db/exam_rows.h"
#include "db/schema.h"
#include "scratch_folder.h"

using namespace mervane;

TEST(ExamIds, GuidTextsThatSortInTheOrderMade) {
  std::set<std::u16string> seen;
  std::u16string last;
  for (int i = 0; i < 20000; ++i) {  // more than one millisecond's sequence
    std::u16string id = NewExamIdW();
    ASSERT_EQ(id.size(), 36u) << WideToUtf8(id);
    for (size_t k = 0; k < id.size(); ++k) {
      char16_t c = id[k];
      if (k == 8 || k == 13 || k == 18 || k == 23)
        ASSERT_EQ(c, u'-') << WideToUtf8(id);
      else
        ASSERT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << WideToUtf8(id);
    }
    EXPECT_EQ(id[14], u'7');
    EXPECT_TRUE(id[19] == u'8' || id[19] == u'9' || id[19] == u'a' || id[19] == u'b') << WideToUtf8(id);
    ASSERT_GT(id, last);
    last = id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20000u);
}

TEST(ExamIds, TimeFirstAndNeverBehindWhenTheClockGoesBack) {
  const uint64_t t = 4102444800000;  // 2100-01-01: ahead of the real clock, which then runs "behind"
  std::string a = NewTimeOrderedId(t);
  EXPECT_EQ(a.substr(0, 8) + a.substr(9, 4), "03bb2cc3d800") << a;  // the milliseconds, in hex, first
  std::string b = NewTimeOrderedId(t + 1);
  std::string c = NewTimeOrderedId(t - 60000);  // the clock stepped a minute back
  std::string d = NewTimeOrderedId(t - 60000);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(c.substr(0, 13), b.substr(0, 13));  // carried on from the last time
  // The ids the rest of the code makes follow, though the clock says 2027.
  EXPECT_LT(d, WideToUtf8(NewExamIdW()));
  EXPECT_LT(d, NewId());
}

TEST(ExamIds, RowsWithOldRandomIdsLiveBesideNewOnes) {
  std::string dir = NewScratchFolder("ids");
  {
    CDbAccess db;
    std::string error;
    ASSERT_TRUE(db.Open(dir + "/ids.db", true, &error)) << error;
    CreateSchema(db);
    // A random id as older versions made them, and two made now.
    const std::u16string old = u"c3a1f0e2-9b7d-4e11-a5c2-0f9e8d7c6b5a";
    std::vector<std::u16string> ids = {old, NewIdW(), NewIdW()};
    for (const std::u16string& id : ids) {
      StudentPaperRow row;
      row.FID = id;
      row.FPaperID = u"p";
      row.FStudentID = u"s1";
      row.FRecordID = u"r";
      row.FStartTime = row.FEndTime = DbDate::FromCivil(2027, 1, 2, 9, 0, 0);
      AddOrUpdateStudentPaper(db, WriteMode::Add, row);
    }
    for (const std::u16string& id : ids) EXPECT_TRUE(FindStudentPaper(db, id).has_value()) << WideToUtf8(id);
    EXPECT_TRUE(FindStudentPaper(db, u"C3A1F0E2-9B7D-4E11-A5C2-0F9E8D7C6B5A").has_value());  // NOCASE, as before
    db.Close();
  }
  std::filesystem::remove_all(dir);
}
