#include <gtest/gtest.h>

#include <string>

#include "db/accounts.h"
#include "db/sessions.h"
#include "db_fixture.h"

using namespace mervane;

namespace {

class AccountWritesTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    db.Exec("INSERT INTO User_Pad (FID, FUserId, FPassword, FRole) VALUES "
            "('1','s1','old','student'), ('2','t1','old','teacher')");
    db.Exec("INSERT INTO User_Session (FUserId, FAddress, FLoginDate, FKind) VALUES "
            "('s1','10.0.0.1','2027-01-01 08:00:00',0), ('s1','10.0.0.1','2027-01-01 08:00:00',1), "
            "('t1','10.0.0.2','2027-01-01 08:00:00',0)");
  }
  std::string Password(const char* id) {
    Query q(db.Prepare("SELECT FPassword FROM User_Pad WHERE FUserId=? COLLATE BINARY"));
    q->BindAll(id);
    std::string out;
    if (q.Next()) q->Read("FPassword", out);
    return out;
  }
  int64_t Sessions(const char* id) {
    Query q(db.Prepare("SELECT count(*) FROM User_Session WHERE FUserId=? COLLATE BINARY"));
    q->BindAll(id);
    return q.Next() ? q->Int64(0) : -1;
  }
};

// The routes name an account in any letter case; the maintenance commands by
// its stored id, exactly.
TEST_F(AccountWritesTest, PasswordIsStoredForTheIdAsEachWriterComparesIt) {
  struct Case {
    const char* id;
    bool exact;
    int changed;
  } cases[] = {{"s1", false, 1}, {"S1", false, 1}, {"s2", false, 0},
               {"s1", true, 1},  {"S1", true, 0},  {"s2", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.exact ? " exact" : ""));
    db.Exec("UPDATE User_Pad SET FPassword='old'");
    std::string id = c.id;
    int changed = c.exact ? StorePasswordExact(db, id, "new")
                          : StorePassword(db, std::u16string(id.begin(), id.end()), "new");
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(Password("s1"), c.changed ? "new" : "old");
    EXPECT_EQ(Password("t1"), "old");
  }
}

TEST_F(AccountWritesTest, DeletingStoredSessionsTakesBothKindsOfThatAccountOnly) {
  DeleteStoredSessions(db, std::string_view("S1"));
  EXPECT_EQ(Sessions("s1"), 0);
  EXPECT_EQ(Sessions("t1"), 1);
  DeleteStoredSessions(db, std::u16string_view(u"T1"));
  EXPECT_EQ(Sessions("t1"), 0);
}

}  // namespace
