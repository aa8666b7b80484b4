#include "papers/paper_store.h"

#include "base/text.h"
#include "db/exam_rows.h"

namespace mervane {

namespace {

void InsertPaper(CDbAccess& db, const PaperFile& file) {
  const ExamPaperRow& p = file.Paper;
  db.Prepare("INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) VALUES (?,?,?,?,?)")
      .BindAll(p.FID, p.FName, p.FType, p.FTime, p.FCreateDate)
      .Run();
  Statement& ins = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FOptionE, "
      "FOptionF, FOptionG, FOptionH, FOptionI, FOptionJ, FScore, FAnswer, FType, FCreateDate, FOrderBy) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const ExamQuestionRow& q : file.Questions) {
    const OptionTexts& o = q.FOption;
    ins.BindAll(q.FID, q.FPaperID, q.FSubject, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], q.FScore,
                q.FAnswer, q.FType, q.FCreateDate, q.FOrderBy)
        .Run();
  }
}

// Why the paper's ids cannot be stored; "" when they can.
std::string Conflict(CDbAccess& db, const PaperFile& file, const char* hint) {
  if (auto existing = FindExamPaper(db, file.Paper.FID))
    return "paper \"" + WideToUtf8(existing->FID) + "\" already exists" + hint;
  Query q(db.Prepare("SELECT FPaperID FROM Exam_Questions WHERE FID=? LIMIT 1"));
  for (size_t i = 0; i < file.Questions.size(); ++i) {
    q->Reset();
    q->BindAll(file.Questions[i].FID);
    if (q.Next())
      return QuestionPlace(file, i) + ".FID: \"" + WideToUtf8(file.Questions[i].FID) +
             "\" is already a question of paper \"" + WideToUtf8(q->Text(0)) + "\"";
  }
  return {};
}

std::string InUse(CDbAccess& db, const ExamPaperRow& paper, const char* what) {
  int32_t records = CountExamRecords(db, paper.FID);
  if (records == 0) return {};
  return "paper \"" + WideToUtf8(paper.FID) + "\" has " + std::to_string(records) + " exam record(s); end those exams before " + what + " it";
}

void RemoveRows(CDbAccess& db, std::u16string_view paperId) {
  db.Prepare("DELETE FROM Exam_Questions WHERE FPaperID=?").BindAll(paperId).Run();
  db.Prepare("DELETE FROM Exam_Papers WHERE FID=?").BindAll(paperId).Run();
}

}  // namespace

int32_t CountExamRecords(CDbAccess& db, std::u16string_view paperId) {
  Query q(db.Prepare("SELECT count(*) FROM Exam_Record WHERE FPaperID=?"));
  q->BindAll(paperId);
  return q.Next() ? q->Int(0) : 0;
}

std::string StoreNewPaper(CDbAccess& db, const PaperFile& paper) {
  std::string conflict = Conflict(db, paper, "");
  if (conflict.empty()) InsertPaper(db, paper);
  return conflict;
}

std::string ReplacePaper(CDbAccess& db, const PaperFile& paper) {
  std::optional<ExamPaperRow> existing = FindExamPaper(db, paper.Paper.FID);
  if (!existing) return "no paper \"" + WideToUtf8(paper.Paper.FID) + "\"";
  if (std::string busy = InUse(db, *existing, "replacing"); !busy.empty()) return busy;
  // Savepoint: a refusal after the delete must leave the old paper.
  db.Exec("SAVEPOINT replace_paper");
  RemoveRows(db, existing->FID);
  std::string conflict = Conflict(db, paper, "");
  if (!conflict.empty()) {
    db.Exec("ROLLBACK TO replace_paper");
    db.Exec("RELEASE replace_paper");
    return conflict;
  }
  InsertPaper(db, paper);
  db.Exec("RELEASE replace_paper");
  return {};
}

std::string DeletePaper(CDbAccess& db, std::u16string_view paperId) {
  std::optional<ExamPaperRow> existing = FindExamPaper(db, paperId);
  if (!existing) return "no paper \"" + WideToUtf8(paperId) + "\"";
  if (std::string busy = InUse(db, *existing, "deleting"); !busy.empty()) return busy;
  RemoveRows(db, existing->FID);
  return {};
}

std::optional<PaperFile> LoadPaper(CDbAccess& db, std::u16string_view paperId) {
  std::optional<ExamPaperRow> paper = FindExamPaper(db, paperId);
  if (!paper) return std::nullopt;
  return PaperFile{*paper, ReadPaperQuestions(db, paper->FID), {}};
}

std::vector<PaperSummary> ListPapers(CDbAccess& db) {
  std::vector<PaperSummary> out;
  Query q(db.Prepare(
      "SELECT p.*, (SELECT count(*) FROM Exam_Questions q WHERE q.FPaperID=p.FID) AS Questions, "
      "(SELECT count(*) FROM Exam_Record r WHERE r.FPaperID=p.FID) AS Records "
      "FROM Exam_Papers p ORDER BY p.rowid"));
  while (q.Next()) {
    PaperSummary s;
    s.Paper = ReadExamPaperRow(*q);
    q->Read("Questions", s.Questions);
    q->Read("Records", s.Records);
    out.push_back(std::move(s));
  }
  return out;
}

std::u16string UnusedPaperId(CDbAccess& db, std::u16string_view base) {
  std::u16string id;
  for (char16_t ch : base) {
    if (id.size() >= 40) break;
    bool plain = (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z');
    if (ch >= u'A' && ch <= u'Z') {
      ch = static_cast<char16_t>(ch - u'A' + u'a');
      plain = true;
    }
    if (plain) id += ch;
    else if (!id.empty() && id.back() != u'-') id += u'-';
  }
  while (!id.empty() && id.back() == u'-') id.pop_back();
  if (id.empty()) id = u"paper";
  std::u16string candidate = id;
  Query q(db.Prepare("SELECT 1 FROM Exam_Papers WHERE FID=? OR FID LIKE ? ESCAPE '\\' LIMIT 1"));
  for (int n = 2;; ++n) {
    q->Reset();
    // A paper's question ids begin with the paper's: keep clear of both.
    q->BindAll(candidate, candidate + u"-q%");
    if (!q.Next()) {
      Query qs(db.Prepare("SELECT 1 FROM Exam_Questions WHERE FID LIKE ? LIMIT 1"));
      qs->BindAll(candidate + u"-q%");
      if (!qs.Next()) return candidate;
    }
    candidate = id + u"-" + Utf8ToWide(std::to_string(n));
  }
}

}  // namespace mervane
