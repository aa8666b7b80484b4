// Sessions and the access check in front of every route.
#include "db/accounts.h"
#include "front/access.h"
#include "routes/accounts_fixture.h"

using namespace mervane;

namespace {

class Sessions : public AccountsFixture {
 protected:
  AccessVerdict Check(const std::string& caller, RouteAccess access, std::u16string* role = nullptr) {
    ParsedRequest req;
    req.UserIdBytes = caller;
    req.Connection = &conn;
    DbTransaction txn(server.Db);
    AccessVerdict v = CheckAccess(server, req, access);
    txn.Commit();
    if (role) *role = req.CallerRole;
    return v;
  }
  std::string StoredDate(const char* id) {
    return Text(std::string("SELECT FLoginDate FROM User_Session WHERE FUserId='") + id + "'");
  }
};

}  // namespace

TEST_F(Sessions, AccessNeedsASessionFromTheSameAddressAndStaffForStaffRoutes) {
  LogIn("s1", "student");
  LogIn("t1", "teacher");
  std::u16string role;
  EXPECT_EQ(Check("s1", RouteAccess::Account, &role), AccessVerdict::Allowed);
  EXPECT_EQ(role, u"student");
  EXPECT_EQ(Check("s1", RouteAccess::Staff), AccessVerdict::NoAuthority);
  EXPECT_EQ(Check("t1", RouteAccess::Staff, &role), AccessVerdict::Allowed);
  EXPECT_EQ(role, u"teacher");
  EXPECT_EQ(Check("s2", RouteAccess::Account), AccessVerdict::NotLoggedIn);
  EXPECT_EQ(Check("", RouteAccess::Account), AccessVerdict::NotLoggedIn);
  // Ids compare as the database does: letter case aside.
  EXPECT_EQ(Check("S1", RouteAccess::Account), AccessVerdict::Allowed);

  conn.RemoteText = "10.0.0.6";
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::NotLoggedIn);
  EXPECT_EQ(Check("t1", RouteAccess::Staff), AccessVerdict::NotLoggedIn);
}

TEST_F(Sessions, DispatcherAnswersRefusalsAndRunsNothing) {
  LogIn("s1", "student");
  server.Db.Exec("INSERT INTO Order_List (FID, FTargetUser, FOrderType) VALUES ('c1','s2','x')");
  EXPECT_EQ(Call("/Pad/EndOrderComplete", "s1", ""), Failure("operation failure,no authority for this function"));
  EXPECT_EQ(Call("/Pad/EndOrderComplete", "s2", ""), Failure("operation failure,not logged in"));
  EXPECT_EQ(Text("SELECT COUNT(*) FROM Order_List"), "1");
}

TEST_F(Sessions, StoredSessionsServeAFreshServerUntilTwelveHoursPass) {
  LogIn("s1", "student");
  LogIn("t1", "teacher");
  server.Db.Exec(
      "UPDATE User_Session SET FLoginDate=datetime('now','localtime','-13 hours') WHERE FUserId='s1'");
  server.Db.Exec(
      "UPDATE User_Session SET FLoginDate=datetime('now','localtime','-11 hours') WHERE FUserId='t1'");
  SessionTable fresh;
  int64_t now = CIOCPServer::MonotonicMs();
  EXPECT_EQ(fresh.Find(server.Db, u"s1", now), nullptr);
  SessionEntry* t1 = fresh.Find(server.Db, u"t1", now);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->Address, "10.0.0.5");
  EXPECT_EQ(t1->Role, u"teacher");
  // What is left of the twelve hours is kept in the cache too.
  EXPECT_NE(fresh.Find(server.Db, u"t1", now + 3500 * 1000), nullptr);
  EXPECT_EQ(fresh.Find(server.Db, u"t1", now + 3700 * 1000), nullptr);
}

