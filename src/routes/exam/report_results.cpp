// Every student's scored paper of one exam record.
#include "routes/exam/report_results.h"

#include <mutex>
#include <unordered_map>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/report_routes.h"

namespace mervane {

namespace {

// Grouping in memory folds ids as the database matches them, so that each
// paper gets exactly the rows its own lookup would have found.
template <typename Row>
using RowsById = std::unordered_map<std::u16string, std::vector<Row>>;

// A NULL id reads as "", so the papers' ids are matched as "" too.
constexpr const char* kQuestionsSql =
    "SELECT * FROM Exam_Questions WHERE FPaperID IN "
    "(SELECT COALESCE(FPaperID, '') FROM Exam_StudentPaper WHERE FRecordID=?) "
    "ORDER BY FOrderBy ASC, rowid ASC";

}  // namespace

std::vector<StudentPaperRow> ReadRecordPapers(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<StudentPaperRow> out;
  Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY FStudentID ASC, rowid ASC")
              .BindAll(recordId));
  while (q.Next()) out.push_back(ReadStudentPaperRow(*q));
  return out;
}

PaperDocument ResultDocument(const StudentPaperRow& paper, std::vector<StudentAnswerRow> ordered) {
  PaperDocument d;
  d.FID = paper.FID;
  d.FPaperID = paper.FPaperID;
  d.FPaperName = paper.FPaperName;
  d.FStudentID = paper.FStudentID;
  d.FRecordID = paper.FRecordID;
  d.FStartTimeExt = PaperTimeText(paper.FStartTime);
  d.FEndTimeExt = PaperTimeText(paper.FEndTime);
  d.FPostTimeExt = PaperTimeText(paper.FPostTime);
  d.FTime = paper.FTime;
  d.FTotalScore = paper.FTotalScore;
  d.FStudentScore = paper.FStudentScore;
  d.FIsPost = paper.FIsPost;
  d.QuestionData.reserve(ordered.size());
  for (StudentAnswerRow& row : ordered) {
    QuestionEntry e = QuestionEntryFromAnswer(row);
    e.FAnswer = std::move(row.FAnswer);
    e.FStudentAnswer = std::move(row.FStudentAnswer);
    d.QuestionData.push_back(std::move(e));
  }
  return d;
}

namespace {

// The record's questions, by paper (a handful of papers, a hundred questions each).
RowsById<ExamQuestionRow> RecordQuestions(CDbAccess& db, std::u16string_view recordId) {
  RowsById<ExamQuestionRow> questions;
  Query q(db.Prepare(kQuestionsSql).BindAll(recordId));
  while (q.Next()) {
    ExamQuestionRow row = ReadExamQuestionRow(*q);
    questions[NoCaseKey(row.FPaperID)].push_back(std::move(row));
  }
  return questions;
}

// Visits each paper's document in FStudentID order, one paper in memory at a time.
template <typename Visit>
bool VisitRecordResults(CDbAccess& db, std::u16string_view recordId, Visit&& visit) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<StudentPaperRow> papers = ReadRecordPapers(db, recordId);
  if (papers.empty()) return false;
  const RowsById<ExamQuestionRow> questions = RecordQuestions(db, recordId);
  static const std::vector<ExamQuestionRow> kNoQuestions;
  for (const StudentPaperRow& paper : papers) {
    auto qs = questions.find(NoCaseKey(paper.FPaperID));
    visit(ResultDocument(paper, OrderAnswersByPaper(qs == questions.end() ? kNoQuestions : qs->second,
                                                    ReadStudentAnswers(db, paper.FID))));
  }
  return true;
}

}  // namespace

std::vector<PaperDocument> ReadRecordResults(CDbAccess& db, std::u16string_view recordId) {
  std::vector<PaperDocument> docs;
  VisitRecordResults(db, recordId, [&](PaperDocument&& d) { docs.push_back(std::move(d)); });
  return docs;
}

void BuildRecordResultsAnswer(CDbAccess& db, std::u16string_view recordId, SnapshotAnswer& answer) {
  // The envelope around the array, written as the whole answer would be.
  const std::u16string envelope = SuccessEnvelope(0, u"[]");
  const size_t data = envelope.rfind(u"[]");
  BodyWriter body(answer);
  std::u16string piece = envelope.substr(0, data + 1);
  bool first = true;
  const bool found = VisitRecordResults(db, recordId, [&](PaperDocument&& d) {
    if (!first) piece.push_back(u',');
    first = false;
    AppendPaperDocument(piece, d);
    body.Append(piece);
    piece.clear();
  });
  if (!found) return answer.SetEnvelope(FailureEnvelope(kPaperNotFoundMsg));
  piece += envelope.substr(data + 1);
  body.Append(piece);
  body.Finish();
}

void HandleGetExamPaperResult(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, NullSuccess());
  // The answer can be tens of megabytes: made off the worker from one
  // snapshot, into a file the engine sends from as the teacher's tablet reads.
  server.AnswerFromSnapshot(req, [recordId](CDbAccess& db, SnapshotAnswer& answer) {
    BuildRecordResultsAnswer(db, recordId, answer);
  });
}

}  // namespace mervane
