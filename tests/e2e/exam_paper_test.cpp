// A running exam over real sockets: tablets fetch their papers and submit them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// t1 starts "read-1" (scores 2, 3, 5; answers B, A, C) for s1 and s2.
class ExamPaperE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>();
    teacher = std::make_unique<Client>(server->Port());
    s1 = std::make_unique<Client>(server->Port());
    s2 = std::make_unique<Client>(server->Port());
    ASSERT_EQ(JsonMember(teacher->Login("t1"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(s1->Login("s1"), "resultCode"), "1");
    ASSERT_EQ(JsonMember(s2->Login("s2"), "resultCode"), "1");
  }
  void Start() {
    ASSERT_EQ(teacher->Post("/Exam/StartDoTest", "t1", "paperid=read-1&name=x"), kNullSuccess);
    paper1 = PaperOf("s1");
    paper2 = PaperOf("s2");
  }
  std::string PaperOf(const std::string& student) {
    return QueryRows(server->DbPath(), "SELECT FID FROM Exam_StudentPaper WHERE FStudentID='" + student + "'")[0][0];
  }
  std::string Sql(const std::string& sql) { return QueryRows(server->DbPath(), sql).at(0).at(0); }

  // The answer row ids of a fetched paper, in the order sent.
  std::vector<std::string> RowIds(Client& who, const std::string& id, const std::string& user) {
    std::string body = who.Post("/Exam/GetStudentPaper", user, "paperid=" + id);
    ParsedJson j = ParseJson(body);
    std::vector<std::string> out;
    if (!j.Ok) return out;
    for (const Json::Value& q : j.Root["resultData"]["QuestionData"]) out.push_back(q["FQuestionID"].asString());
    return out;
  }
  static std::string Sheet(const std::string& paper, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string s = "resultdata={\"FID\":\"" + paper + "\",\"resultdata\":[";
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i) s += ",";
      s += "{\"FQuestionID\":\"" + pairs[i].first + "\",\"FAnswer\":\"" + pairs[i].second + "\"}";
    }
    return s + "]}";
  }

  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Client> teacher, s1, s2;
  std::string paper1, paper2;
};

}  // namespace

