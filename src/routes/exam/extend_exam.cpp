// More time for a running exam: the end of its record and of its open papers
// move. Tablets keep the end their paper came with (their answers are taken
// after it all the same); a student page is told the new end.
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/exam_rows.h"
#include "db/sessions.h"
#include "front/route_context.h"
#include "routes/classroom/teacher_message.h"
#include "routes/exam/exam_close.h"
#include "routes/exam/exam_tools.h"
#include "routes/exam/paper_document.h"
#include "routes/json_body.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNothingOpenMsg = u"operation failure,no open paper to extend";
constexpr int64_t kMaxExtraMinutes = 600;

}  // namespace

void HandleExtendExam(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  const int64_t minutes = JsonInt(*body, "minutes", 0, 1, kMaxExtraMinutes);
  const std::u16string student = JsonText(*body, "studentid");
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<ExamRecordRow> record = FindExamRecord(db, JsonText(*body, "recordid"));
  if (!record || minutes == 0) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));

  std::vector<StudentPaperRow> open;
  {
    Statement& s = student.empty()
                       ? db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? AND FIsPost=0 ORDER BY rowid")
                             .BindAll(record->FID)
                       : db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? AND FStudentID=? AND FIsPost=0 "
                                    "ORDER BY rowid")
                             .BindAll(record->FID, student);
    Query q(s);
    while (q.Next()) open.push_back(ReadStudentPaperRow(*q));
  }
  if (open.empty()) return SendResponse(req, FailureEnvelope(kNothingOpenMsg));

  DbDate recordEnd = record->FEndTime.PlusMinutes(student.empty() ? minutes : 0);
  Statement& update = db.Prepare("UPDATE Exam_StudentPaper SET FEndTime=? WHERE FID=?");
  for (StudentPaperRow& p : open) {
    p.FEndTime = p.FEndTime.PlusMinutes(minutes);
    update.BindAll(p.FEndTime, p.FID).Run();
    // The record ends with its last paper, so it stays among the running ones.
    if (p.FEndTime.Seconds > recordEnd.Seconds) recordEnd = p.FEndTime;
  }
  db.Prepare("UPDATE Exam_Record SET FEndTime=? WHERE FID=?").BindAll(recordEnd, record->FID).Run();
  for (const StudentPaperRow& p : open) {
    // A kind tablets do not know would stop their queue.
    if (!BrowserOnlyAccount(server, p.FStudentID)) continue;
    std::u16string content;
    JsonObject(content).Str(u"paperid", p.FID).Str(u"end", PaperTimeText(p.FEndTime)).Close();
    QueueCommand(db, MakeCommand(req.UserId(), p.FStudentID, kExamTimeKind, content));
  }
  std::u16string data;
  JsonObject(data).Int(u"papers", static_cast<int64_t>(open.size())).Str(u"FEndTime", PaperTimeText(recordEnd)).Close();
  SendResponse(req, SuccessEnvelope(0, data));
}

}  // namespace mervane
