// Submitting a paper: every answer scored and stored, the paper marked
// submitted with its total, and the record's count of submitted papers redone.
#include <mutex>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/answer_scoring.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/paper_document.h"
#include "routes/exam/start_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kAlreadySubmittedMsg = u"operation failure,please do not submit again";

// The JSON is everything after the first "=", so answers may contain "=".
std::string_view SheetText(std::string_view body) {
  size_t eq = body.find('=');
  return eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
}

}  // namespace

void HandlePostAnswer(RouteContext& server, ParsedRequest& req) {
  std::optional<AnswerSheet> sheet = ParseAnswerSheet(SheetText(req.Body));
  if (!sheet) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<StudentPaperRow> sp = FindCallersPaper(db, req, sheet->FID);
  if (!sp) {
    SendResponse(req, FailureEnvelope(kPaperNotFoundMsg));
    return;
  }
  if (sp->FIsPost) {
    SendResponse(req, FailureEnvelope(kAlreadySubmittedMsg));
    return;
  }
  const ScoredSheet scored = ScoreAnswerSheet(OrderAnswersByPaper(db, *sp), sheet->Pairs);

  // Answers, paper and count land together or not at all.
  DbTransaction txn(db);
  for (const ScoredAnswer& a : scored.Answers) {
    StudentAnswerRow row;
    row.FID = a.RowId;
    row.FStudentAnswer = a.Answer;
    row.FStudentScore = a.Score;
    AddOrUpdateStudentAnswer(db, WriteMode::Update, row);
  }
  StudentPaperRow paper;
  paper.FID = sp->FID;
  paper.FStudentScore = scored.Total;
  paper.FPostTime = Now();
  paper.FIsPost = true;
  AddOrUpdateStudentPaper(db, WriteMode::Update, paper);
  ExamRecordRow record;
  record.FID = sp->FRecordID;
  record.FPostCount = CountPostedPapers(db, sp->FRecordID);
  AddOrUpdateExamRecord(db, WriteMode::Update, record);
  txn.Commit();
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