TEST_F(ExamPaperE2E, StudentGetsTheQuestionsInOrderWithoutAnswers) {
  // Positions reversed, and the last question's option B removed.
  Exec(server->DbPath(), "UPDATE Exam_Questions SET FOrderBy = 10 - FOrderBy WHERE FPaperID='read-1'");
  Exec(server->DbPath(), "UPDATE Exam_Questions SET FOptionB=NULL, FSubject='Which is an \"animal\"?' "
                         "WHERE FID='read-1-q3'");
  Start();
  std::string body = s1->Post("/Exam/GetStudentPaper", "s1", "paperid=" + paper1);
  ParsedJson j = ParseJson(body);
  ASSERT_TRUE(j.Ok) << j.Error << ": " << body;
  EXPECT_EQ(body.rfind(R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":{"FID":")" + paper1 +
                           R"(","FPaperID":"read-1","FPaperName":"Reading 1","FStudentID":"s1",)",
                       0),
            0u)
      << body;
  const Json::Value& d = j.Root["resultData"];
  EXPECT_EQ(d["FPostTimeExt"].asString(), "");
  EXPECT_EQ(d["FTime"].asInt(), 30);
  EXPECT_EQ(d["FTotalScore"].asInt(), 10);
  EXPECT_FALSE(d["FIsPost"].asBool());
  const Json::Value& qs = d["QuestionData"];
  ASSERT_EQ(qs.size(), 3u);
  EXPECT_EQ(qs[0]["FQsID"].asString(), "read-1-q3");
  EXPECT_EQ(qs[1]["FQsID"].asString(), "read-1-q2");
  EXPECT_EQ(qs[2]["FQsID"].asString(), "read-1-q1");
  EXPECT_EQ(qs[0]["FSubject"].asString(), "Which is an \"animal\"?");
  std::vector<std::string> tags;
  for (const Json::Value& o : qs[0]["OptionsData"]) tags.push_back(o["FTag"].asString());
  EXPECT_EQ(tags, (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(qs[0]["OptionsData"][1]["FOption"].asString(), "horse");
  for (const Json::Value& q : qs) {
    EXPECT_EQ(q["FAnswer"].asString(), "");
    EXPECT_EQ(q["FStudentAnswer"].asString(), "");
    EXPECT_EQ(q["FQuestionID"].asString().size(), 36u);
  }
  // Staff may look at any paper.
  EXPECT_EQ(JsonMember(teacher->Post("/Exam/GetStudentPaper", "t1", "paperid=" + paper2), "resultCode"), "1");
}

TEST_F(ExamPaperE2E, FetchAfterTheEndIsRefused) {
  Start();
  Exec(server->DbPath(), "UPDATE Exam_StudentPaper SET FEndTime='2001-01-01 00:00:00' WHERE FID='" + paper1 + "'");
  EXPECT_EQ(s1->Post("/Exam/GetStudentPaper", "s1", "paperid=" + paper1), Failure("The exam finished"));
}

TEST_F(ExamPaperE2E, SubmissionIsScoredOnce) {
  Start();
  std::vector<std::string> rows = RowIds(*s1, paper1, "s1");
  ASSERT_EQ(rows.size(), 3u);
  // Right (2), wrong (3), right (5).
  EXPECT_EQ(s1->Post("/Exam/PostAnswer", "s1", Sheet(paper1, {{rows[0], "B"}, {rows[1], "B"}, {rows[2], "C"}})),
            kNullSuccess);
  EXPECT_EQ(Sql("SELECT FStudentScore || ',' || FIsPost FROM Exam_StudentPaper WHERE FID='" + paper1 + "'"), "7,1");
  EXPECT_EQ(Sql("SELECT FPostCount FROM Exam_Record"), "1");
  EXPECT_NE(Sql("SELECT FPostTime FROM Exam_StudentPaper WHERE FID='" + paper1 + "'"), "1899-12-30 00:00:00");
  EXPECT_EQ(Sql("SELECT group_concat(FStudentAnswer || ':' || FStudentScore, ' ') FROM "
                "(SELECT * FROM Exam_StudentAnswer WHERE FStudentPaperID='" + paper1 + "' ORDER BY FQuestionID)"),
            "B:2 B:0 C:5");

  EXPECT_EQ(s1->Post("/Exam/PostAnswer", "s1", Sheet(paper1, {{rows[1], "A"}})),
            Failure("operation failure,please do not submit again"));
  EXPECT_EQ(Sql("SELECT FStudentScore FROM Exam_StudentPaper WHERE FID='" + paper1 + "'"), "7");
  EXPECT_EQ(Sql("SELECT FPostCount FROM Exam_Record"), "1");
}

TEST_F(ExamPaperE2E, AnswersAreComparedExactly) {
  Exec(server->DbPath(), "UPDATE Exam_Questions SET FAnswer='AB' WHERE FID='read-1-q1'");
  Exec(server->DbPath(), "UPDATE Exam_Questions SET FAnswer='x=2' WHERE FID='read-1-q2'");
  Start();
  std::vector<std::string> rows = RowIds(*s2, paper2, "s2");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(s2->Post("/Exam/PostAnswer", "s2", Sheet(paper2, {{rows[0], "ab"}, {rows[1], "x=2"}, {rows[2], "C "}})),
            kNullSuccess);
  EXPECT_EQ(Sql("SELECT FStudentScore FROM Exam_StudentPaper WHERE FID='" + paper2 + "'"), "3");
}

TEST_F(ExamPaperE2E, StudentsReachOnlyTheirOwnPapers) {
  Start();
  const std::string notFound = Failure("operation failure,unable to find the exam paper");
  EXPECT_EQ(s1->Post("/Exam/GetStudentPaper", "s1", "paperid=" + paper2), notFound);
  std::vector<std::string> rows = RowIds(*s2, paper2, "s2");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(s1->Post("/Exam/PostAnswer", "s1", Sheet(paper2, {{rows[0], "B"}})), notFound);
  EXPECT_EQ(Sql("SELECT count(*) FROM Exam_StudentPaper WHERE FIsPost<>0"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM Exam_StudentAnswer WHERE FStudentAnswer<>''"), "0");
  // Non-string members are refused as a whole.
  EXPECT_EQ(s2->Post("/Exam/PostAnswer", "s2", "resultdata={\"FID\":\"" + paper2 + "\",\"resultdata\":5}"),
            Failure("operation failure,invalid parameter"));
  EXPECT_EQ(Sql("SELECT count(*) FROM Exam_StudentPaper WHERE FIsPost<>0"), "0");
}
