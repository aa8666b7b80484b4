// Which ids a new account may have: none that looks like another, hides
// characters, or cannot travel in a login body.
#include <gtest/gtest.h>

#include "e2e/admin_support.h"

using namespace e2e;

namespace {

struct BadId {
  std::string id, why;
};

// Each is refused as a new account's id; the reason names what is wrong.
const std::vector<BadId>& BadIds() {
  static const std::vector<BadId> kIds = {
      {"\xEF\xBB\xBFs40", "U+FEFF"},          // byte-order mark in front
      {"s4\xEF\xBB\xBF" "0", "U+FEFF"},       // and inside
      {"s40\xC2\xA0", "U+00A0"},              // no-break space
      {"s\xE2\x80\x8B" "40", "U+200B"},       // zero-width space
      {"s\xE3\x80\x80" "40", "U+3000"},       // ideographic space
      {"s40\xE2\x80\xAE", "U+202E"},          // right-to-left override
      {"s\xC2\xAD" "40", "U+00AD"},           // soft hyphen
      {"s40\xF3\xA0\x80\x81", "U+E0001"},     // language tag
      {"s\xE2\x80\xA8" "40", "U+2028"},       // line separator
      {"s\xC2\x85" "40", "U+0085"},           // a C1 control
      {"s\t40", "U+0009"},
      {"s 40", "U+0020"},
      {"a&b", "&"},
      {"a=b", "="},
      {"a?b", "?"},
      {"a%b", "%"},
      {"a+b", "+"},
      {"a,b", ","},
      {"a\"b", "\""},
      {std::string(65, 'x'), "64 bytes"},
      {std::string(21, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9\xC3\xA9",
       "64 bytes"},  // 43 characters, 65 bytes
  };
  return kIds;
}

std::string Quoted(const std::string& field) {
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Accounts written by an older tool or by hand, before ids had rules.
void AddLegacyAccounts(const std::string& db) {
  int n = 100;
  for (const char* id : {"\xEF\xBB\xBFs50", "s51\xC2\xA0", "s5\xE2\x80\x8B" "2", "a&b"}) {
    Exec(db, "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
             "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES ('" + std::to_string(n++) +
                 "', '" + id + "', 'pw', 'Legacy', 'student', '2024-09-01 08:00:00', 0, '', '2024-09-01 08:00:00', "
                 "0, 0, 0, 0)");
  }
}

}  // namespace

TEST(AdminIds, AddRefusesIdsThatHideCharactersOrCannotTravel) {
  AdminDb db;
  for (const BadId& b : BadIds()) {
    RunResult r = db.Run({"user", "add", b.id, "--name", "X", "--role", "student", "--password", "p"});
    EXPECT_EQ(r.Status, 2) << b.why << ": " << r.Output;
    EXPECT_NE(r.Output.find("mervane: account id "), std::string::npos) << b.why << ": " << r.Output;
    EXPECT_NE(r.Output.find(b.why), std::string::npos) << r.Output;
  }
  EXPECT_EQ(db.Count("User_Pad"), 32);
  // The longest id there may be, and letters of any script.
  for (std::string ok : {std::string(64, 'x'), std::string("Ana.P\xC3\xA9rez_1-\xE5\xAD\xA6")}) {
    RunResult r = db.Run({"user", "add", ok, "--name", "X", "--role", "student", "--password", "p"});
    EXPECT_EQ(r.Status, 0) << r.Output;
  }
  EXPECT_EQ(db.Count("User_Pad"), 34);
}

TEST(AdminIds, ImportNamesTheLineOfEveryBadIdAndAddsNothing) {
  AdminDb db;
  std::string text = "id,name,role,password\n";
  for (const BadId& b : BadIds()) text += Quoted(b.id) + ",Name,teacher,pw\n";
  text += "s40,Fine,student,pw\n";
  std::string file = db.WriteFile("ids.csv", text);
  RunResult r = db.Run({"user", "import", file});
  EXPECT_EQ(r.Status, 1) << r.Output;
  for (size_t i = 0; i < BadIds().size() && i < 20; ++i)  // the first 20 errors are shown
    EXPECT_NE(r.Output.find("line " + std::to_string(i + 2) + ", column 1: id: "), std::string::npos)
        << BadIds()[i].why << "\n" << r.Output;
  EXPECT_NE(r.Output.find("nothing imported"), std::string::npos);
  EXPECT_EQ(db.Count("User_Pad"), 32);
}

TEST(AdminIds, AnIdThatLooksLikeAStoredOneIsRefusedAndStoredOnesKeepWorking) {
  ServerProcess server;
  AddLegacyAccounts(server.DbPath());
  auto add = [&](const std::string& id) {
    RunResult r;
    r.Status = RunMervane({"user", "add", id, "--name", "X", "--role", "teacher", "--password", "p", "--db",
                           server.DbPath()},
                          &r.Output);
    return r;
  };
  // Equal to a stored id once its invisible or forbidden characters are gone.
  struct Case {
    std::string id, says;
  } cases[] = {
      {"s50", "looks like the account \"<U+FEFF>s50\""},
      {"S51", "looks like the account \"s51<U+00A0>\""},
      {"s52", "looks like the account \"s5<U+200B>2\""},
      {"ab", "looks like the account \"a&b\""},
  };
  for (const Case& c : cases) {
    RunResult r = add(c.id);
    EXPECT_EQ(r.Status, 1) << c.id << ": " << r.Output;
    EXPECT_NE(r.Output.find(c.says), std::string::npos) << c.id << ": " << r.Output;
  }
  std::string file = server.Dir() + "/lookalike.csv";
  std::ofstream(file) << "id,name,role,password\ns60,Fine,student,pw\nS50,Twin,teacher,pw\n";
  std::string out;
  EXPECT_EQ(RunMervane({"user", "import", file, "--db", server.DbPath()}, &out), 1) << out;
  EXPECT_NE(out.find("line 3, column 1: id: \"S50\" looks like the account \"<U+FEFF>s50\""), std::string::npos)
      << out;
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT count(*) FROM User_Pad"), 36);

  // The stored ones log in as before, and can still be maintained.
  for (const char* id : {"\xEF\xBB\xBFs50", "s51\xC2\xA0", "s5\xE2\x80\x8B" "2"}) {
    Client c(server.Port());
    EXPECT_NE(c.Login(id, "pw").find("\"resultCode\":\"1\""), std::string::npos) << id;
  }
  EXPECT_EQ(RunMervane({"user", "passwd", "s51\xC2\xA0", "--password", "new", "--db", server.DbPath()}, &out), 0)
      << out;
  EXPECT_EQ(RunMervane({"user", "remove", "s5\xE2\x80\x8B" "2", "--db", server.DbPath()}, &out), 0) << out;
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT count(*) FROM User_Pad"), 35);
  std::ofstream(file) << "id,name,role,password\na&b,Renamed,student,\n";
  EXPECT_EQ(RunMervane({"user", "import", "--replace", file, "--db", server.DbPath()}, &out), 0) << out;
  EXPECT_EQ(QueryRows(server.DbPath(), "SELECT FUserName FROM User_Pad WHERE FUserId='a&b'")[0][0], "Renamed");
}
