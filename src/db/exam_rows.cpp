#include "db/exam_rows.h"

#include <mutex>

#include "base/text.h"
#include "db/exam_ids.h"

namespace mervane {

namespace {

void ReadOptions(const Statement& s, OptionTexts& options) {
  for (int i = 0; i < kOptionCount; ++i) s.Read(kOptionColumns[i], options[i]);
}

}  // namespace

ExamPaperRow ReadExamPaperRow(const Statement& s) {
  ExamPaperRow r;
  s.Read("FID", r.FID);
  s.Read("FName", r.FName);
  s.Read("FType", r.FType);
  s.Read("FTime", r.FTime);
  s.Read("FCreateDate", r.FCreateDate);
  return r;
}

ExamQuestionRow ReadExamQuestionRow(const Statement& s) {
  ExamQuestionRow r;
  s.Read("FID", r.FID);
  s.Read("FPaperID", r.FPaperID);
  s.Read("FSubject", r.FSubject);
  ReadOptions(s, r.FOption);
  s.Read("FScore", r.FScore);
  s.Read("FAnswer", r.FAnswer);
  s.Read("FType", r.FType);
  s.Read("FCreateDate", r.FCreateDate);
  s.Read("FOrderBy", r.FOrderBy);
  return r;
}

ExamRecordRow ReadExamRecordRow(const Statement& s) {
  ExamRecordRow r;
  s.Read("FID", r.FID);
  s.Read("FPaperID", r.FPaperID);
  s.Read("FPaperName", r.FPaperName);
  s.Read("FStartTime", r.FStartTime);
  s.Read("FEndTime", r.FEndTime);
  s.Read("FManCount", r.FManCount);
  s.Read("FName", r.FName);
  s.Read("FPostCount", r.FPostCount);
  s.Read("FUserID", r.FUserID);
  return r;
}

StudentPaperRow ReadStudentPaperRow(const Statement& s) {
  StudentPaperRow r;
  s.Read("FID", r.FID);
  s.Read("FPaperID", r.FPaperID);
  s.Read("FPaperName", r.FPaperName);
  s.Read("FStudentID", r.FStudentID);
  s.Read("FRecordID", r.FRecordID);
  s.Read("FStartTime", r.FStartTime);
  s.Read("FEndTime", r.FEndTime);
  s.Read("FTime", r.FTime);
  s.Read("FTotalScore", r.FTotalScore);
  s.Read("FStudentScore", r.FStudentScore);
  s.Read("FPostTime", r.FPostTime);
  s.Read("FIsPost", r.FIsPost);
  return r;
}

StudentAnswerRow ReadStudentAnswerRow(const Statement& s) {
  StudentAnswerRow r;
  s.Read("FID", r.FID);
  s.Read("FStudentPaperID", r.FStudentPaperID);
  s.Read("FQuestionID", r.FQuestionID);
  s.Read("FRecordID", r.FRecordID);
  s.Read("FSubject", r.FSubject);
  ReadOptions(s, r.FOption);
  s.Read("FScore", r.FScore);
  s.Read("FAnswer", r.FAnswer);
  s.Read("FType", r.FType);
  s.Read("FStudentAnswer", r.FStudentAnswer);
  s.Read("FStudentScore", r.FStudentScore);
  return r;
}

std::optional<ExamPaperRow> FindExamPaper(CDbAccess& db, std::u16string_view paperId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT * FROM Exam_Papers WHERE FID=? ORDER BY rowid LIMIT 1"));
  q->BindAll(paperId);
  if (!q.Next()) return std::nullopt;
  return ReadExamPaperRow(*q);
}

std::optional<StudentPaperRow> FindStudentPaper(CDbAccess& db, std::u16string_view studentPaperId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FID=? ORDER BY rowid LIMIT 1"));
  q->BindAll(studentPaperId);
  if (!q.Next()) return std::nullopt;
  return ReadStudentPaperRow(*q);
}

std::optional<StudentPaperRow> FindOwnStudentPaper(CDbAccess& db, std::u16string_view studentPaperId,
                                                   std::u16string_view studentId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FID=? AND FStudentID=? ORDER BY rowid LIMIT 1"));
  q->BindAll(studentPaperId, studentId);
  if (!q.Next()) return std::nullopt;
  return ReadStudentPaperRow(*q);
}

std::vector<ExamQuestionRow> ReadPaperQuestions(CDbAccess& db, std::u16string_view paperId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<ExamQuestionRow> out;
  Query q(db.Prepare("SELECT * FROM Exam_Questions WHERE FPaperID=? ORDER BY FOrderBy ASC, rowid ASC"));
  q->BindAll(paperId);
  while (q.Next()) out.push_back(ReadExamQuestionRow(*q));
  return out;
}

std::vector<StudentAnswerRow> ReadStudentAnswers(CDbAccess& db, std::u16string_view studentPaperId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<StudentAnswerRow> out;
  Query q(db.Prepare("SELECT * FROM Exam_StudentAnswer WHERE FStudentPaperID=? ORDER BY rowid"));
  q->BindAll(studentPaperId);
  while (q.Next()) out.push_back(ReadStudentAnswerRow(*q));
  return out;
}

int32_t CountPostedPapers(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT count(*) FROM Exam_StudentPaper WHERE FRecordID=? AND FIsPost<>0"));
  q->BindAll(recordId);
  return q.Next() ? q->Int(0) : 0;
}

// An update names its row by FID; an empty FID names no row, even if a row
// with an empty FID was put in by hand.

void AddOrUpdateExamRecord(CDbAccess& db, WriteMode mode, const ExamRecordRow& r) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  if (mode == WriteMode::Add) {
    db.Prepare(
          "INSERT INTO Exam_Record (FID, FPaperID, FPaperName, FStartTime, FEndTime, FManCount, FName, FPostCount, "
          "FUserID) VALUES (?,?,?,?,?,?,?,?,?)")
        .BindAll(r.FID, r.FPaperID, r.FPaperName, r.FStartTime, r.FEndTime, r.FManCount, r.FName, r.FPostCount,
                 r.FUserID)
        .Run();
    return;
  }
  if (r.FID.empty()) return;
  db.Prepare("UPDATE Exam_Record SET FPostCount=? WHERE FID=?").BindAll(r.FPostCount, r.FID).Run();
}

