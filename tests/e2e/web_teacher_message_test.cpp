// The teacher's short message: queued only for students whose one live
// session is a page's, since a tablet would never complete a kind it does not
// know and would see no command after it; the answer says who is on a tablet
// and who is not signed in. The page's word that it was closed goes back to
// the teacher's page the same way.
#include <gtest/gtest.h>

#include "base/text.h"
#include "e2e/harness.h"

using namespace e2e;

namespace {

class TeacherMessage : public ::testing::Test {
 protected:
  Response WebOn(Client& c, const std::string& path, const std::string& user, const std::string& body) {
    c.Send(WithCookie(WebRequest(path, user, body), c.Cookie));
    return c.Read();
  }
  void SignIn(Client& c, const std::string& id) {
    Response r = WebOn(c, "/Account/Login", id, "userid=" + id + "&password=123456");
    ASSERT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
  }
  std::vector<std::vector<std::string>> Queued(const std::string& kind) {
    return QueryRows(server.DbPath(), "SELECT FFromUser, FTargetUser, FOrderContent FROM Order_List WHERE FOrderType='" +
                                          kind + "' ORDER BY FTargetUser");
  }
  void SetUp() override {
    SignIn(console, "t1");
    SignIn(page, "s1");
    ASSERT_EQ(JsonMember(tablet.Login("s2"), "resultCode"), "1");
    // s4 has both: its tablet reads the same queue.
    SignIn(both, "s4");
    ASSERT_EQ(JsonMember(bothTablet.Login("s4"), "resultCode"), "1");
  }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  Client console{webPort}, page{webPort}, both{webPort};
  Client tablet{server.Port()}, bothTablet{server.Port()};
};

TEST_F(TeacherMessage, ReachesOnlyPagesAndNamesTheStudentsOnTabletsOrNotSignedIn) {
  Response r = WebOn(console, "/Pad/TeacherMessage", "t1", "userlist=s1,s2,s3,s4,nobody&text=Open%20page%2042%20%26%20read");
  ParsedJson answer = ParseJson(r.Body);
  ASSERT_TRUE(answer.Ok) << r.Body;
  ASSERT_EQ(answer.Root["resultCode"].asString(), "1") << r.Body;
  const Json::Value& data = answer.Root["resultData"];
  const std::string id = data["id"].asString();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(answer.Root["resultTotal"].asInt(), 1);
  auto list = [](const Json::Value& a) {
    std::string out;
    for (const Json::Value& v : a) out += v.asString() + ";";
    return out;
  };
  EXPECT_EQ(list(data["reached"]), "s1;");
  EXPECT_EQ(list(data["tablets"]), "s2;s4;");
  EXPECT_EQ(list(data["offline"]), "s3;");

  auto rows = Queued("teacher_message");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "t1");
  EXPECT_EQ(rows[0][1], "s1");
  ParsedJson content = ParseJson(mervane::UrlDecode(rows[0][2]));
  ASSERT_TRUE(content.Ok) << rows[0][2];
  EXPECT_EQ(content.Root["id"].asString(), id);
  EXPECT_EQ(content.Root["text"].asString(), "Open page 42 & read");
  // The tablets' queues stay as they were.
  EXPECT_EQ(tablet.Post("/Pad/GetOrderList", "s2", ""), R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})");
}

