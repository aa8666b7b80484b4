#include <gtest/gtest.h>

#include "exam_report_fixture.h"
#include "routes/exam/report_routes.h"
#include "routes/exam/report_statistics.h"
#include "web/results_csv.h"

using namespace mervane;

class ReportStatistics : public ReportFixture {};

TEST_F(ReportStatistics, BandsUseFractionalRatiosAndLeaveOddPapersOut) {
  struct Paper {
    int total, score;
  };
  // 0.5 | 0.6 0.89 | 0.9 | 1 | 0 of 10 (unsubmitted) | above 1 | total 0
  const Paper papers[] = {{10, 5}, {5, 3}, {100, 89}, {10, 9}, {7, 7}, {10, 0}, {5, 6}, {0, 0}};
  int n = 0;
  for (const Paper& p : papers) {
    std::string k = std::to_string(++n);
    AddPaper("sp" + k, "rec", "s" + k, p.total, p.score);
  }
  AddPaper("other", "rec2", "s1", 10, 10);

  EXPECT_EQ(Call(HandleStatisticsExamRecord, "recordid=rec"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":6,)"
            R"("resultData":{"FCount1":2,"FCount2":1,"FCount3":1,"FCount4":2}})");
}

TEST_F(ReportStatistics, NullScoresAreInNoBand) {
  Exec("INSERT INTO Exam_StudentPaper (FID, FRecordID, FTotalScore) VALUES ('a', 'rec', 10)");
  Exec("INSERT INTO Exam_StudentPaper (FID, FRecordID, FStudentScore) VALUES ('b', 'rec', 3)");
  ScoreBands b = CountScoreBands(server->Db, u"rec");
  EXPECT_EQ(b.Below60 + b.Full + b.From90 + b.From60, 0);
}

TEST_F(ReportStatistics, RecordWithoutPapersAndEmptyIds) {
  EXPECT_EQ(Call(HandleStatisticsExamRecord, "recordid=none"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,)"
            R"("resultData":{"FCount1":0,"FCount2":0,"FCount3":0,"FCount4":0}})");
  for (Handler h : {HandleStatisticsExamRecord, HandleStatisticsExamQuestion, HandleStatisticsExamStudent}) {
    EXPECT_EQ(Call(h, "recordid="), kNullSuccess);
    EXPECT_EQ(Call(h, ""), kNullSuccess);
  }
  for (Handler h : {HandleStatisticsExamQuestion, HandleStatisticsExamStudent}) {
    for (const char* body : {"recordid=rec", "recordid=rec&qids=", "recordid=rec&qids=,,"})
      EXPECT_EQ(Call(h, body), Failure("operation failure,unable to find the question")) << body;
  }
}

TEST_F(ReportStatistics, QuestionCountsCorrectAnswersAndBlanks) {
  // q1: right, wrong, blank. q2: two right, one NULL answer (blank). q3: score
  // 0 with a blank answer: blank only, however it scored. q1 of another
  // record is not counted.
  AddAnswer("a1", "sp1", "rec", "q1", 2, "B", "B", 2);
  AddAnswer("a2", "sp2", "rec", "q1", 2, "B", "C", 0);
  AddAnswer("a3", "sp3", "rec", "q1", 2, "B", "", 0);
  AddAnswer("a4", "sp1", "rec", "q2", 3, "A", "A", 3);
  AddAnswer("a5", "sp2", "rec", "q2", 3, "A", "A", 3);
  AddAnswer("a6", "sp1", "rec", "q3", 0, "A", "", 0);
  AddAnswer("a7", "sp9", "rec2", "q1", 2, "B", "B", 2);
  Exec("INSERT INTO Exam_StudentAnswer (FID, FRecordID, FQuestionID, FScore, FStudentScore) "
       "VALUES ('a8', 'rec', 'q2', 3, 3)");  // NULL answer: blank, whatever its score

  EXPECT_EQ(Call(HandleStatisticsExamQuestion, "recordid=rec&qids=q1,q2,,q3,nope"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":4,"resultData":[)"
            R"({"FCount1":3,"FCount2":1,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":3,"FCount2":2,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":0,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":0,"FCount2":0,"FCount3":0,"FAccuracy":0}]})");
}

