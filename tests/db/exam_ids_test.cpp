#include <gtest/gtest.h>

#include <set>

#include "base/text.h"
#include "db/exam_ids.h"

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
