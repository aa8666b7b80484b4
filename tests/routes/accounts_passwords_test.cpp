// Password checks, changes and resets: always exact, always stored hashed.
#include "db/passwords.h"
#include "routes/accounts_fixture.h"
#include "routes/accounts/authenticate.h"

using namespace mervane;

namespace {

class Passwords : public AccountsFixture {
 protected:
  std::string Stored(const char* id) {
    return Text(std::string("SELECT FPassword FROM User_Pad WHERE FUserId='") + id + "'");
  }
};

}  // namespace

TEST_F(Passwords, LoginCheckIsExactAndHashesAPlainPassword) {
  struct Case {
    const char* id;
    const char* password;
    bool ok;
    const char* stored = "'Pass1'";  // SQL literal of s1's stored password
  } cases[] = {{"s1", "Pass1", true}, {"s1", "pass1", false}, {"S1", "Pass1", false}, {"s1", "Pass1 ", false},
               {"s1", "", false},     {"", "", false},          {"zz", "Pass1", false},
               // No password at all is not the empty password.
               {"s1", "", false, "NULL"}};
  for (const Case& k : cases) {
    server.Db.Exec(std::string("UPDATE User_Pad SET FPassword=") + k.stored + ", FIsOnline=0 WHERE FUserId='s1'");
    DbTransaction txn(server.Db);
    AccountRow row = AuthenticateAccount(server.Db, k.id, k.password);
    txn.Commit();
    EXPECT_EQ(!row.FID.empty(), k.ok) << k.id << "/" << k.password << "/" << k.stored;
    EXPECT_EQ(IsPasswordHash(Stored("s1")), k.ok) << k.id << "/" << k.password << "/" << k.stored;
    EXPECT_EQ(Text("SELECT FIsOnline FROM User_Pad WHERE FUserId='s1'"), k.ok ? "1" : "0") << k.id << "/" << k.stored;
  }
  server.Db.Exec("UPDATE User_Pad SET FPassword='Pass1', FIsOnline=0 WHERE FUserId='s1'");
  // And the hash then serves the next logins; FIsOnline is what each found.
  AccountRow first = AuthenticateAccount(server.Db, "s1", "Pass1");
  EXPECT_EQ(first.FID, u"2");
  EXPECT_EQ(first.FPassword, u"Pass1");
  EXPECT_EQ(first.FIsOnline, 0);
  EXPECT_EQ(AuthenticateAccount(server.Db, "s1", "Pass1").FIsOnline, 1);
}

TEST_F(Passwords, APasswordChangedDuringTheCheckDoesNotLogIn) {
  LoginAttempt a = LookUpLogin(server.Db, "s1", "Pass1");
  PasswordCheck check = CheckLoginPassword(a);
  ASSERT_TRUE(check.Ok);
  server.Db.Exec("UPDATE User_Pad SET FPassword='Other' WHERE FUserId='s1'");
  EXPECT_TRUE(CompleteLogin(server.Db, a, check).FID.empty());
  EXPECT_EQ(Stored("s1"), "Other");
  EXPECT_EQ(Text("SELECT FIsOnline FROM User_Pad WHERE FUserId='s1'"), "0");
}

TEST_F(Passwords, ChangeVerifiesTheOldOneExactly) {
  LogIn("s1", "student");
  const std::string wrong = Failure("amendment failure,original password is wrong");
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=pass1&newpw=x"), wrong);  // letter case counts
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Nope&newpw="), wrong);
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Pass1&newpw="),
            Failure("amendment failure,new passwork can not be blank"));
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Pass1"), Failure("amendment failure,new passwork can not be blank"));
  EXPECT_EQ(Stored("s1"), "Pass1");

  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Pass1&newpw=Fresh9"), kNullSuccess);
  ASSERT_TRUE(IsPasswordHash(Stored("s1")));
  EXPECT_TRUE(VerifyPassword(Stored("s1"), "Fresh9"));
  // The old one against the hash now.
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Pass1&newpw=x"), wrong);
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=Fresh9&newpw=Again"), kNullSuccess);
  EXPECT_TRUE(VerifyPassword(Stored("s1"), "Again"));

  // An account without a password: no old password, not even the empty one, matches.
  server.Db.Exec("UPDATE User_Pad SET FPassword=NULL WHERE FUserId='s1'");
  EXPECT_EQ(Call("/Sys/ChangePassword", "s1", "oldpw=&newpw=Mine1"), wrong);
  EXPECT_EQ(Text("SELECT ifnull(FPassword,'<null>') FROM User_Pad WHERE FUserId='s1'"), "<null>");
}

TEST_F(Passwords, ResetGivesTheConfiguredPasswordHashed) {
  server.Config.ResetPassword = "424242";
  LogIn("t1", "teacher");
  EXPECT_EQ(Call("/Sys/ResetPassword", "t1", "ids=s1,,s2,nobody"), kNullSuccess);
  for (const char* id : {"s1", "s2"}) {
    ASSERT_TRUE(IsPasswordHash(Stored(id))) << id;
    EXPECT_TRUE(VerifyPassword(Stored(id), "424242")) << id;
  }
  EXPECT_EQ(Stored("s3"), "Pass3");
  EXPECT_EQ(Stored("t1"), "Teach1");
  for (const char* body : {"ids=", "ids", "", "ids=,"}) {
    std::string expect = std::string(body) == "ids=," ? kNullSuccess : Failure("operation failure,invalid parameter");
    EXPECT_EQ(Call("/Sys/ResetPassword", "t1", body), expect) << body;
  }
  EXPECT_EQ(Stored("s3"), "Pass3");
}
