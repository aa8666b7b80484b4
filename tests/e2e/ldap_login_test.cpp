// Sign-in against a real slapd: students and teachers of the school's
// directory sign in from tablets and browsers with their directory passwords;
// everyone else is refused as a wrong password is; a directory that stops
// answering fails its sign-ins in time while the local accounts go on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/ldap_fixture.h"

using namespace e2e;

namespace {

const std::string kWrong = Failure("Wrong accout or password.");
const std::string kDbError = Failure("operation failure,database error");

std::string LoginBody(const std::string& id, const std::string& password) {
  return "userid=" + id + "&password=" + password;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DirectorySignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = SlapdMissing(); !why.empty()) GTEST_SKIP() << why;
    slapd = std::make_unique<Slapd>();
    std::vector<std::string> args = slapd->Flags();
    args.insert(args.end(), {"--web-port", std::to_string(webPort)});
    server = std::make_unique<ServerProcess>(ServerOptions{true, args});
  }
  std::string Row(const std::string& id, const std::string& column) {
    auto rows = QueryRows(server->DbPath(), "SELECT " + column + " FROM User_Pad WHERE FUserId='" + id + "'");
    return rows.empty() ? "(no row)" : rows[0][0];
  }
  std::string WebLogin(const SchoolAccount& a) {
    Client web(webPort);
    web.Send(WebRequest("/Account/Login", a.Uid, LoginBody(a.Uid, a.Password)));
    return web.Read().Body;
  }

  uint16_t webPort = FreePort();
  std::unique_ptr<Slapd> slapd;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(DirectorySignIn, StudentAndTeacherSignInFromTabletsWithTheDirectorysNamesAndRoles) {
  for (const SchoolAccount* a : {&kAnna, &kTherese}) {
    Client tablet(server->Port());
    std::string body = tablet.Login(a->Uid, a->Password);
    ASSERT_TRUE(ParseJson(body).Ok) << body;
    EXPECT_EQ(JsonMember(body, "resultCode"), "1") << body;
    EXPECT_NE(body.find(std::string(R"("FUserId":")") + a->Uid + R"(","FPassword":")"), std::string::npos) << body;
    EXPECT_NE(body.find(std::string(R"("FUserName":")") + a->Name + R"(","FRole":")" + a->Role + "\""),
              std::string::npos)
        << body;
    // Stored without its password: the marker stands in its place.
    EXPECT_EQ(Row(a->Uid, "FPassword"), "!directory");
    EXPECT_EQ(Row(a->Uid, "FIsOnline"), "1");
    // The session works as any account's: the tablet polls.
    EXPECT_EQ(JsonMember(tablet.Post("/Pad/GetOrderList", a->Uid, "b"), "resultCode"), "1");
  }
  // A student signing in now is announced to the teacher online.
  Client bo(server->Port());
  ASSERT_EQ(JsonMember(bo.Login(kBo.Uid, kBo.Password), "resultCode"), "1");
  EXPECT_EQ(QueryInt(server->DbPath(),
                     "SELECT count(*) FROM Order_List WHERE FOrderType='student_online' AND FFromUser='bo' AND "
                     "FTargetUser='tbrun'"),
            1);
}

TEST_F(DirectorySignIn, StudentAndTeacherSignInFromTheWebPort) {
  for (const SchoolAccount* a : {&kTherese, &kBo}) {
    std::string body = WebLogin(*a);
    EXPECT_EQ(JsonMember(body, "resultCode"), "1") << body;
    EXPECT_NE(body.find(std::string(R"("FUserName":")") + a->Name + R"(","FRole":")" + a->Role + "\""),
              std::string::npos)
        << body;
  }
}

TEST_F(DirectorySignIn, WrongPasswordsOutsidersAndFilterSyntaxAreRefusedAsAWrongPassword) {
  const struct {
    std::string Id, Password, Why;
  } cases[] = {
      {"anna", "wrong", "wrong password"},
      {"anna", "", "empty password (an anonymous bind would succeed)"},
      {"olaf", kOlaf.Password, "right password, in neither group"},
      {kMia.Uid, kMia.Password, "right password, an id no account may have"},
      {"nobody", "x", "no such entry"},
      {"*)(uid=*", kAnna.Password, "filter injection"},
      {"*", kAnna.Password, "wildcard"},
      {"anna)(|(uid=*", kAnna.Password, "filter injection"},
      {"uid=anna,ou=people,dc=school,dc=test", kAnna.Password, "a DN is not an id"},
  };
  for (const auto& c : cases) {
    Client tablet(server->Port());
    EXPECT_EQ(tablet.Login(c.Id, c.Password), kWrong) << c.Why;
  }
  // Nobody was let in, and no row was made for anyone refused.
  EXPECT_EQ(QueryInt(server->DbPath(), "SELECT count(*) FROM User_Pad WHERE FPassword='!directory'"), 0);
  EXPECT_EQ(QueryInt(server->DbPath(), "SELECT count(*) FROM User_Session"), 0);
  // The outsider's refusal is logged, with the reason.
  EXPECT_NE(server->Log().find("directory sign-in of olaf refused: uid=olaf,ou=people,dc=school,dc=test is in neither"),
            std::string::npos)
      << server->Log();
  EXPECT_NE(server->Log().find("directory sign-in of mia lu refused: the directory's id cannot be an account's"),
            std::string::npos)
      << server->Log();
}

TEST_F(DirectorySignIn, ALocalAccountKeepsItsOwnPasswordBesideTheDirectory) {
  // "bo" exists locally: the directory's password is not the account's.
  Exec(server->DbPath(),
       "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
       "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES ('300','bo','local-pw','Local Bo',"
       "'student','2020-01-02 03:04:05',0,'','2020-01-02 03:04:05',0,0,0,0)");
  Client a(server->Port()), b(server->Port()), t(server->Port());
  EXPECT_EQ(a.Login("bo", kBo.Password), kWrong);
  EXPECT_EQ(JsonMember(b.Login("bo", "local-pw"), "resultCode"), "1");
  EXPECT_EQ(Row("bo", "FUserName"), "Local Bo");
  EXPECT_EQ(JsonMember(t.Login("t1"), "resultCode"), "1");  // the demo's local teacher
}

TEST_F(DirectorySignIn, ADirectoryThatStopsMidLessonFailsItsSignInsInTimeWhileLocalAccountsGoOn) {
  Client anna(server->Port());
  ASSERT_EQ(JsonMember(anna.Login(kAnna.Uid, kAnna.Password), "resultCode"), "1");
  slapd->Stop();
  for (int i = 0; i < 3; ++i) {
    Client bo(server->Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bo.Login(kBo.Uid, kBo.Password), kDbError);
    // Within ldap-timeout (2 s), with room for a loaded machine: never a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  }
  // The signed-in tablet goes on, and so do local accounts.
  EXPECT_EQ(JsonMember(anna.Post("/Pad/GetOrderList", "anna", "b"), "resultCode"), "1");
  Client teacher(server->Port());
  EXPECT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(Count(server->Log(), "is unavailable"), 1u) << server->Log();  // one line for the outage

  slapd->Start();
  Client bo(server->Port());
  EXPECT_EQ(JsonMember(bo.Login(kBo.Uid, kBo.Password), "resultCode"), "1");
  EXPECT_EQ(Count(server->Log(), "answers again"), 1u) << server->Log();
}

TEST_F(DirectorySignIn, ADirectoryThatTakesConnectionsButNeverAnswersFailsWithinTheTimeout) {
  slapd->Freeze();
  std::vector<std::unique_ptr<Client>> tablets;
  const auto start = std::chrono::steady_clock::now();
  // A class at once: each answered, none waits for the others' timeouts.
  for (const char* id : {"anna", "bo", "tbrun", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"}) {
    tablets.push_back(std::make_unique<Client>(server->Port()));
    tablets.back()->Send(Request("/Account/Login", id, LoginBody(id, "pw")));
  }
  // A local account meanwhile.
  Client teacher(server->Port());
  EXPECT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  for (auto& t : tablets) EXPECT_EQ(t->Read(std::chrono::seconds(8)).Body, kDbError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  slapd->Thaw();
}

TEST_F(DirectorySignIn, WrongDirectoryPasswordsCountForTheLoginThrottle) {
  // (Asserted from below only: a slow machine can only make the waits longer.)
  Client guesser(server->Port());
  std::string all;
  for (int i = 0; i < 7; ++i) all += Request("/Account/Login", "anna", LoginBody("anna", "guess" + std::to_string(i)));
  guesser.Send(all);
  auto last = std::chrono::steady_clock::now();
  std::vector<int64_t> gaps;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(guesser.Read(std::chrono::seconds(30)).Body, kWrong) << i;
    const auto now = std::chrono::steady_clock::now();
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
  }
  // Five come free, as for a local account; the sixth waits a second, the seventh two.
  EXPECT_GE(gaps[5], 900);
  EXPECT_GE(gaps[6], 1900);
  // Another account from the same address is not slowed.
  Client bo(server->Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(JsonMember(bo.Login(kBo.Uid, kBo.Password), "resultCode"), "1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
