// The maintenance commands of the school's directory against a real slapd:
// user sync brings the class in before anyone signs in; ldap test tells each
// step of one sign-in, and what is wrong when one fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/admin_support.h"
#include "e2e/ldap_fixture.h"

using namespace e2e;

namespace {

class DirectoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = SlapdMissing(); !why.empty()) GTEST_SKIP() << why;
    slapd = std::make_unique<Slapd>();
  }
  RunResult Sync(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"user", "sync", "--config", slapd->ConfigFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return db.Run(args);
  }
  std::vector<std::vector<std::string>> DirectoryRows() {
    return QueryRows(db.Path(),
                     "SELECT FUserId, FUserName, FRole FROM User_Pad WHERE FPassword='!directory' ORDER BY FUserId");
  }

  std::unique_ptr<Slapd> slapd;
  AdminDb db;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST_F(DirectoryCommands, UserSyncCreatesTheClassWithoutPasswords) {
  RunResult dry = Sync({"--dry-run"});
  ASSERT_EQ(dry.Status, 0) << dry.Output;
  EXPECT_NE(dry.Output.find("would add anna (Anna Müller, student)"), std::string::npos) << dry.Output;
  EXPECT_NE(dry.Output.find("nothing changed"), std::string::npos) << dry.Output;
  EXPECT_TRUE(DirectoryRows().empty());

  RunResult r = Sync();
  ASSERT_EQ(r.Status, 0) << r.Output;
  // Staff and class, not the outsider; the teacher's name from cn.
  EXPECT_EQ(DirectoryRows(), (Rows{{"anna", "Anna Müller", "student"},
                                   {"bo", "Bo Ångström", "student"},
                                   {"tbrun", "Thérèse Brun", "teacher"}}));
  EXPECT_NE(r.Output.find("4 in the directory's groups: 3 added"), std::string::npos) << r.Output;
  // An id that no account may have is named, not stored.
  EXPECT_NE(r.Output.find("skip mia lu (uid=mia lu,ou=people,dc=school,dc=test): "), std::string::npos) << r.Output;
  // Once more: nothing to do.
  RunResult again = Sync();
  EXPECT_NE(again.Output.find("0 added, 0 updated, 3 unchanged"), std::string::npos) << again.Output;
}

TEST_F(DirectoryCommands, UserSyncReportsLeaversAndRemovesThemOnlyWhenAsked) {
  ASSERT_EQ(Sync().Status, 0);
  // One who left the school's groups, and a local account of a directory id.
  Exec(db.Path(), "UPDATE User_Pad SET FUserId='gone' WHERE FUserId='bo'");
  Exec(db.Path(), "UPDATE User_Pad SET FPassword='local' WHERE FUserId='anna'");
  RunResult kept = Sync();
  ASSERT_EQ(kept.Status, 0) << kept.Output;
  EXPECT_NE(kept.Output.find("gone has left the groups (kept; --remove-missing removes it)"), std::string::npos)
      << kept.Output;
  EXPECT_NE(kept.Output.find("keep the local account anna"), std::string::npos) << kept.Output;
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Pad WHERE FUserId='gone'"), 1);
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FPassword FROM User_Pad WHERE FUserId='anna'")[0][0], "local");

  RunResult removed = Sync({"--remove-missing"});
  ASSERT_EQ(removed.Status, 0) << removed.Output;
  EXPECT_NE(removed.Output.find("remove gone (it has left the groups)"), std::string::npos) << removed.Output;
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Pad WHERE FUserId='gone'"), 0);
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Pad WHERE FUserId='anna'"), 1);  // local: never removed
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM User_Pad WHERE FUserId='s1'"), 1);
}

TEST_F(DirectoryCommands, LdapTestTellsEachStepOfASignIn) {
  RunResult r = db.Run({"ldap", "test", "tbrun", "--config", slapd->ConfigFile()}, std::string(kTherese.Password) + "\n");
  EXPECT_EQ(r.Status, 0) << r.Output;
  for (const char* line : {"connect  ok", "TLS      ok     StartTLS done", "search   ok     found uid=tbrun,",
                           "bind     ok", "groups   ok     member of ldap-staff-group", "role     ok     teacher",
                           "tbrun signs in as teacher \"Thérèse Brun\""})
    EXPECT_NE(r.Output.find(line), std::string::npos) << line << "\n" << r.Output;

  RunResult wrong = db.Run({"ldap", "test", "olaf", "--config", slapd->ConfigFile()}, "olaf-pw\n");
  EXPECT_EQ(wrong.Status, 1) << wrong.Output;
  EXPECT_NE(wrong.Output.find("groups   FAILED in neither ldap-staff-group nor ldap-student-group"), std::string::npos)
      << wrong.Output;
}

TEST_F(DirectoryCommands, LdapTestExplainsAWrongCaFile) {
  RunResult r =
      db.Run({"ldap", "test", "anna", "--config", slapd->ConfigFile(slapd->OtherCaFile())}, "x\n");
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("connect  ok"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("TLS      FAILED StartTLS failed"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("signed by one in ldap-ca-file " + slapd->OtherCaFile()), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("search"), r.Output.find("search   ")) << r.Output;  // it stopped at TLS
}

TEST_F(DirectoryCommands, LdapTestSaysHowTheConnectionIsProtected) {
  const struct {
    std::vector<std::string> Flags;
    const char* Tls;
  } cases[] = {
      {{"--ldap-uri", slapd->LdapsUri()}, "TLS      ok     TLS from the start (ldaps), certificate trusted"},
      {{"--ldap-insecure"}, "TLS      ok     none (ldap-insecure): passwords cross the network readable"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"ldap", "test", "anna", "--config", slapd->ConfigFile()};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    RunResult r = db.Run(args, std::string(kAnna.Password) + "\n");
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_NE(r.Output.find(c.Tls), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("anna signs in as student \"Anna Müller\""), std::string::npos) << r.Output;
  }
}