void AddOrUpdateStudentPaper(CDbAccess& db, WriteMode mode, const StudentPaperRow& r) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  if (mode == WriteMode::Add) {
    db.Prepare(
          "INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, FStartTime, FEndTime, "
          "FTime, FTotalScore, FStudentScore, FPostTime, FIsPost) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(r.FID, r.FPaperID, r.FPaperName, r.FStudentID, r.FRecordID, r.FStartTime, r.FEndTime, r.FTime,
                 r.FTotalScore, r.FStudentScore, r.FPostTime, r.FIsPost)
        .Run();
    return;
  }
  if (r.FID.empty()) return;
  db.Prepare("UPDATE Exam_StudentPaper SET FStudentScore=?, FPostTime=?, FIsPost=? WHERE FID=?")
      .BindAll(r.FStudentScore, r.FPostTime, r.FIsPost, r.FID)
      .Run();
}

namespace {
constexpr const char* kAddAnswerSql =
    "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, "
    "FOptionB, FOptionC, FOptionD, FOptionE, FOptionF, FOptionG, FOptionH, FOptionI, FOptionJ, FScore, "
    "FAnswer, FType, FStudentAnswer, FStudentScore) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
}  // namespace

NewAnswerRows MakeNewAnswerRows(std::u16string_view recordId, const std::vector<ExamQuestionRow>& questions) {
  NewAnswerRows rows;
  rows.RecordId = WideToUtf8(recordId);
  rows.Questions.reserve(questions.size());
  for (const ExamQuestionRow& q : questions) {
    NewAnswerRows::Question a;
    a.Id = WideToUtf8(q.FID);
    a.Subject = WideToUtf8(q.FSubject);
    for (int i = 0; i < kOptionCount; ++i) a.Options[i] = WideToUtf8(q.FOption[i]);
    a.Score = q.FScore;
    a.Answer = WideToUtf8(q.FAnswer);
    a.Type = WideToUtf8(q.FType);
    rows.Questions.push_back(std::move(a));
  }
  return rows;
}

void AddNewAnswerRows(CDbAccess& db, const NewAnswerRows& rows, std::string_view studentPaperId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Statement& s = db.Prepare(kAddAnswerSql);
  for (const NewAnswerRows::Question& q : rows.Questions) {
    const std::string id = NewId();
    const auto& o = q.Options;
    s.BindStatic(1, id).BindStatic(2, studentPaperId).BindStatic(3, q.Id).BindStatic(4, rows.RecordId);
    s.BindStatic(5, q.Subject);
    for (int i = 0; i < kOptionCount; ++i) s.BindStatic(6 + i, o[static_cast<size_t>(i)]);
    s.Bind(16, q.Score).BindStatic(17, q.Answer).BindStatic(18, q.Type).BindStatic(19, "").Bind(20, int32_t{0});
    s.Run();
  }
}

void AddOrUpdateStudentAnswer(CDbAccess& db, WriteMode mode, const StudentAnswerRow& r) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  if (mode == WriteMode::Add) {
    const OptionTexts& o = r.FOption;
    db.Prepare(kAddAnswerSql)
        .BindAll(r.FID, r.FStudentPaperID, r.FQuestionID, r.FRecordID, r.FSubject, o[0], o[1], o[2], o[3], o[4], o[5],
                 o[6], o[7], o[8], o[9], r.FScore, r.FAnswer, r.FType, r.FStudentAnswer, r.FStudentScore)
        .Run();
    return;
  }
  if (r.FID.empty()) return;
  db.Prepare("UPDATE Exam_StudentAnswer SET FStudentAnswer=?, FStudentScore=? WHERE FID=?")
      .BindAll(r.FStudentAnswer, r.FStudentScore, r.FID)
      .Run();
}

}  // namespace mervane