TEST_F(Sessions, RequestsRenewTheSessionButStoreItAtMostOnceAMinute) {
  int64_t now = CIOCPServer::MonotonicMs();
  server.Sessions.Start(server.Db, u"t1", "10.0.0.5", u"teacher", now);
  server.Db.Exec("UPDATE User_Session SET FLoginDate='2001-01-01 00:00:00'");
  SessionEntry* e = server.Sessions.Find(server.Db, u"t1", now);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(server.Sessions.Touch(server.Db, *e, now + 30000));
  EXPECT_EQ(StoredDate("t1"), "2001-01-01 00:00:00");
  // Twelve hours from the last request, not from the login.
  EXPECT_NE(server.Sessions.Find(server.Db, u"t1", now + 30000 + kSessionLifetimeSeconds * 1000 - 1), nullptr);

  // A minute on, the time is stored and the role reread.
  server.Db.Exec("UPDATE User_Pad SET FRole='student' WHERE FUserId='t1'");
  EXPECT_TRUE(server.Sessions.Touch(server.Db, *e, now + 61000));
  EXPECT_NE(StoredDate("t1"), "2001-01-01 00:00:00");
  EXPECT_EQ(e->Role, u"student");

  // An account that has gone takes its session with it.
  server.Db.Exec("DELETE FROM User_Pad WHERE FUserId='t1'");
  EXPECT_FALSE(server.Sessions.Touch(server.Db, *e, now + 200000));
  EXPECT_EQ(server.Sessions.Find(server.Db, u"t1", now + 200000), nullptr);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session"), "0");
}

TEST_F(Sessions, LoginFromElsewhereReplacesAndLogoutEnds) {
  int64_t now = CIOCPServer::MonotonicMs();
  server.Sessions.Start(server.Db, u"s1", "10.0.0.5", u"student", now);
  server.Sessions.Start(server.Db, u"s1", "10.0.0.9", u"student", now);
  EXPECT_EQ(Text("SELECT COUNT(*) || ' ' || FAddress FROM User_Session"), "1 10.0.0.9");
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::NotLoggedIn);
  EXPECT_EQ(Call("/Account/LoginOut", "s1", ""), Failure("operation failure,not logged in"));

  conn.RemoteText = "10.0.0.9";
  server.Db.Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId='s1'");
  EXPECT_EQ(Call("/Account/LoginOut", "s1", ""), kNullSuccess);
  EXPECT_EQ(Text("SELECT FIsOnline FROM User_Pad WHERE FUserId='s1'"), "0");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session"), "0");
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::NotLoggedIn);
}

TEST_F(Sessions, ARolledBackLoginLeavesNoCachedSession) {
  {
    DbTransaction txn(server.Db);
    server.Sessions.Start(server.Db, u"s1", "10.0.0.5", u"student", CIOCPServer::MonotonicMs());
    // left without Commit: rolled back
  }
  EXPECT_EQ(server.Sessions.CachedCount(), 0u);
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::NotLoggedIn);
}

TEST_F(Sessions, AnAccountsTabletAndBrowserSessionsLiveAndEndApart) {
  const int64_t now = CIOCPServer::MonotonicMs();
  server.Sessions.Start(server.Db, u"s1", "10.0.0.5", u"student", now);
  server.Sessions.Start(server.Db, u"S1", "10.0.0.8", u"student", now, SessionKind::Browser, "hash-1");
  EXPECT_EQ(Text("SELECT group_concat(FKind || ' ' || FAddress || ' ' || IFNULL(FCookieHash, '-'), ', ') FROM "
                 "(SELECT * FROM User_Session ORDER BY FKind)"),
            "0 10.0.0.5 -, 1 10.0.0.8 hash-1");
  // Each kind is found apart; the tablets' check here sees only the tablet's.
  ASSERT_NE(server.Sessions.Find(server.Db, u"s1", now, SessionKind::Browser), nullptr);
  EXPECT_EQ(server.Sessions.Find(server.Db, u"s1", now, SessionKind::Browser)->Address, "10.0.0.8");
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::Allowed);
  EXPECT_EQ(server.Sessions.BrowserAccount(server.Db, "hash-1"), u"S1");
  EXPECT_EQ(server.Sessions.BrowserAccount(server.Db, "hash-2"), u"");

  // Another program removes the browser's row: the watch learns which kind went.
  server.Db.Exec("DELETE FROM User_Session WHERE FKind=1");
  std::vector<EndedSession> gone = server.Sessions.Refresh(server.Db);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].UserId, u"S1");
  EXPECT_EQ(gone[0].Kind, SessionKind::Browser);
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::Allowed);

  server.Sessions.Start(server.Db, u"s1", "10.0.0.8", u"student", now, SessionKind::Browser, "hash-3");
  server.Sessions.End(server.Db, u"s1", SessionKind::Tablet);
  EXPECT_EQ(Check("s1", RouteAccess::Account), AccessVerdict::NotLoggedIn);
  EXPECT_NE(server.Sessions.Find(server.Db, u"s1", now, SessionKind::Browser), nullptr);
  server.Sessions.EndAll(server.Db, u"s1");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session"), "0");
}
