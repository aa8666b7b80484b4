#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.h"
#include "routes/classroom/fan_out.h"

using namespace mervane;

class FanOutLookup : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Ids that a JSON text must escape, and one beyond the BMP.
    db.Exec(
        "INSERT INTO User_Pad (FID, FUserId) VALUES ('1', 's1'), ('2', 'a\"b'), ('3', 'back\\slash'), "
        "('4', 'tab' || char(9) || 'id'), ('5', 'Zoë'), ('6', 'emoji😀')");
  }
};

TEST_F(FanOutLookup, KeepsListedAccountsOnceInListOrderAsListed) {
  const std::vector<std::u16string> listed = {u"ghost", u"S1", u"a\"b", u"s1", u"back\\slash", u"tab\tid",
                                              u"zoË",   u"Zoë", u"emoji😀", u"", u"a\"b", u"ghost"};
  // Case is folded for ASCII letters only, as the database compares: "zoË" is not "Zoë".
  EXPECT_EQ(ListedAccounts(db, listed),
            (std::vector<std::u16string>{u"S1", u"a\"b", u"back\\slash", u"tab\tid", u"Zoë", u"emoji😀"}));
  EXPECT_EQ(ListedAccounts(db, {}), std::vector<std::u16string>{});
  EXPECT_EQ(ListedAccounts(db, {u"x\"]", u"\\"}), std::vector<std::u16string>{});
}

TEST(FanOutBound, CopiesOfContentStayWithinTheRequestsMultipleOrTheFloor) {
  struct Case {
    size_t copies, content, request;
    bool fits;
  } cases[] = {
      {0, 1000000, 10, true},
      {100000, 0, 10, true},                                        // no content, nothing to multiply
      {64, 400000, 400000, true},                                   // exactly the multiple
      {65, 400000, 400000, false},
      {1000, 10000, 20000, true},                                   // 10 MB: under the floor
      {2000, 10000, 30000, false},                                  // 20 MB
      {kFanOutFloorBytes, 1, 1, true},
      {kFanOutFloorBytes + 1, 1, 1, false},
      {static_cast<size_t>(-1), static_cast<size_t>(-1), 1, false},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(FanOutFits(c.copies, c.content, c.request), c.fits) << c.copies << " x " << c.content;
}
