// The console's exam tools on a small exam: more time, regrading a question,
// a student's paper, and the item analysis's figures.
#include "routes/exam/exam_tools.h"

#include "db/values.h"
#include "routes/exam/item_analysis.h"
#include "routes/exam_route_fixture.h"

using namespace mervane;

namespace {

class ExamTools : public ExamRouteFixture {
 protected:
  void SetUp() override {
    ExamRouteFixture::SetUp();
    Exec("INSERT INTO Exam_Papers (FID, FName, FType, FTime) VALUES ('p1', 'Fractions', 'test', 45)");
    Exec("INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, FType, FOrderBy) "
         "VALUES ('q1', 'p1', 'one', 'a', 'b', 2, 'A', 'single', 1), ('q2', 'p1', 'two', 'a', 'b', 3, 'A', 'single', 2)");
    // s1 and s2 handed in, s3 did not; q2's key A was wrong (B is right).
    Exec("INSERT INTO Exam_Record VALUES ('r1', 'p1', 'Fractions', '2027-01-02 10:00:00', '2027-01-02 10:45:00', 3, "
         "'Week 3', 2, 't1')");
    Exec("INSERT INTO Exam_StudentPaper VALUES "
         "('sp1', 'p1', 'Fractions', 's1', 'r1', '2027-01-02 10:00:00', '2027-01-02 10:45:00', 45, 5, 5, "
         "'2027-01-02 10:20:00', 1), "
         "('sp2', 'p1', 'Fractions', 's2', 'r1', '2027-01-02 10:00:00', '2027-01-02 10:45:00', 45, 5, 0, "
         "'2027-01-02 10:21:00', 1), "
         "('sp3', 'p1', 'Fractions', 's3', 'r1', '2027-01-02 10:00:00', '2027-01-02 10:45:00', 45, 5, 0, "
         "'1899-12-30 00:00:00', 0)");
    Exec("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FScore, FAnswer, "
         "FStudentAnswer, FStudentScore) VALUES "
         "('a11','sp1','q1','r1',2,'A','A',2), ('a12','sp1','q2','r1',3,'A','A',3), "
         "('a21','sp2','q1','r1',2,'A','b',0), ('a22','sp2','q2','r1',3,'A','B',0), "
         "('a31','sp3','q1','r1',2,'A','',0), ('a32','sp3','q2','r1',3,'A','B',0)");
  }
  std::string Staff(RouteHandler h, const std::string& body) { return Call(h, "t1", "teacher", body); }
  std::string Scores() {
    std::string out;
    for (const auto& r : Rows("SELECT FStudentID, FStudentScore, FTotalScore FROM Exam_StudentPaper ORDER BY FID", 3))
      out += r[0] + "=" + r[1] + "/" + r[2] + " ";
    return out;
  }
};

}  // namespace

