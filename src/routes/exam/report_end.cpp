// Ending an exam (its record, papers and answers go) and taking up papers.
#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/classroom/fan_out.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/report_routes.h"

namespace mervane {

namespace {
constexpr std::u16string_view kNoStudentMsg = u"operation failure,unable to find the student";
// The clients' field names are skipped by length, never compared.
constexpr size_t kPaperFieldSkip = 8;
constexpr size_t kStudentFieldSkip = 9;
// How long one slice of an end may hold the worker, and the answer rows one
// statement of it deletes (the number in its text).
constexpr int64_t kSliceMs = 20;
constexpr int kRowsPerDelete = 2000;
}  // namespace

void DeleteExamInSlices(RouteContext& server, ParsedRequest& req, std::u16string recordId) {
  auto id = std::make_shared<const std::u16string>(std::move(recordId));
  // A whole school's exam is hundreds of thousands of answer rows: they go in
  // slices, so that the tablets' polls are served meanwhile. The slices share
  // the request's one transaction: a failure or a stop part-way leaves the
  // exam as it was. In the fixed order: the record, its answer rows, its
  // papers; papers and answers go even when the record is already missing.
  auto recordGone = std::make_shared<bool>(false);
  server.WriteInSlices(
      req,
      [&server, id, recordGone] {
        CDbAccess& db = server.Db;
        std::lock_guard<std::recursive_mutex> lock(db.DbLock);
        const int64_t until = CIOCPServer::MonotonicMs() + kSliceMs;
        if (!*recordGone) {
          db.Prepare("DELETE FROM Exam_Record WHERE FID=?").BindAll(*id).Run();
          *recordGone = true;
        }
        while (db.Prepare("DELETE FROM Exam_StudentAnswer WHERE rowid IN (SELECT rowid FROM Exam_StudentAnswer "
                          "WHERE FRecordID=? LIMIT 2000)")
                   .BindAll(*id)
                   .Run() == kRowsPerDelete) {
          if (CIOCPServer::MonotonicMs() >= until) return false;
        }
        db.Prepare("DELETE FROM Exam_StudentPaper WHERE FRecordID=?").BindAll(*id).Run();
        return true;
      },
      [](RouteContext&, ParsedRequest& r) { SendResponse(r, NullSuccess()); });
}

void HandleEndExamByRecordId(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, NullSuccess());
  DeleteExamInSlices(server, req, std::move(recordId));
}

void HandleTakeUpStudentPaper(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  const std::string_view paperField = FieldAfter(fields, 0, kPaperFieldSkip);
  std::u16string paperRef = Utf8ToWide(paperField, req.UrlEncoded);
  std::string_view studentList = FieldAfter(fields, 1, kStudentFieldSkip);
  if (paperRef.empty()) return SendResponse(req, FailureEnvelope(kPaperNotFoundMsg));
  if (studentList.empty()) return SendResponse(req, FailureEnvelope(kNoStudentMsg));
  std::vector<std::u16string> students = ListedAccounts(server.Db, SplitIdList(studentList));
  if (students.empty()) return SendResponse(req, FailureEnvelope(kNoStudentMsg));
  if (!FanOutFits(students.size(), paperField.size(), req.Body.size()))
    return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));

  std::u16string sender = req.UserId();
  for (const std::u16string& student : students)
    QueueCommand(server.Db, MakeCommand(sender, student, u"take_up_student_paper", paperRef));
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
