// mervane paper import|list|export
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "admin/paper_json.h"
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

// Empty when the import may go ahead; otherwise why not. Runs inside the
// import's transaction, after a replaced paper's rows are gone.
std::string Conflict(CDbAccess& db, const PaperFile& file) {
  if (auto existing = FindExamPaper(db, file.Paper.FID))
    return "paper \"" + WideToUtf8(existing->FID) + "\" already exists (--replace replaces it)";
  Query q(db.Prepare("SELECT FPaperID FROM Exam_Questions WHERE FID=? LIMIT 1"));
  for (size_t i = 0; i < file.Questions.size(); ++i) {
    q->Reset();
    q->BindAll(file.Questions[i].FID);
    if (q.Next())
      return "questions[" + std::to_string(i) + "].FID: \"" + WideToUtf8(file.Questions[i].FID) +
             "\" is already a question of paper \"" + WideToUtf8(q->Text(0)) + "\"";
  }
  return {};
}

}  // namespace

int RunPaperImport(const Settings& s, const std::string& path, bool replace) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return Complain(kExitFailure, "cannot read " + path + ": " + std::strerror(errno));
  std::string error;
  std::optional<PaperFile> file = ParsePaperJson(text, Now(), &error);
  if (!file) return Complain(kExitFailure, path + ": " + error + "; nothing imported");
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    DbTransaction txn(db);
    bool replaced = false;
    if (replace) {
      if (auto existing = FindExamPaper(db, file->Paper.FID)) {
        // Exams in progress or not yet ended find their answers through the
        // paper's question ids; replacing the questions would lose them.
        Query q(db.Prepare("SELECT count(*) FROM Exam_Record WHERE FPaperID=?"));
        q->BindAll(existing->FID);
        int records = q.Next() ? q->Int(0) : 0;
        if (records > 0)
          return Complain(kExitFailure, "paper \"" + WideToUtf8(existing->FID) + "\" has " + std::to_string(records) +
                                            " exam record(s); end those exams before replacing it; nothing imported");
        db.Prepare("DELETE FROM Exam_Questions WHERE FPaperID=?").BindAll(existing->FID).Run();
        db.Prepare("DELETE FROM Exam_Papers WHERE FID=?").BindAll(existing->FID).Run();
        replaced = true;
      }
    }
    std::string conflict = Conflict(db, *file);
    if (!conflict.empty()) return Complain(kExitFailure, path + ": " + conflict + "; nothing imported");
    InsertPaper(db, *file);
    txn.Commit();
    std::printf("%s paper %s (%s) with %zu question%s\n", replaced ? "replaced" : "imported",
                WideToUtf8(file->Paper.FID).c_str(), WideToUtf8(file->Paper.FName).c_str(), file->Questions.size(),
                file->Questions.size() == 1 ? "" : "s");
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot import ") + path + ": " + DbReason(e) + "; nothing imported");
  }
  return kExitOk;
}

int RunPaperList(const Settings& s) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::string out;
  try {
    ReadSnapshot snapshot(db);
    Query q(db.Prepare(
        "SELECT p.*, (SELECT count(*) FROM Exam_Questions q WHERE q.FPaperID=p.FID) AS Questions "
        "FROM Exam_Papers p ORDER BY p.rowid"));
    while (q.Next()) {
      ExamPaperRow p = ReadExamPaperRow(*q);
      int32_t questions = 0;
      q->Read("Questions", questions);
      out += WideToUtf8(p.FID) + "\t" + WideToUtf8(p.FName) + "\t" + WideToUtf8(p.FType) + "\t" +
             std::to_string(p.FTime) + " min\t" + std::to_string(questions) + " question" +
             (questions == 1 ? "" : "s") + "\t" + FormatDate(p.FCreateDate, kDashPattern) + "\n";
    }
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot list the papers: ") + DbReason(e));
  }
  if (!WriteStdout(out)) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

int RunPaperExport(const Settings& s, const std::string& id) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::optional<PaperFile> file;
  try {
    ReadSnapshot snapshot(db);
    if (std::optional<ExamPaperRow> paper = FindExamPaper(db, Utf8ToWide(id)))
      file = PaperFile{*paper, ReadPaperQuestions(db, paper->FID)};
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot export the paper: ") + DbReason(e));
  }
  if (!file) return Complain(kExitFailure, "no paper \"" + id + "\"");
  if (!WriteStdout(WritePaperJson(*file))) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

}  // namespace mervane