// Correct, wrong and blank follow one rule in both routes and the CSV: blank
// is no answer; correct is a non-empty answer equal to the key exactly,
// whatever the points; wrong is the rest.
TEST_F(ReportStatistics, OneCountingRuleForQuestionsStudentsAndTheCsv) {
  AddPaper("sp1", "rec", "s1", 4, 2);
  AddPaper("sp2", "rec", "s2", 4, 0);
  struct Row {
    const char *id, *paper, *question;
    int score;
    const char *key, *answer;  // answer null: a NULL column
    int studentScore;
  } rows[] = {
      {"a1", "sp1", "q1", 2, "Photosynthese", "photosynthese", 0},  // letter case differs: wrong
      {"a2", "sp1", "q2", 0, "", "", 0},                            // empty key, no answer: blank only
      {"a3", "sp1", "q3", 2, "AB", "AB", 2},                        // several letters: right
      {"a4", "sp1", "q4", 0, "C", "C", 0},                          // right with no points
      {"a5", "sp2", "q3", 2, "AB", "BA", 0},                        // the letters' order counts
      {"a6", "sp2", "q5", 0, "", "x", 0},                           // an answer to an empty key: wrong
      {"a7", "sp2", "q6", 2, "B", nullptr, 0},                      // NULL: blank
  };
  for (const Row& r : rows) {
    AddAnswer(r.id, r.paper, "rec", r.question, r.score, r.key, r.answer ? r.answer : "", r.studentScore);
    if (!r.answer) Exec(std::string("UPDATE Exam_StudentAnswer SET FStudentAnswer=NULL WHERE FID='") + r.id + "'");
  }

  EXPECT_EQ(Call(HandleStatisticsExamQuestion, "recordid=rec&qids=q1,q2,q3,q4,q5,q6"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":6,"resultData":[)"
            R"({"FCount1":1,"FCount2":0,"FCount3":0,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":0,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":2,"FCount2":1,"FCount3":0,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":1,"FCount3":0,"FAccuracy":1},)"
            R"({"FCount1":1,"FCount2":0,"FCount3":0,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":0,"FCount3":1,"FAccuracy":0}]})");
  EXPECT_EQ(Call(HandleStatisticsExamStudent, "recordid=rec&sids=s1,s2"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":[)"
            R"({"FCount1":4,"FCount2":2,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":3,"FCount2":0,"FCount3":1,"FAccuracy":0}]})");
  // Student, name, score, total, submitted, at, correct, wrong, blank, then the answers given.
  const std::string csv = Call(HandleResultsCsv, "recordid=rec");
  EXPECT_NE(csv.find("\r\ns1,,2,4,no,,2,1,1,photosynthese,,AB,C\r\ns2,,0,4,no,,0,2,1,,,BA,\r\n"), std::string::npos)
      << csv;
}

TEST_F(ReportStatistics, QuestionRouteDecodesTheRecordIdButNotTheList) {
  AddAnswer("a1", "sp1", "rec 1", "q 1", 2, "B", "B", 2);
  AddAnswer("a2", "sp1", "rec 1", "q%201", 2, "B", "B", 2);
  AddAnswer("a3", "sp1", "rec 1", "q%201", 2, "B", "", 0);
  std::string answer = Call(HandleStatisticsExamQuestion, "recordid=rec%201&qids=q%201", true);
  EXPECT_NE(answer.find(R"({"FCount1":2,"FCount2":1,"FCount3":1,"FAccuracy":0})"), std::string::npos) << answer;
}

TEST_F(ReportStatistics, StudentCountsComeFromTheStudentsOwnPaper) {
  AddPaper("sp1", "rec", "s1", 10, 5);
  AddPaper("sp2", "rec", "s2", 10, 10);
  AddPaper("sp1b", "rec2", "s1", 10, 0);  // s1 in another exam
  AddAnswer("a1", "sp1", "rec", "q1", 2, "B", "B", 2);
  AddAnswer("a2", "sp1", "rec", "q2", 2, "A", "C", 0);
  AddAnswer("a3", "sp1", "rec", "q3", 2, "C", "", 0);
  AddAnswer("a4", "sp2", "rec", "q1", 2, "B", "B", 2);
  AddAnswer("a5", "sp1b", "rec2", "q1", 2, "B", "B", 2);
  // An answer row that belongs to no paper is nobody's.
  Exec("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FRecordID, FAnswer, FStudentAnswer) "
       "VALUES ('orphan', '', 'rec', 'A', 'A')");

  EXPECT_EQ(Call(HandleStatisticsExamStudent, "recordid=rec&sids=s1,s2,s3"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":3,"resultData":[)"
            R"({"FCount1":3,"FCount2":1,"FCount3":1,"FAccuracy":0},)"
            R"({"FCount1":1,"FCount2":1,"FCount3":0,"FAccuracy":1},)"
            R"({"FCount1":0,"FCount2":0,"FCount3":0,"FAccuracy":0}]})");
}

TEST_F(ReportStatistics, StudentRouteDecodesNothing) {
  AddPaper("sp1", "rec%201", "s%201", 10, 5);
  AddAnswer("a1", "sp1", "rec%201", "q1", 2, "B", "B", 2);
  std::string answer = Call(HandleStatisticsExamStudent, "recordid=rec%201&sids=s%201", true);
  EXPECT_NE(answer.find(R"([{"FCount1":1,"FCount2":1,"FCount3":0,"FAccuracy":1}])"), std::string::npos) << answer;
}
