#include <gtest/gtest.h>

#include "base/text.h"
#include "exam_report_fixture.h"
#include "routes/exam/report_records.h"
#include "routes/exam/report_results.h"
#include "routes/exam/report_routes.h"

using namespace mervane;

class ReportRecords : public ReportFixture {
 protected:
  std::vector<std::string> Listed(const std::string& teacher, std::u16string_view kind, const DbDate& now) {
    std::vector<std::string> ids;
    for (const ExamRecordRow& r : ListExamRecords(server->Db, W(teacher), kind, now)) ids.push_back(WideToUtf8(r.FID));
    return ids;
  }
};

using Ids = std::vector<std::string>;

TEST_F(ReportRecords, KindsSelectRunningFinishedOrAllOfTheCallingTeacher) {
  const std::string start = "2017-05-02 10:00:00", end = "2017-05-02 10:45:00";
  AddRecord("running", "t1", start, end, 30, 29);
  AddRecord("allin", "t1", start, end, 30, 30);
  AddRecord("later", "t1", "2017-05-02 11:00:00", "2017-05-02 11:45:00", 5, 0);
  AddRecord("old", "t1", "2017-05-01 10:00:00", "2017-05-01 10:45:00", 5, 2);
  AddRecord("other-allin", "t2", start, end, 3, 3);
  AddRecord("other-old", "t2", "2017-05-01 10:00:00", "2017-05-01 10:45:00", 3, 1);
  AddRecord("other-running", "t2", start, end, 3, 1);

  DbDate during = DbDate::FromCivil(2017, 5, 2, 10, 30, 0);
  EXPECT_EQ(Listed("t1", u"1", during), (Ids{"running"}));
  EXPECT_EQ(Listed("t1", u"2", during), (Ids{"allin", "old"}));
  EXPECT_EQ(Listed("t1", u"", during), (Ids{"running", "allin", "later", "old"}));
  EXPECT_EQ(Listed("t1", u"3", during), (Ids{"running", "allin", "later", "old"}));
  EXPECT_EQ(Listed("t2", u"2", during), (Ids{"other-allin", "other-old"}));

  // At the very end second an exam is neither running nor past its end.
  DbDate atEnd = DbDate::FromCivil(2017, 5, 2, 10, 45, 0);
  EXPECT_EQ(Listed("t1", u"1", atEnd), (Ids{}));
  EXPECT_EQ(Listed("t1", u"2", atEnd), (Ids{"allin", "old"}));
  DbDate after = DbDate::FromCivil(2017, 5, 2, 10, 45, 1);
  EXPECT_EQ(Listed("t1", u"2", after), (Ids{"running", "allin", "old"}));
  // Before the start it is not running yet.
  EXPECT_EQ(Listed("t1", u"1", DbDate::FromCivil(2017, 5, 2, 10, 0, 0)), (Ids{}));
}

TEST_F(ReportRecords, RecordListMembers) {
  Exec(R"(INSERT INTO Exam_Record VALUES ('r1', 'p1', 'Pa"per', '2017-05-02 10:00:00', '2017-05-02 10:45:00', 30,
          'Quiz', 29, 't1'))");
  EXPECT_EQ(Call(HandleGetExamRecord, "kind=0", false, "t1"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":[{"FID":"r1","FPaperID":"p1",)"
            R"("FPaperName":"Pa\"per","FStartTime":"2017/05/02 10:00:00","FEndTime":"2017/05/02 10:45:00",)"
            R"("FName":"Quiz","FUserID":"t1","FManCount":30,"FPostCount":29}]})");
  EXPECT_EQ(Call(HandleGetExamRecord, "kind=0", false, "t9"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})");
}

