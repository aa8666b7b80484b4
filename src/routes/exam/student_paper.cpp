// A tablet's copy of its exam paper: the paper's header and its questions in
// paper order, without the correct answers.
#include <mutex>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/paper_document.h"
#include "routes/exam/start_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kExamFinishedMsg = u"The exam finished";

PaperDocument StudentDocument(const StudentPaperRow& sp, const std::vector<StudentAnswerRow>& ordered) {
  PaperDocument d;
  d.FID = sp.FID;
  d.FPaperID = sp.FPaperID;
  d.FPaperName = sp.FPaperName;
  d.FStudentID = sp.FStudentID;
  d.FRecordID = sp.FRecordID;
  d.FStartTimeExt = PaperTimeText(sp.FStartTime);
  d.FEndTimeExt = PaperTimeText(sp.FEndTime);
  d.FTime = sp.FTime;
  d.FTotalScore = sp.FTotalScore;
  d.FStudentScore = sp.FStudentScore;
  // The tablet opens the paper for answering; the submitted state is not shown.
  d.FIsPost = false;
  d.QuestionData.reserve(ordered.size());
  for (const StudentAnswerRow& a : ordered) d.QuestionData.push_back(QuestionEntryFromAnswer(a));
  return d;
}

}  // namespace

void HandleGetStudentPaper(RouteContext& server, ParsedRequest& req) {
  const std::u16string id = Utf8ToWide(ValueAfterEquals(req.Body));
  // Read-only, and a whole school fetches its papers right after a start:
  // made off the worker from one snapshot.
  server.AnswerFromSnapshot(req, [id, student = CallerIsStudent(req), caller = req.UserId()](
                                     CDbAccess& db, SnapshotAnswer& answer) {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    std::optional<StudentPaperRow> sp = FindCallersPaper(db, student, caller, id);
    if (!sp) return answer.SetEnvelope(FailureEnvelope(kPaperNotFoundMsg));
    // Only the end counts: a paper may be fetched before its start.
    const DbDate now = Now();
    if (now.Status == DateStatus::Valid && sp->FEndTime.Status == DateStatus::Valid &&
        now.Seconds > sp->FEndTime.Seconds)
      return answer.SetEnvelope(FailureEnvelope(kExamFinishedMsg));
    answer.SetEnvelope(SuccessEnvelope(0, PaperDocumentJson(StudentDocument(*sp, OrderAnswersByPaper(db, *sp)))));
  });
}

}  // namespace mervane