TEST_F(ExamTools, RegradingAKeyRescoresTheHandedInPapersOnlyAndLeavesTheBankAlone) {
  EXPECT_EQ(Staff(HandleRegrade, R"({"recordid":"r1","questionid":"q2","answer":"B","score":4})"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":{"papers":3}})");
  // s1 loses q2, s2 gains it; s3 has not handed in and scores nothing yet; every total is 6.
  EXPECT_EQ(Scores(), "s1=2/6 s2=4/6 s3=0/6 ");
  EXPECT_EQ(Rows("SELECT FID, FAnswer, FScore, FStudentScore FROM Exam_StudentAnswer WHERE FQuestionID='q2' "
                 "ORDER BY FID", 4),
            (std::vector<std::vector<std::string>>{{"a12", "B", "4", "0"}, {"a22", "B", "4", "4"},
                                                   {"a32", "B", "4", "0"}}));
  EXPECT_EQ(Rows("SELECT FAnswer, FScore FROM Exam_Questions WHERE FID='q2'", 2),
            (std::vector<std::vector<std::string>>{{"A", "3"}}));
  // Keys compare exactly: "b" is not "B"; negative points never lower a score.
  Staff(HandleRegrade, R"({"recordid":"r1","questionid":"q1","answer":"b","score":-1})");
  EXPECT_EQ(Scores(), "s1=0/3 s2=4/3 s3=0/3 ");
}

TEST_F(ExamTools, ARegradeOfWhatTheExamDoesNotHoldChangesNothing) {
  const std::string before = Scores();
  for (const char* body : {R"({"recordid":"r1","questionid":"q9","answer":"B","score":1})",
                           R"({"recordid":"r2","questionid":"q1","answer":"B","score":1})",
                           R"({"recordid":"r1","questionid":"q1","score":1})",
                           R"({"recordid":"r1","questionid":"q1","answer":"B","score":"1"})", "recordid=r1"}) {
    SCOPED_TRACE(body);
    EXPECT_NE(Staff(HandleRegrade, body).find(R"("resultCode":"2")"), std::string::npos);
  }
  EXPECT_EQ(Scores(), before);
}

TEST_F(ExamTools, MoreTimeMovesTheRecordAndTheOpenPapersOrOneStudentsPaper) {
  EXPECT_NE(Staff(HandleExtendExam, R"({"recordid":"r1","minutes":5})").find(R"("papers":1)"), std::string::npos);
  EXPECT_EQ(Rows("SELECT FID, FEndTime FROM Exam_StudentPaper ORDER BY FID", 2),
            (std::vector<std::vector<std::string>>{{"sp1", "2027-01-02 10:45:00"},
                                                   {"sp2", "2027-01-02 10:45:00"},
                                                   {"sp3", "2027-01-02 10:50:00"}}));
  EXPECT_EQ(Rows("SELECT FEndTime FROM Exam_Record", 1), (std::vector<std::vector<std::string>>{{"2027-01-02 10:50:00"}}));
  // One student: that paper, and the record as it now ends last.
  Staff(HandleExtendExam, R"({"recordid":"r1","minutes":10,"studentid":"S3"})");
  EXPECT_EQ(Rows("SELECT FEndTime FROM Exam_StudentPaper WHERE FID='sp3'", 1),
            (std::vector<std::vector<std::string>>{{"2027-01-02 11:00:00"}}));
  EXPECT_EQ(Rows("SELECT FEndTime FROM Exam_Record", 1), (std::vector<std::vector<std::string>>{{"2027-01-02 11:00:00"}}));
  // A handed-in paper has nothing to extend; minutes out of range are refused.
  EXPECT_EQ(Staff(HandleExtendExam, R"({"recordid":"r1","minutes":5,"studentid":"s1"})"),
            Failure("operation failure,no open paper to extend"));
  for (const char* body : {R"({"recordid":"r1","minutes":0})", R"({"recordid":"r1","minutes":601})",
                           R"({"recordid":"r1"})", R"({"recordid":"nope","minutes":5})"})
    EXPECT_EQ(Staff(HandleExtendExam, body), Failure("operation failure,invalid parameter")) << body;
  EXPECT_EQ(Int("SELECT COUNT(*) FROM Order_List"), 0) << "nobody has a browser session to tell";
}

TEST_F(ExamTools, AStudentsPaperShowsEachAnswerWithItsKeyAndPoints) {
  const std::string answer = Staff(HandleStudentAnswers, R"({"paperid":"sp2"})");
  EXPECT_NE(answer.find(R"("FQsID":"q1","FSubject":"","FType":"","OptionsData":[],"FAnswer":"A","FScore":2,)"
                        R"("FStudentAnswer":"b","FStudentScore":0})"),
            std::string::npos)
      << answer;
  EXPECT_EQ(Staff(HandleStudentAnswers, R"({"paperid":"nope"})"),
            Failure("operation failure,unable to find the exam paper"));
}

TEST(ItemAnalysis, FacilityDiscriminationAndOptionsChosen) {
  struct Case {
    const char* Name;
    std::vector<ItemAnswer> Answers;
    std::u16string Key;
    int32_t Correct, Blank, ChoseA, ChoseC;
    double Facility;
    std::optional<double> Discrimination;
  } const cases[] = {
      {"no papers", {}, u"A", 0, 0, 0, 0, 0.0, std::nullopt},
      {"one paper", {{u"A", 5}}, u"A", 1, 0, 1, 0, 1.0, std::nullopt},
      // Ten papers: the upper and lower 27 % are three each.
      {"the able get it right",
       {{u"A", 10}, {u"A", 9}, {u"A", 8}, {u"A", 7}, {u"C", 6}, {u"A", 5}, {u"C", 4}, {u"", 3}, {u"C", 2}, {u"C", 1}},
       u"A", 5, 1, 5, 4, 0.5, 1.0},
      {"the weak get it right", {{u"C", 9}, {u"A", 1}, {u"A", 2}, {u"C", 8}}, u"A", 2, 0, 2, 2, 0.5, -1.0},
      // Ties: the correct ones count towards the lower group.
      {"all equal", {{u"A", 3}, {u"C", 3}, {u"A", 3}, {u"C", 3}}, u"A", 2, 0, 2, 2, 0.5, -1.0},
      // Several letters: each counts; a blank key is never matched.
      {"multiple", {{u"AC", 2}, {u"A", 1}, {u"", 0}}, u"AC", 1, 1, 2, 1, 1.0 / 3, 1.0},
      {"blank key", {{u"", 2}, {u"", 1}}, u"", 0, 2, 0, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ItemStats s = AnalyseItem(c.Answers, c.Key);
    EXPECT_EQ(s.Correct, c.Correct);
    EXPECT_EQ(s.Blank, c.Blank);
    EXPECT_EQ(s.Chosen[0], c.ChoseA);
    EXPECT_EQ(s.Chosen[2], c.ChoseC);
    EXPECT_DOUBLE_EQ(s.Facility, c.Facility);
    ASSERT_EQ(s.Discrimination.has_value(), c.Discrimination.has_value());
    if (c.Discrimination) {
      EXPECT_DOUBLE_EQ(*s.Discrimination, *c.Discrimination);
    }
  }
}