// Queued for a page, then the student signs in on a tablet too: the tablet
// never sees it (nor is its queue held up behind it), the page still does.
TEST_F(TeacherMessage, ATabletThatSignsInLaterNeverSeesItButThePageDoes) {
  ASSERT_EQ(JsonMember(WebOn(console, "/Pad/TeacherMessage", "t1", "userlist=s1&text=hello").Body, "resultCode"), "1");
  Client late(server.Port());
  ASSERT_EQ(JsonMember(late.Login("s1"), "resultCode"), "1");
  const std::string empty = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})";
  EXPECT_EQ(late.Post("/Pad/GetOrderList", "s1", ""), empty);
  // A command queued after it reaches the tablet at once.
  Client teacherTablet(server.Port());
  ASSERT_EQ(JsonMember(teacherTablet.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(teacherTablet.Post("/Pad/SetIsLocked", "t1", "userlist=s1&islock=true"), kNullSuccess);
  EXPECT_EQ(JsonMember(late.Post("/Pad/GetOrderList", "s1", ""), "resultTotal"), "1");
  EXPECT_NE(late.Post("/Pad/GetOrderList", "s1", "").find("\"FOrderType\":\"lock_stu\""), std::string::npos);
  EXPECT_EQ(late.Post("/Pad/GetOrderList", "s1", "").find("teacher_message"), std::string::npos);
  // The page's poll brings the message first, as it came first.
  Response polled = WebOn(page, "/Pad/GetOrderList", "s1", "");
  EXPECT_NE(polled.Body.find("\"FOrderType\":\"teacher_message\""), std::string::npos) << polled.Body;
}

// Every kind only pages know, queued before the student signed in on a tablet:
// the tablet passes over it and gets the command after it.
TEST_F(TeacherMessage, ATabletPassesOverEveryKindOnlyPagesKnow) {
  Client late(server.Port());
  ASSERT_EQ(JsonMember(late.Login("s3"), "resultCode"), "1");
  for (const char* kind : {"teacher_message", "teacher_message_read", "handdown_stu", "examtime_stu"}) {
    SCOPED_TRACE(kind);
    Exec(server.DbPath(), std::string("DELETE FROM Order_List WHERE FTargetUser='s3';"
                                      "INSERT INTO Order_List (FID, FPID, FFromUser, FTargetUser, FOrderType, "
                                      "FOrderContent, FPostDate) VALUES ('page-1','','t1','s3','") +
                              kind + "','x','2027-01-02 09:00:00'),('tab-1','','t1','s3','lock_stu','','2027-01-02 09:00:01')");
    std::string polled = late.Post("/Pad/GetOrderList", "s3", "");
    EXPECT_NE(polled.find("\"FOrderType\":\"lock_stu\""), std::string::npos) << polled;
  }
}

TEST_F(TeacherMessage, StudentsCannotSendItAndTheReadWordGoesOnlyToAPage) {
  // A student may not pose as the teacher, on either port.
  const std::string qa = R"(qa=[{"userid":"s1","msg":"x","type":"teacher_message"}])";
  EXPECT_EQ(tablet.Post("/Pad/QA", "s2", qa), kNoAuthority);
  EXPECT_EQ(WebOn(page, "/Pad/QA", "s1", qa).Body, kNoAuthority);
  EXPECT_EQ(WebOn(page, "/Pad/TeacherMessage", "s1", "userlist=s2&text=hi").Body, kNoAuthority);

  // The page's word that s1 closed it reaches the teacher's page; the same
  // word for a tablet is dropped, as the tablet would be stuck on it.
  const std::string read = R"(qa=[{"userid":"t1","msg":"m-1","type":"teacher_message_read"},)"
                           R"({"userid":"s2","msg":"m-1","type":"teacher_message_read"}])";
  EXPECT_EQ(WebOn(page, "/Pad/QA", "s1", read).Body, kNullSuccess);
  auto rows = Queued("teacher_message_read");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "s1");
  EXPECT_EQ(rows[0][1], "t1");
  EXPECT_EQ(mervane::UrlDecode(rows[0][2]), "m-1");
}

TEST_F(TeacherMessage, AnEmptyOrOverlongTextOrNoListIsAnInvalidParameter) {
  const std::string longText(2001, 'a');
  for (const std::string& body : {std::string("userlist=s1&text="), std::string("userlist=s1"), std::string("text=hi"),
                                  "userlist=s1&text=" + longText, std::string("")}) {
    EXPECT_EQ(WebOn(console, "/Pad/TeacherMessage", "t1", body).Body, kInvalidParameter) << body.substr(0, 30);
  }
  EXPECT_EQ(JsonMember(WebOn(console, "/Pad/TeacherMessage", "t1", "userlist=s1&text=" + longText.substr(1)).Body,
                       "resultCode"),
            "1");
}

}  // namespace
