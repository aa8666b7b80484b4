// Whole-server tests of the paper catalogue, exam records, results and
// statistics, on the demo question bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/exam_report_support.h"

using namespace e2e;

namespace {
std::vector<std::string> Ids(const Json::Value& list, const char* key = "FID") {
  std::vector<std::string> out;
  for (const Json::Value& v : list) out.push_back(v[key].asString());
  return out;
}
using V = std::vector<std::string>;
}  // namespace

TEST_F(ExamReport, PaperListIsOneArrayWithTotalOne) {
  Sql(R"(UPDATE Exam_Papers SET FName = 'Reading "1"' WHERE FID = 'read-1')");
  std::string answer = Post("/Exam/GetTeacherPaper", "");
  ParsedJson j = ParseJson(answer);
  ASSERT_TRUE(j.Ok) << answer;
  EXPECT_EQ(j.Root["resultTotal"].asInt(), 1);
  ASSERT_EQ(j.Root["resultData"].size(), 2u);
  EXPECT_EQ(Ids(j.Root["resultData"]), (V{"arith-1", "read-1"}));
  EXPECT_EQ(j.Root["resultData"][1]["FName"].asString(), "Reading \"1\"");
  EXPECT_NE(answer.find(R"({"FID":"arith-1","FName":"Arithmetic 1","FTime":45,"FCreateDate":")"), std::string::npos);

  Sql("DELETE FROM Exam_Papers");
  EXPECT_EQ(Post("/Exam/GetTeacherPaper", ""),
            R"({"resultCode":"1","resultMsg":"no paper found","resultTotal":0,"resultData":null})");
}

TEST_F(ExamReport, PaperDetailSumsScoresAndAnswersForMissingPapers) {
  EXPECT_EQ(Post("/Exam/GetPaperDetail", "paperid="),
            R"({"resultCode":"2","resultMsg":"no paper found","resultTotal":0,"resultData":null})");
  EXPECT_EQ(Post("/Exam/GetPaperDetail", "paperid=nope"),
            R"({"resultCode":"1","resultMsg":"no paper found","resultTotal":0,"resultData":null})");

  ParsedJson j = ParseJson(Post("/Exam/GetPaperDetail", "paperid=read-1"));
  const Json::Value& d = j.Root["resultData"];
  EXPECT_EQ(d["FTotalScore"].asInt(), 10);  // 2 + 3 + 5
  EXPECT_EQ(d["FPaperName"].asString(), "Reading 1");
  ASSERT_EQ(d["QuestionData"].size(), 3u);
  EXPECT_EQ(d["QuestionData"][0]["FAnswer"].asString(), "B");
  EXPECT_EQ(d["QuestionData"][0]["FQsID"], d["QuestionData"][0]["FQuestionID"]);
  EXPECT_FALSE(d.isMember("FStudentID"));

  // arith-1's second question has option C empty: its tags skip C.
  ParsedJson a = ParseJson(Post("/Exam/GetPaperDetail", "paperid=arith-1"));
  V tags;
  for (const Json::Value& o : a.Root["resultData"]["QuestionData"][1]["OptionsData"]) tags.push_back(o["FTag"].asString());
  EXPECT_EQ(tags, (V{"A", "B", "D"}));
}

TEST_F(ExamReport, RecordKindsFollowSubmissionAndKeepToTheTeacher) {
  const std::string before = "datetime('now','localtime','-5 minutes')";
  const std::string after = "datetime('now','localtime','+40 minutes')";
  AddRecord("mine", "t1", before, after, 2, 1);
  AddRecord("theirs-done", "t2", before, after, 2, 2);
  AddRecord("theirs-old", "t2", "'2017-05-01 10:00:00'", "'2017-05-01 10:45:00'", 2, 1);
  AddRecord("theirs-running", "t2", before, after, 2, 0);

  EXPECT_EQ(Ids(Data("/Exam/GetExamRecord", "kind=1")), (V{"mine"}));
  EXPECT_EQ(Ids(Data("/Exam/GetExamRecord", "kind=2")), (V{}));
  // The last paper comes in.
  Sql("UPDATE Exam_Record SET FPostCount = 2 WHERE FID = 'mine'");
  EXPECT_EQ(Ids(Data("/Exam/GetExamRecord", "kind=1")), (V{}));
  EXPECT_EQ(Ids(Data("/Exam/GetExamRecord", "kind=2")), (V{"mine"}));
  EXPECT_EQ(Ids(Data("/Exam/GetExamRecord", "kind=")), (V{"mine"}));

  std::string answer = Post("/Exam/GetExamRecord", "kind=2");
  EXPECT_EQ(JsonMember(answer, "resultTotal"), "1");
  EXPECT_NE(answer.find(R"(,"FName":"Quiz","FUserID":"t1","FManCount":2,"FPostCount":2})"), std::string::npos)
      << answer;
}

TEST_F(ExamReport, ResultsAndUsersComeInStudentOrder) {
  AddRecord("rec", "t1", "'2017-05-02 10:00:00'", "'2017-05-02 10:45:00'", 2, 1);
  AddPaper("sp-b", "rec", "s2", 4, 2, true);
  AddPaper("sp-a", "rec", "s1", 4, 0, false);
  for (const char* paper : {"sp-a", "sp-b"}) {
    std::string p = paper;
    bool done = p == "sp-b";
    AddAnswer(p + "-2", p, "rec", "arith-1-q2", 2, "A", done ? "C" : "", 0);
    AddAnswer(p + "-1", p, "rec", "arith-1-q1", 2, "B", done ? "B" : "", done ? 2 : 0);
  }

  std::string answer = Post("/Exam/GetExamPaperResult", "recordid=rec");
  ParsedJson j = ParseJson(answer);
  EXPECT_EQ(j.Root["resultTotal"].asInt(), 0);
  const Json::Value& docs = j.Root["resultData"];
  EXPECT_EQ(Ids(docs, "FStudentID"), (V{"s1", "s2"}));
  EXPECT_EQ(docs[0]["FPostTimeExt"].asString(), "1899-12-30 00:00:00");
  EXPECT_FALSE(docs[0]["FIsPost"].asBool());
  EXPECT_EQ(docs[1]["FPostTimeExt"].asString(), "2017-05-02 10:30:05");
  EXPECT_TRUE(docs[1]["FIsPost"].asBool());
  EXPECT_EQ(docs[1]["FStartTimeExt"].asString(), "2017-05-02 10:00:00");
  // Questions in the paper's order, each with both answers.
  EXPECT_EQ(Ids(docs[1]["QuestionData"], "FQuestionID"), (V{"sp-b-1", "sp-b-2"}));
  EXPECT_EQ(docs[1]["QuestionData"][1]["FAnswer"].asString(), "A");
  EXPECT_EQ(docs[1]["QuestionData"][1]["FStudentAnswer"].asString(), "C");

  ParsedJson users = ParseJson(Post("/Exam/GetExamUserByRecordId", "recordid=rec"));
  EXPECT_EQ(users.Root["resultTotal"].asInt(), 2);
  EXPECT_EQ(Ids(users.Root["resultData"], "FStudentID"), (V{"s1", "s2"}));
  EXPECT_EQ(users.Root["resultData"][0]["FPostTime"].asString(), "1899/12/30 00:00:00");
  EXPECT_EQ(users.Root["resultData"][0]["FStartTimeExt"].asString(), "2017/05/02 10:00:00");
  EXPECT_FALSE(users.Root["resultData"][0].isMember("QuestionData"));
}

// A paper without an id gets the answer rows whose paper id is "", never
// those without any paper id, as the student's own view of it does.
TEST_F(ExamReport, APaperWithoutAnIdGetsTheAnswersOfTheEmptyIdOnly) {
  AddRecord("rec", "t1", "'2017-05-02 10:00:00'", "'2017-05-02 10:45:00'", 1, 0);
  AddPaper("", "rec", "s1", 4, 0, false);
  AddAnswer("empty-1", "", "rec", "arith-1-q1", 2, "B", "B", 2);
  AddAnswer("orphan-1", "", "rec", "arith-1-q2", 2, "A", "C", 0);
  Sql("UPDATE Exam_StudentAnswer SET FStudentPaperID = NULL WHERE FID = 'orphan-1'");

  ParsedJson j = ParseJson(Post("/Exam/GetExamPaperResult", "recordid=rec"));
  ASSERT_EQ(j.Root["resultData"].size(), 1u);
  EXPECT_EQ(Ids(j.Root["resultData"][0]["QuestionData"], "FQuestionID"), (V{"empty-1"}));
}

TEST_F(ExamReport, ScoreBandsOfARecord) {
  const int scores[][2] = {{10, 5}, {5, 3}, {100, 89}, {10, 9}, {10, 10}};  // 0.5, 0.6, 0.89, 0.9, 1
  int n = 0;
  for (const auto& s : scores) {
    std::string k = std::to_string(++n);
    AddPaper("sp" + k, "rec", "s" + k, s[0], s[1], true);
  }
  EXPECT_EQ(Post("/Exam/StatisticsExamRecord", "recordid=rec"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":5,)"
            R"("resultData":{"FCount1":1,"FCount2":1,"FCount3":1,"FCount4":2}})");
}

TEST_F(ExamReport, QuestionAndStudentCounts) {
  AddPaper("sp1", "rec", "s1", 4, 2, true);
  AddPaper("sp2", "rec", "s2", 4, 0, true);
  AddPaper("sp3", "rec", "s3", 4, 0, true);
  AddAnswer("a1", "sp1", "rec", "q1", 2, "B", "B", 2);  // right
  AddAnswer("a2", "sp2", "rec", "q1", 2, "B", "C", 0);  // wrong
  AddAnswer("a3", "sp3", "rec", "q1", 2, "B", "", 0);   // blank
  AddAnswer("a4", "sp1", "rec", "q2", 2, "A", "A", 2);

  EXPECT_EQ(Post("/Exam/StatisticsExamQuestion", "recordid=rec&qids=q1,q2,q9"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":3,"resultData":[)"
            R"({"FCount1":3,"FCount2":1,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":1,"FCount3":0,"FAccuracy":1},)"
            R"({"FCount1":0,"FCount2":0,"FCount3":0,"FAccuracy":0}]})");
  EXPECT_EQ(Post("/Exam/StatisticsExamStudent", "recordid=rec&sids=s1,s3"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":[)"
            R"({"FCount1":2,"FCount2":2,"FCount3":0,"FAccuracy":1},)"
            R"({"FCount1":1,"FCount2":0,"FCount3":1,"FAccuracy":0}]})");
  EXPECT_EQ(Post("/Exam/StatisticsExamStudent", "recordid=rec&sids="),
            Failure("operation failure,unable to find the question"));
}
