// Raised hands as the staff's pages see them: one per student, readable by
// every staff account, lowered by the teacher, and the lowering told only to a
// student's page (a tablet would never complete a kind it does not know).
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

using namespace e2e;

namespace {

class RaisedHands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(JsonMember(WebLogin(teacher, "t1"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(WebLogin(pc, "PC01"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(WebLogin(webStudent, "s1"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(tablet.Login("s2"), "resultCode"), "1");
  }
  std::string WebLogin(Client& c, const std::string& id) {
    return Web(c, "/Account/Login", id, "userid=" + id + "&password=123456");
  }
  std::string Web(Client& c, std::string_view path, std::string_view user, std::string_view body) {
    c.Send(WithCookie(WebRequest(path, user, body), c.Cookie));
    return c.Read().Body;
  }
  int64_t Queued(const std::string& target, const std::string& kind) {
    return QueryInt(server.DbPath(), "SELECT count(*) FROM Order_List WHERE FTargetUser='" + target +
                                         "' AND FOrderType='" + kind + "'");
  }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  Client teacher{webPort}, pc{webPort}, webStudent{webPort}, tablet{server.Port()};
};

TEST_F(RaisedHands, OneHandPerStudentReadByEveryStaffAccount) {
  ASSERT_EQ(Web(webStudent, "/Pad/HandupStu", "s1", ""), kNullSuccess);
  ASSERT_EQ(Web(webStudent, "/Pad/HandupStu", "s1", ""), kNullSuccess);
  ASSERT_EQ(tablet.Post("/Pad/HandupStu", "s2", ""), kNullSuccess);
  // The tablets' rule of whom a hand-up reaches is unchanged: the teacher, not the PC.
  EXPECT_EQ(Queued("t1", "handup_stu"), 3);
  EXPECT_EQ(Queued("PC01", "handup_stu"), 0);

  for (Client* staff : {&teacher, &pc}) {
    const std::string answer = Web(*staff, "/Class/RaisedHands", staff == &pc ? "PC01" : "t1", "");
    ParsedJson j = ParseJson(answer);
    ASSERT_TRUE(j.Ok) << answer;
    EXPECT_EQ(JsonMember(answer, "resultTotal"), "2") << answer;
    EXPECT_NE(answer.find(R"({"FUserId":"s1","FUserName":)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"({"FUserId":"s2",)"), std::string::npos) << answer;
    EXPECT_LT(answer.find("\"s1\""), answer.find("\"s2\"")) << "in the order they went up";
  }
  EXPECT_EQ(Web(webStudent, "/Class/RaisedHands", "s1", ""), kNoAuthority);
  EXPECT_EQ(Web(webStudent, "/Class/HandDown", "s1", "userid=s1"), kNoAuthority);
}

TEST_F(RaisedHands, LoweringTellsOnlyAPageAndIsDoneOnce) {
  ASSERT_EQ(Web(webStudent, "/Pad/HandupStu", "s1", ""), kNullSuccess);
  ASSERT_EQ(tablet.Post("/Pad/HandupStu", "s2", ""), kNullSuccess);

  EXPECT_EQ(Web(teacher, "/Class/HandDown", "t1", "userid=S1"), kNullSuccess);  // ids in any letter case
  EXPECT_EQ(Web(pc, "/Class/HandDown", "PC01", "userid=s1"), kNullSuccess);     // a second console: no second notice
  EXPECT_EQ(Web(teacher, "/Class/HandDown", "t1", "userid=s2"), kNullSuccess);
  EXPECT_EQ(Queued("s1", "handdown_stu"), 1);
  EXPECT_EQ(Queued("s2", "handdown_stu"), 0) << "a tablet would be stuck on it";
  EXPECT_EQ(Web(teacher, "/Class/RaisedHands", "t1", ""),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})");
  EXPECT_EQ(Web(teacher, "/Class/HandDown", "t1", "userid="), kInvalidParameter);

  // The page hears it on its next polls.
  const std::string poll = Web(webStudent, "/Pad/GetOrderList", "s1", "");
  EXPECT_EQ(JsonMember(poll, "resultTotal"), "1") << poll;
  EXPECT_NE(poll.find(R"("FFromUser":"t1","FTargetUser":"s1","FOrderType":"handdown_stu","FOrderContent":"")"),
            std::string::npos)
      << poll;
}

TEST_F(RaisedHands, TheLoweringKindIsNoStudentsToSendAndNoTabletsToGet) {
  const std::string qa = R"(qa=[{"userid":"s2","msg":"","type":"handdown_stu"}])";
  EXPECT_EQ(Web(webStudent, "/Pad/QA", "s1", qa), kNoAuthority);
  EXPECT_EQ(tablet.Post("/Pad/QA", "s2", R"(qa=[{"userid":"s1","msg":"","type":" HandDown_Stu"}])"), kNoAuthority);
  // Staff may send it, but it reaches only an account signed in from a browser.
  EXPECT_EQ(Web(teacher, "/Pad/QA", "t1", qa), kNullSuccess);
  EXPECT_EQ(Web(teacher, "/Pad/QA", "t1", R"(qa=[{"userid":"s1","msg":"","type":"handdown_stu"}])"), kNullSuccess);
  EXPECT_EQ(Queued("s2", "handdown_stu"), 0);
  EXPECT_EQ(Queued("s1", "handdown_stu"), 1);
}

}  // namespace
