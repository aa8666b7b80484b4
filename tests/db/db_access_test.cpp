#include <gtest/gtest.h>

#include <thread>

#include "db/accounts.h"
#include "db/schema.h"
#include "db_fixture.h"

using namespace mervane;

TEST_F(DbFixture, NullColumnsKeepDefaults) {
  db.Exec("INSERT INTO User_Pad (FID, FUserId) VALUES ('7', 'x1')");
  Query q(db.Prepare("SELECT * FROM User_Pad WHERE FUserId=?"));
  q->BindAll(u"x1");
  ASSERT_TRUE(q.Next());
  AccountRow r = ReadAccountRow(*q);
  EXPECT_EQ(r.FID, u"7");
  EXPECT_EQ(r.FUserName, u"");
  EXPECT_EQ(r.FRemark, u"");
  EXPECT_EQ(r.FIsOnline, 0);
  EXPECT_EQ(r.FPostDate, DbDate::Default());
  EXPECT_EQ(FormatDate(r.FLastLoginDate, kSlashPattern), "1000/01/01 00:00:00");
}

TEST_F(DbFixture, StoredDateOutsideThePatternReadsInvalid) {
  db.Exec("INSERT INTO User_Pad (FID, FUserId, FPostDate) VALUES ('1', 'x1', 'last tuesday')");
  Query q(db.Prepare("SELECT * FROM User_Pad"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(FormatDate(ReadAccountRow(*q).FPostDate, kSlashPattern), "Invalid DateTime");
}

TEST_F(DbFixture, RolledBackUnitLeavesNothing) {
  try {
    DbTransaction txn(db);
    QueueCommand(db, MakeCommand(u"t1", u"s1", u"lock_stu", u""));
    db.Prepare("INSERT INTO no_such_table VALUES (1)");  // fails: the unit must not half-land
    txn.Commit();
    FAIL() << "the bad statement was accepted";
  } catch (const DbError&) {
  }
  Query q(db.Prepare("SELECT count(*) FROM Order_List"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q->Int(0), 0);
  // The connection is usable again afterwards.
  DbTransaction txn(db);
  QueueCommand(db, MakeCommand(u"t1", u"s1", u"lock_stu", u""));
  txn.Commit();
}

TEST_F(DbFixture, FailedInnerScopeRollsBackTheWholeUnit) {
  EXPECT_THROW(
      {
        DbTransaction outer(db);
        QueueCommand(db, MakeCommand(u"t1", u"s1", u"a", u""));
        { DbTransaction inner(db); }  // left without Commit
        outer.Commit();
      },
      DbError);
  Query q(db.Prepare("SELECT count(*) FROM Order_List"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q->Int(0), 0);
}

TEST_F(DbFixture, EqualsIgnoresCaseButBinaryCollationIsExact) {
  db.Exec("INSERT INTO User_Pad (FID, FUserId, FPassword) VALUES ('1', 'ABC', 'Pw')");
  auto count = [&](const char* sql) {
    Query q(db.Prepare(sql));
    q->BindAll(u"abc");
    int n = 0;
    while (q.Next()) ++n;
    return n;
  };
  EXPECT_EQ(count("SELECT * FROM User_Pad WHERE FUserId=?"), 1);
  EXPECT_EQ(count("SELECT * FROM User_Pad WHERE FUserId=? COLLATE BINARY"), 0);
}

TEST_F(DbFixture, LockIsReentrantAndExcludesOtherThreads) {
  std::unique_lock<std::recursive_mutex> outer(db.DbLock);
  {
    DbTransaction txn(db);  // takes the lock again on the same thread
    QueueCommand(db, MakeCommand(u"t1", u"s1", u"a", u""));
    txn.Commit();
  }
  bool otherGotIt = true;
  std::thread t([&] { otherGotIt = db.DbLock.try_lock(); if (otherGotIt) db.DbLock.unlock(); });
  t.join();
  EXPECT_FALSE(otherGotIt);
}

TEST_F(DbFixture, ResetAccountFlagsClearsOnlyTheFlags) {
  db.Exec(
      "INSERT INTO User_Pad VALUES ('1','s1','pw','Name','student','2020-01-01 00:00:00',1,'r',"
      "'2021-02-03 04:05:06',1,1,1,1)");
  ResetAccountFlags(db);
  Query q(db.Prepare("SELECT * FROM User_Pad"));
  ASSERT_TRUE(q.Next());
  AccountRow r = ReadAccountRow(*q);
  EXPECT_EQ(r.FIsOnline + r.FIsLocked + r.FIsExam + r.FIsBlackScreen + r.FIsSync, 0);
  EXPECT_EQ(r.FPassword, u"pw");
  EXPECT_EQ(FormatDate(r.FLastLoginDate, kDashPattern), "2021-02-03 04:05:06");
}

TEST_F(DbFixture, SchemaIsRecognised) {
  std::string why;
  EXPECT_EQ(InspectSchema(db, &why), SchemaState::Current) << why;
}
