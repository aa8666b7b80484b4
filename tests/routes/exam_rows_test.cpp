#include <gtest/gtest.h>

#include "db/exam_rows.h"
#include "db_fixture.h"
#include "routes/exam/paper_document.h"

using namespace mervane;

class ExamRows : public DbFixture {};

namespace {

StudentAnswerRow Answer(const char16_t* id, const char16_t* paper, const char16_t* question) {
  StudentAnswerRow a;
  a.FID = id;
  a.FStudentPaperID = paper;
  a.FQuestionID = question;
  a.FRecordID = u"rec";
  a.FSubject = u"Say \"hi\"";
  a.FOption[0] = u"yes";
  a.FOption[3] = u"no";
  a.FScore = 4;
  a.FAnswer = u"A";
  a.FType = u"single";
  return a;
}

}  // namespace

TEST_F(ExamRows, NullExamColumnsKeepTheRowDefaults) {
  db.Exec("INSERT INTO Exam_Questions (FID, FPaperID, FOptionA, FOptionD) VALUES ('q1', 'p1', 'a', 'd')");
  db.Exec("INSERT INTO Exam_StudentPaper (FID) VALUES ('sp1')");
  db.Exec("INSERT INTO Exam_Papers (FID, FCreateDate) VALUES ('p1', 'not a date')");

  std::vector<ExamQuestionRow> qs = ReadPaperQuestions(db, u"p1");
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].FScore, 0);
  EXPECT_EQ(qs[0].FOrderBy, 0);
  EXPECT_EQ(qs[0].FCreateDate, DbDate::Default());
  EXPECT_EQ(qs[0].FOption[2], u"");

  std::optional<StudentPaperRow> sp = FindStudentPaper(db, u"sp1");
  ASSERT_TRUE(sp);
  EXPECT_FALSE(sp->FIsPost);
  EXPECT_EQ(sp->FStudentScore, 0);
  EXPECT_EQ(sp->FPostTime, DbDate::Zero());
  EXPECT_EQ(sp->FStartTime, DbDate::Default());

  std::optional<ExamPaperRow> p = FindExamPaper(db, u"p1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->FCreateDate.Status, DateStatus::Invalid);
  EXPECT_EQ(p->FTime, 0);
}

TEST_F(ExamRows, AddedRowsReadBackWholeAndUpdatesTouchOnlyTheirColumns) {
  DbDate start = DbDate::FromCivil(2017, 5, 2, 10, 0, 0);
  ExamRecordRow rec{u"rec", u"p1", u"Paper", start, start.PlusMinutes(45), 2, u"Quiz", 0, u"t1"};
  AddOrUpdateExamRecord(db, WriteMode::Add, rec);
  StudentPaperRow sp;
  sp.FID = u"sp1";
  sp.FPaperID = u"p1";
  sp.FPaperName = u"Paper";
  sp.FStudentID = u"s1";
  sp.FRecordID = u"rec";
  sp.FStartTime = rec.FStartTime;
  sp.FEndTime = rec.FEndTime;
  sp.FTime = 45;
  sp.FTotalScore = 9;
  AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
  AddOrUpdateStudentAnswer(db, WriteMode::Add, Answer(u"a1", u"sp1", u"q1"));

  // The zero date marks an unsubmitted paper in queries.
  {
    Query q(db.Prepare("SELECT count(*) FROM Exam_StudentPaper WHERE FPostTime='1899-12-30 00:00:00' AND FIsPost=0"));
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q->Int(0), 1);
  }
  std::vector<StudentAnswerRow> rows = ReadStudentAnswers(db, u"sp1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].FSubject, u"Say \"hi\"");
  EXPECT_EQ(rows[0].FOption[3], u"no");
  EXPECT_EQ(rows[0].FScore, 4);
  EXPECT_EQ(rows[0].FType, u"single");

  StudentPaperRow change;  // every other field differs from the stored row
  change.FID = u"sp1";
  change.FStudentScore = 7;
  change.FPostTime = DbDate::FromCivil(2017, 5, 2, 10, 30, 0);
  change.FIsPost = true;
  AddOrUpdateStudentPaper(db, WriteMode::Update, change);
  StudentAnswerRow answerChange;
  answerChange.FID = u"a1";
  answerChange.FStudentAnswer = u"A";
  answerChange.FStudentScore = 4;
  AddOrUpdateStudentAnswer(db, WriteMode::Update, answerChange);
  ExamRecordRow recChange;
  recChange.FID = u"rec";
  recChange.FPostCount = CountPostedPapers(db, u"rec");
  AddOrUpdateExamRecord(db, WriteMode::Update, recChange);

  std::optional<StudentPaperRow> after = FindStudentPaper(db, u"sp1");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->FStudentScore, 7);
  EXPECT_TRUE(after->FIsPost);
  EXPECT_EQ(FormatDate(after->FPostTime, kDashPattern), "2017-05-02 10:30:00");
  EXPECT_EQ(after->FTotalScore, 9);
  EXPECT_EQ(after->FStudentID, u"s1");
  EXPECT_EQ(after->FEndTime, start.PlusMinutes(45));
  rows = ReadStudentAnswers(db, u"sp1");
  EXPECT_EQ(rows[0].FStudentAnswer, u"A");
  EXPECT_EQ(rows[0].FStudentScore, 4);
  EXPECT_EQ(rows[0].FSubject, u"Say \"hi\"");
  Query q(db.Prepare("SELECT FPostCount, FManCount, FName FROM Exam_Record WHERE FID='rec'"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q->Int(0), 1);
  EXPECT_EQ(q->Int(1), 2);
  EXPECT_EQ(q->Text(2), u"Quiz");
}

