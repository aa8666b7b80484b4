// The console's class list: a spreadsheet imports whole or not at all with the
// command's checks, and a teacher keeps their own account and its rights.
#include "routes/accounts/class_list.h"

#include "db/passwords.h"
#include "routes/accounts_fixture.h"

using namespace mervane;

namespace {

class ClassList : public AccountsFixture {
 protected:
  // Called as the dispatcher calls a browser's staff route: in one transaction.
  std::string Run(RouteHandler handler, const std::string& body, const std::string& caller = "t1") {
    ParsedRequest req;
    req.UserIdBytes = caller;
    req.CallerId = Utf8ToWide(caller);
    req.CallerRole = u"teacher";
    req.Body = body;
    req.ContentLength = static_cast<int64_t>(body.size());
    {
      DbTransaction txn(server.Db);
      handler(server, req);
      txn.Commit();
    }
    return req.Reply ? req.Reply->Bytes : "<no answer>";
  }
  std::string Accounts() {
    std::string out;
    Query q(server.Db.Prepare("SELECT FUserId, FUserName, FRole FROM User_Pad ORDER BY rowid"));
    while (q.Next()) out += WideToUtf8(q->Text(0)) + ":" + WideToUtf8(q->Text(1)) + ":" + WideToUtf8(q->Text(2)) + " ";
    return out;
  }
  static std::string Import(const std::string& csv, bool replace = false) {
    std::string body = R"({"replace":)" + std::string(replace ? "true" : "false") + R"(,"csv":")";
    for (char c : csv) body += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return body + "\"}";
  }
  const std::string before = "t1:T1:teacher s1:S1:student s2:S2:student s3:S3:student ";
};

}  // namespace

TEST_F(ClassList, AFileWithOneBadLineImportsNothingAndNamesTheLineAndColumn) {
  EXPECT_EQ(Run(HandleClassListImport, Import("id;name;role;password\nn1;Nora;student;pw1\nn2;Noel;pupil;pw2\n")),
            R"({"resultCode":"2","resultMsg":"operation failure,nothing imported","resultTotal":1,"resultData":)"
            R"([{"line":3,"column":3,"text":"role: must be teacher, student or pc, not \"pupil\""}]})");
  EXPECT_EQ(Accounts(), before);
  // An existing id without "update", and a new account without a password.
  EXPECT_EQ(Run(HandleClassListImport, Import("id,name,role,password\ns1,New,student,x\nn3,Nia,student,\n")),
            R"({"resultCode":"2","resultMsg":"operation failure,nothing imported","resultTotal":2,"resultData":)"
            R"x([{"line":2,"column":1,"text":"id: account \"s1\" exists (tick \"update existing accounts\")"},)x"
            R"({"line":3,"column":4,"text":"password: a new account needs one"}]})");
  EXPECT_EQ(Accounts(), before);
}

TEST_F(ClassList, AGoodFileImportsWholeWithHashedPasswordsAndUpdatesWhenAsked) {
  EXPECT_EQ(Run(HandleClassListImport, Import("id,name,role,password\nn1,Nora,student,pw1\nn2,Noel,Teacher,pw2\n")),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":{"added":2,"updated":0}})");
  EXPECT_EQ(Accounts(), before + "n1:Nora:student n2:Noel:teacher ");
  EXPECT_TRUE(IsPasswordHash(Text("SELECT FPassword FROM User_Pad WHERE FUserId='n1'")));
  EXPECT_TRUE(VerifyPassword(Text("SELECT FPassword FROM User_Pad WHERE FUserId='n1'"), "pw1"));
  EXPECT_EQ(Text("SELECT FID FROM User_Pad WHERE FUserId='n2'"), "6");

  // An update without a password keeps the account's own.
  LogIn("s1", "student");
  EXPECT_EQ(Run(HandleClassListImport, Import("id,name,role,password\nS1,Sam,student,\n", true)),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"added":0,"updated":1}})");
  EXPECT_EQ(Text("SELECT FUserName || FPassword FROM User_Pad WHERE FUserId='s1'"), "SamPass1");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session WHERE FUserId='s1'"), "1") << "nothing of its access changed";
}

TEST_F(ClassList, ATeacherCannotRemoveOrDemoteTheirOwnAccount) {
  EXPECT_EQ(Run(HandleClassListRemove, R"({"id":"T1"})"),
            Failure("operation failure,you cannot remove your own account"));
  EXPECT_EQ(Run(HandleClassListSave, R"({"id":"t1","name":"T1","role":"student"})"),
            Failure("operation failure,you cannot take the staff role from your own account"));
  EXPECT_EQ(Run(HandleClassListImport, Import("id,name,role,password\nt1,T1,student,\n", true)),
            R"({"resultCode":"2","resultMsg":"operation failure,nothing imported","resultTotal":1,"resultData":)"
            R"([{"line":2,"column":0,"text":"you cannot take the staff role from your own account"}]})");
  EXPECT_EQ(Accounts(), before);
  // Another teacher's account may go; its sessions go with it.
  server.Db.Exec("INSERT INTO User_Pad (FID, FUserId, FUserName, FRole) VALUES ('5', 't2', 'T2', 'teacher')");
  LogIn("t2", "teacher");
  EXPECT_EQ(Run(HandleClassListSave, R"({"id":"t2","name":"T two","role":"student"})"), kNullSuccess);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session WHERE FUserId='t2'"), "0") << "rights follow the role at once";
  EXPECT_EQ(Run(HandleClassListRemove, R"({"id":"t2"})"), kNullSuccess);
  EXPECT_EQ(Accounts(), before);
}

TEST_F(ClassList, ANewAccountsMadeUpPasswordIsShownOnceAndWorks) {
  const std::string added = Run(HandleClassListSave, R"({"id":"k1","name":"Kim & Kai","role":"student","add":true})");
  const std::string prefix = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":{"password":")";
  ASSERT_EQ(added.substr(0, prefix.size()), prefix);
  const std::string password = added.substr(prefix.size(), 8);
  EXPECT_TRUE(VerifyPassword(Text("SELECT FPassword FROM User_Pad WHERE FUserId='k1'"), password));
  EXPECT_EQ(Run(HandleClassListSave, R"({"id":"K1","name":"x","role":"student","add":true})"),
            Failure("operation failure,the account exists already"));
  for (const char* body : {R"({"id":"a b","name":"x","role":"student","add":true})",
                           R"({"id":"k2","name":"","role":"student","add":true})",
                           R"({"id":"k2","name":"x","role":"admin","add":true})", "id=k2"})
    EXPECT_NE(Run(HandleClassListSave, body).find(R"("resultCode":"2")"), std::string::npos) << body;

  // A new password: the old one and the sessions made with it end.
  LogIn("s2", "student");
  const std::string fresh = Run(HandleClassListNewPassword, R"({"id":"s2"})");
  ASSERT_EQ(fresh.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(VerifyPassword(Text("SELECT FPassword FROM User_Pad WHERE FUserId='s2'"), fresh.substr(prefix.size(), 8)));
  EXPECT_EQ(Text("SELECT COUNT(*) FROM User_Session WHERE FUserId='s2'"), "0");
}
