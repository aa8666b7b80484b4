#include <gtest/gtest.h>

#include "exam_report_fixture.h"
#include "routes/exam/report_routes.h"

using namespace mervane;

class ReportCatalogue : public ReportFixture {};

TEST_F(ReportCatalogue, EmptyBankHasNoPaper) {
  EXPECT_EQ(Call(HandleGetTeacherPaper, ""),
            R"({"resultCode":"1","resultMsg":"no paper found","resultTotal":0,"resultData":null})");
}

TEST_F(ReportCatalogue, PaperListInTableOrderWithSlashDates) {
  Exec(R"(INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) VALUES
          ('p2', 'Say "hi"', 'te"st', 45, '2017-05-02 09:08:07'),
          ('p1', 'Plain', 'test', 30, NULL),
          ('p3', 'Broken', NULL, NULL, 'yesterday'))");
  EXPECT_EQ(Call(HandleGetTeacherPaper, "whatever"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":[)"
            R"({"FID":"p2","FName":"Say \"hi\"","FTime":45,"FCreateDate":"2017/05/02 09:08:07","FType":"te\"st"},)"
            R"({"FID":"p1","FName":"Plain","FTime":30,"FCreateDate":"1000/01/01 00:00:00","FType":"test"},)"
            R"({"FID":"p3","FName":"Broken","FTime":0,"FCreateDate":"Invalid DateTime","FType":""}]})");
}

TEST_F(ReportCatalogue, DetailWithoutIdOrUnknownId) {
  const std::string noPaper = R"(","resultMsg":"no paper found","resultTotal":0,"resultData":null})";
  EXPECT_EQ(Call(HandleGetPaperDetail, "paperid="), R"({"resultCode":"2)" + noPaper);
  EXPECT_EQ(Call(HandleGetPaperDetail, ""), R"({"resultCode":"2)" + noPaper);
  EXPECT_EQ(Call(HandleGetPaperDetail, "paperid=nope"), R"({"resultCode":"1)" + noPaper);
}

TEST_F(ReportCatalogue, DetailCarriesQuestionsWithCorrectAnswers) {
  Exec("INSERT INTO Exam_Papers (FID, FName, FType, FTime) VALUES ('P 1', 'Quiz \"A\"', 'test', 20)");
  // Stored order, not FOrderBy; a question of another paper stays out.
  Exec(R"(INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FScore,
          FAnswer, FType, FOrderBy) VALUES
          ('q2', 'P 1', 'Two "x"', 'a', 'b', NULL, 'd', 3, 'D', 'single', 2),
          ('q1', 'p 1', 'One', 'yes', '', '', '', 2, 'A', 'judge', 1),
          ('q3', 'P 1', 'Three', NULL, NULL, NULL, NULL, 5, 'any', 'text', 3),
          ('qx', 'P 2', 'Other', 'a', NULL, NULL, NULL, 9, 'A', 'single', 1))");
  // The id matches in any letter case; the stored id is what the answer shows.
  EXPECT_EQ(Call(HandleGetPaperDetail, "paperid=p%201", true),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":)"
            R"({"FID":"P 1","FPaperID":"P 1","FPaperName":"Quiz \"A\"","FTime":20,"FTotalScore":10,"QuestionData":[)"
            R"({"FQsID":"q2","FQuestionID":"q2","FSubject":"Two \"x\"","FType":"single","FScore":3,"FAnswer":"D",)"
            R"("FStudentAnswer":"","FStudentScore":0,"OptionsData":[{"FOption":"a","FTag":"A"},)"
            R"({"FOption":"b","FTag":"B"},{"FOption":"d","FTag":"D"}]},)"
            R"({"FQsID":"q1","FQuestionID":"q1","FSubject":"One","FType":"judge","FScore":2,"FAnswer":"A",)"
            R"("FStudentAnswer":"","FStudentScore":0,"OptionsData":[{"FOption":"yes","FTag":"A"}]},)"
            R"({"FQsID":"q3","FQuestionID":"q3","FSubject":"Three","FType":"text","FScore":5,"FAnswer":"any",)"
            R"("FStudentAnswer":"","FStudentScore":0,"OptionsData":[]}]}})");
}

TEST_F(ReportCatalogue, PaperWithoutQuestions) {
  Exec("INSERT INTO Exam_Papers (FID, FName, FTime) VALUES ('p1', 'Empty', 10)");
  EXPECT_EQ(Call(HandleGetPaperDetail, "paperid=p1"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":)"
            R"({"FID":"p1","FPaperID":"p1","FPaperName":"Empty","FTime":10,"FTotalScore":0,"QuestionData":[]}})");
}