TEST_F(ReportRecords, UserListUsesSlashesForEveryTime) {
  AddPaper("sp2", "rec", "s2", 10, 7, true);
  AddPaper("sp1", "rec", "s1", 10, 0, false);
  AddPaper("spx", "rec2", "s0", 10, 0, false);
  EXPECT_EQ(Call(HandleGetExamUserByRecordId, "recordid=rec"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":2,"resultData":[)"
            R"({"FID":"sp1","FPaperID":"p1","FPaperName":"Paper","FStudentID":"s1","FRecordID":"rec",)"
            R"("FStartTimeExt":"2017/05/02 10:00:00","FEndTimeExt":"2017/05/02 10:45:00",)"
            R"("FPostTime":"1899/12/30 00:00:00","FTime":45,"FTotalScore":10,"FStudentScore":0,"FIsPost":false},)"
            R"({"FID":"sp2","FPaperID":"p1","FPaperName":"Paper","FStudentID":"s2","FRecordID":"rec",)"
            R"("FStartTimeExt":"2017/05/02 10:00:00","FEndTimeExt":"2017/05/02 10:45:00",)"
            R"("FPostTime":"2017/05/02 10:30:05","FTime":45,"FTotalScore":10,"FStudentScore":7,"FIsPost":true}]})");
}

TEST_F(ReportRecords, ResultsAndUsersWithoutIdOrPapers) {
  for (Handler h : {HandleGetExamPaperResult, HandleGetExamUserByRecordId}) {
    EXPECT_EQ(Call(h, "recordid="), kNullSuccess);
    EXPECT_EQ(Call(h, "recordid=none"), Failure("operation failure,unable to find the exam paper"));
  }
}

TEST_F(ReportRecords, ResultDocumentOfOnePaper) {
  Exec("INSERT INTO Exam_Questions (FID, FPaperID, FOrderBy) VALUES ('q1', 'p1', 1)");
  AddPaper("sp1", "rec", "s1", 2, 2, true);
  AddAnswer("a1", "sp1", "rec", "q1", 2, "B", "B", 2);
  EXPECT_EQ(Call(HandleGetExamPaperResult, "recordid=rec"),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[)"
            R"({"FID":"sp1","FPaperID":"p1","FPaperName":"Paper","FStudentID":"s1","FRecordID":"rec",)"
            R"("FStartTimeExt":"2017-05-02 10:00:00","FEndTimeExt":"2017-05-02 10:45:00",)"
            R"("FPostTimeExt":"2017-05-02 10:30:05","FTime":45,"FTotalScore":2,"FStudentScore":2,"FIsPost":true,)"
            R"("QuestionData":[{"FQsID":"q1","FQuestionID":"a1","FSubject":"Q","FType":"single","FScore":2,)"
            R"("FAnswer":"B","FStudentAnswer":"B","FStudentScore":2,)"
            R"("OptionsData":[{"FOption":"x","FTag":"A"},{"FOption":"y","FTag":"B"}]}]}]})");
}

TEST_F(ReportRecords, ResultsFollowEachPapersOwnQuestionsAndRows) {
  // Paper p1 in FOrderBy order q2, q1; p2 (another paper in the same record) has q9.
  Exec(R"(INSERT INTO Exam_Questions (FID, FPaperID, FOrderBy) VALUES
          ('q1', 'p1', 2), ('q2', 'p1', 1), ('q9', 'p2', 1), ('q5', 'p5', 1))");
  AddPaper("sp-b", "rec", "s2", 10, 0, false, "p1");
  AddPaper("SP-A", "rec", "s1", 10, 0, false, "P1");  // ids differing in letter case match as in the database
  AddPaper("sp-c", "rec", "s3", 10, 0, false, "p2");
  AddPaper("sp-d", "rec", "s4", 10, 0, false, "p5");  // no answer rows at all
  AddAnswer("a-q1", "sp-a", "rec", "q1", 2, "A", "A", 2);
  AddAnswer("a-gone", "sp-a", "rec", "q-removed", 2, "A", "A", 2);
  AddAnswer("a-q2", "sp-a", "rec", "q2", 2, "A", "", 0);
  AddAnswer("b-q2", "sp-b", "rec", "q2", 2, "A", "C", 0);
  AddAnswer("c-q9", "sp-c", "rec", "q9", 2, "A", "A", 2);
  AddAnswer("c-q1", "sp-c", "rec", "q1", 2, "A", "A", 2);  // q1 is not a question of p2
  AddAnswer("x-q1", "sp-x", "rec", "q1", 2, "A", "A", 2);  // a paper not in the record

  std::vector<PaperDocument> docs = ReadRecordResults(server->Db, u"rec");
  ASSERT_EQ(docs.size(), 4u);
  auto rows = [](const PaperDocument& d) {
    std::vector<std::string> out;
    for (const QuestionEntry& q : d.QuestionData) out.push_back(WideToUtf8(q.FQuestionID + u"=" + q.FStudentAnswer));
    return out;
  };
  EXPECT_EQ(docs[0].FStudentID, u"s1");
  EXPECT_EQ(rows(docs[0]), (Ids{"a-q2=", "a-q1=A"}));
  EXPECT_EQ(docs[1].FStudentID, u"s2");
  EXPECT_EQ(rows(docs[1]), (Ids{"b-q2=C"}));
  EXPECT_EQ(rows(docs[2]), (Ids{"c-q9=A"}));
  EXPECT_EQ(rows(docs[3]), (Ids{}));
  EXPECT_EQ(docs[3].FPostTimeExt, u"1899-12-30 00:00:00");
  EXPECT_FALSE(docs[3].FIsPost);
}

TEST_F(ReportRecords, ResultTimesOfMissingOrBrokenDates) {
  Exec("INSERT INTO Exam_StudentPaper (FID, FRecordID, FStudentID, FEndTime, FPostTime) "
       "VALUES ('sp1', 'rec', 's1', 'soon', '1000-01-01 00:00:00')");
  std::vector<PaperDocument> docs = ReadRecordResults(server->Db, u"rec");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].FStartTimeExt, u"");  // NULL: the missing date
  EXPECT_EQ(docs[0].FEndTimeExt, u"");    // not a date
  EXPECT_EQ(docs[0].FPostTimeExt, u"");   // not later than the missing date
}
