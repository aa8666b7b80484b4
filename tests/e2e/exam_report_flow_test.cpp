// One exam from start to end as the teacher follows it: what the start and the
// submissions write is what the records, results and statistics show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/exam_report_support.h"

using namespace e2e;

namespace {

// The paper id and answer row ids of the student's paper, in paper order.
struct Sheet {
  std::string Paper;
  std::vector<std::string> Rows;
};

Sheet Fetch(Client& c, const std::string& student, const std::string& dbPath) {
  Sheet s;
  s.Paper = QueryRows(dbPath, "SELECT FID FROM Exam_StudentPaper WHERE FStudentID='" + student + "'").at(0).at(0);
  ParsedJson j = ParseJson(c.Post("/Exam/GetStudentPaper", student, "paperid=" + s.Paper));
  for (const Json::Value& q : j.Root["resultData"]["QuestionData"]) s.Rows.push_back(q["FQuestionID"].asString());
  return s;
}

std::string Answers(const Sheet& s, const std::vector<std::string>& answers) {
  std::string body = "resultdata={\"FID\":\"" + s.Paper + "\",\"resultdata\":[";
  for (size_t i = 0; i < answers.size(); ++i)
    body += std::string(i ? "," : "") + "{\"FQuestionID\":\"" + s.Rows.at(i) + "\",\"FAnswer\":\"" + answers[i] + "\"}";
  return body + "]}";
}

std::vector<std::string> RecordIds(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& r : list) out.push_back(r["FID"].asString());
  return out;
}

}  // namespace

TEST_F(ExamReport, AStartedExamMovesFromRunningToFinishedAsPapersComeIn) {
  Client s1(server.Port()), s2(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s2.Login("s2"), "resultCode"), "1");
  // read-1: scores 2, 3, 5; answers B, A, C.
  ASSERT_EQ(Post("/Exam/StartDoTest", "paperid=read-1&name=Monday"), kNullSuccess);
  std::string record = QueryRows(server.DbPath(), "SELECT FID FROM Exam_Record").at(0).at(0);
  // A running exam is one that started before now; look a minute later.
  Sql("UPDATE Exam_Record SET FStartTime = datetime(FStartTime, '-1 minute')");
  Sheet a = Fetch(s1, "s1", server.DbPath()), b = Fetch(s2, "s2", server.DbPath());
  ASSERT_EQ(a.Rows.size(), 3u);
  ASSERT_EQ(b.Rows.size(), 3u);

  using V = std::vector<std::string>;
  EXPECT_EQ(RecordIds(Data("/Exam/GetExamRecord", "kind=1")), (V{record}));
  EXPECT_EQ(RecordIds(Data("/Exam/GetExamRecord", "kind=2")), (V{}));

  ASSERT_EQ(s1.Post("/Exam/PostAnswer", "s1", Answers(a, {"B", "B", ""})), kNullSuccess);  // 2 of 10
  EXPECT_EQ(RecordIds(Data("/Exam/GetExamRecord", "kind=1")), (V{record}));
  ASSERT_EQ(s2.Post("/Exam/PostAnswer", "s2", Answers(b, {"B", "A", "C"})), kNullSuccess);  // 10 of 10
  EXPECT_EQ(RecordIds(Data("/Exam/GetExamRecord", "kind=1")), (V{}));
  EXPECT_EQ(RecordIds(Data("/Exam/GetExamRecord", "kind=2")), (V{record}));

  Json::Value docs = Data("/Exam/GetExamPaperResult", "recordid=" + record);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["FStudentID"].asString(), "s1");
  EXPECT_EQ(docs[0]["FStudentScore"].asInt(), 2);
  EXPECT_TRUE(docs[0]["FIsPost"].asBool());
  EXPECT_NE(docs[0]["FPostTimeExt"].asString(), "1899-12-30 00:00:00");
  EXPECT_EQ(docs[0]["QuestionData"][1]["FQuestionID"].asString(), a.Rows[1]);
  EXPECT_EQ(docs[0]["QuestionData"][1]["FAnswer"].asString(), "A");
  EXPECT_EQ(docs[0]["QuestionData"][1]["FStudentAnswer"].asString(), "B");
  EXPECT_EQ(docs[1]["FStudentScore"].asInt(), 10);

  EXPECT_EQ(Post("/Exam/StatisticsExamRecord", "recordid=" + record),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,)"
            R"("resultData":{"FCount1":1,"FCount2":1,"FCount3":0,"FCount4":0}})");
  EXPECT_EQ(Post("/Exam/StatisticsExamQuestion", "recordid=" + record + "&qids=read-1-q1,read-1-q3"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":[)"
            R"({"FCount1":2,"FCount2":2,"FCount3":0,"FAccuracy":1},)"
            R"({"FCount1":2,"FCount2":1,"FCount3":1,"FAccuracy":0}]})");
  EXPECT_EQ(Post("/Exam/StatisticsExamStudent", "recordid=" + record + "&sids=s1,s2"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":[)"
            R"({"FCount1":3,"FCount2":1,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":3,"FCount2":3,"FCount3":0,"FAccuracy":1}]})");

  EXPECT_EQ(Post("/Pad/EndExamByRecordId", "recordid=" + record), kNullSuccess);
  EXPECT_EQ(Rows("Exam_Record") + Rows("Exam_StudentPaper") + Rows("Exam_StudentAnswer"), 0);
  EXPECT_EQ(Post("/Exam/GetExamPaperResult", "recordid=" + record),
            Failure("operation failure,unable to find the exam paper"));
}