TEST_F(ExamRows, UpdateWithEmptyIdWritesNothing) {
  db.Exec("INSERT INTO Exam_StudentAnswer (FID, FStudentAnswer, FStudentScore) VALUES ('', 'old', 0)");
  StudentAnswerRow none;  // what a lookup that found no row gives
  none.FStudentAnswer = u"new";
  none.FStudentScore = 5;
  AddOrUpdateStudentAnswer(db, WriteMode::Update, none);
  Query q(db.Prepare("SELECT FStudentAnswer FROM Exam_StudentAnswer"));
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q->Text(0), u"old");
}

TEST_F(ExamRows, OwnPaperLookupNeedsTheStudent) {
  db.Exec("INSERT INTO Exam_StudentPaper (FID, FStudentID) VALUES ('sp1', 's1')");
  EXPECT_TRUE(FindOwnStudentPaper(db, u"sp1", u"s1"));
  EXPECT_FALSE(FindOwnStudentPaper(db, u"sp1", u"s2"));
  EXPECT_FALSE(FindOwnStudentPaper(db, u"sp1", u""));
}

TEST_F(ExamRows, QuestionsComeInPositionOrderAndAnswersFollowThem) {
  db.Exec(
      "INSERT INTO Exam_Questions (FID, FPaperID, FOrderBy) VALUES ('q3', 'p1', 3), ('q1', 'p1', 1), "
      "('q2a', 'p1', 2), ('q2b', 'p1', 2), ('other', 'p2', 0)");
  std::vector<ExamQuestionRow> qs = ReadPaperQuestions(db, u"p1");
  ASSERT_EQ(qs.size(), 4u);
  EXPECT_EQ(qs[0].FID, u"q1");
  EXPECT_EQ(qs[1].FID, u"q2a");  // equal positions keep table order
  EXPECT_EQ(qs[2].FID, u"q2b");
  EXPECT_EQ(qs[3].FID, u"q3");

  const std::pair<const char16_t*, const char16_t*> rows[] = {
      {u"a3", u"q3"}, {u"a1", u"q1"}, {u"gone", u"removed"}, {u"a2b", u"q2b"}, {u"a2a", u"q2a"}, {u"a1bis", u"q1"}};
  for (auto [id, question] : rows) AddOrUpdateStudentAnswer(db, WriteMode::Add, Answer(id, u"sp1", question));
  // A differently cased question id is another question in memory.
  AddOrUpdateStudentAnswer(db, WriteMode::Add, Answer(u"aQ1", u"sp1", u"Q1"));
  StudentPaperRow paper;
  paper.FID = u"sp1";
  paper.FPaperID = u"p1";
  std::vector<StudentAnswerRow> ordered = OrderAnswersByPaper(db, paper);
  std::vector<std::u16string> ids;
  for (auto& a : ordered) ids.push_back(a.FID);
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"a1", u"a1bis", u"a2a", u"a2b", u"a3"}));
}
