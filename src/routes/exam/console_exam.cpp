// The console's exam routes (browsers only; see console_routes.h).
#include <mutex>
#include <optional>
#include <unordered_set>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/exam_rows.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/json_body.h"
#include "routes/exam/console_routes.h"
#include "routes/exam/exam_close.h"
#include "routes/exam/exam_start.h"
#include "routes/exam/report_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kRecordNotFoundMsg = u"operation failure,unable to find the exam";
constexpr std::u16string_view kOtherExamMsg = u"operation failure,another exam is running";
constexpr std::u16string_view kStillRunningMsg = u"operation failure,the exam is still running";
constexpr std::u16string_view kNotRunningMsg = u"operation failure,the exam is not running";
constexpr std::u16string_view kNoStudentMsg = u"operation failure,unable to find the student";
// A day: longer is a typing slip, not an exam.
constexpr int64_t kMaxMinutes = 24 * 60;

std::vector<std::u16string> IdList(const std::u16string& text) { return SplitIdList(WideToUtf8(text)); }

// Minutes as given: digits only, at most a day; nothing when absent or empty.
bool ReadMinutes(const std::optional<std::u16string>& text, std::optional<int32_t>& minutes) {
  if (!text || text->empty()) return true;
  if (text->size() > 4) return false;
  int32_t n = 0;
  for (char16_t ch : *text) {
    if (ch < u'0' || ch > u'9') return false;
    n = n * 10 + (ch - u'0');
  }
  if (n < 1 || n > kMaxMinutes) return false;
  minutes = n;
  return true;
}

struct Conflict {
  ExamRecordRow Record;
  size_t Open = 0;
};

// Running exams that hold an open paper of one of these students: each such
// paper would be handed in as it stands when the new start reaches its tablet.
std::vector<Conflict> RunningConflicts(CDbAccess& db, const std::vector<AccountRow>& students, const DbDate& now) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::unordered_set<std::u16string> starting;
  for (const AccountRow& a : students) starting.insert(NoCaseKey(a.FUserId));
  std::vector<ExamRecordRow> running;
  {
    Query q(db.Prepare("SELECT * FROM Exam_Record WHERE FEndTime>? AND FManCount<>FPostCount ORDER BY rowid")
                .BindAll(now));
    while (q.Next()) running.push_back(ReadExamRecordRow(*q));
  }
  std::vector<Conflict> out;
  for (ExamRecordRow& r : running) {
    const std::vector<std::u16string> open = OpenPaperStudents(db, r.FID);
    bool touches = false;
    for (const std::u16string& s : open) touches = touches || starting.contains(NoCaseKey(s));
    if (touches) out.push_back({std::move(r), open.size()});
  }
  return out;
}

std::u16string ConflictsEnvelope(const std::vector<Conflict>& conflicts) {
  std::u16string data = JsonArray(conflicts, [](std::u16string& out, const Conflict& c) {
    JsonObject(out)
        .Str(u"FID", c.Record.FID)
        .Str(u"FName", c.Record.FName)
        .Int(u"FOpenCount", static_cast<int64_t>(c.Open))
        .Close();
  });
  return ResponseEnvelope(u"2", kOtherExamMsg, static_cast<int64_t>(conflicts.size()), data);
}

std::u16string RecordEnvelope(const ExamRecordRow& r) {
  std::u16string data;
  JsonObject(data).Str(u"FID", r.FID).Str(u"FName", r.FName).Int(u"FManCount", r.FManCount).Close();
  return SuccessEnvelope(1, data);
}

}  // namespace

void HandleStartExam(RouteContext& server, ParsedRequest& req) {
  const std::u16string paperId = FormField(req.Body, "paperid").value_or(u"");
  const std::u16string name = FormField(req.Body, "name").value_or(u"");
  std::optional<int32_t> minutes;
  if (!ReadMinutes(FormField(req.Body, "minutes"), minutes))
    return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  std::optional<std::vector<std::u16string>> only;
  if (auto list = FormField(req.Body, "students")) only = IdList(*list);
  std::unordered_set<std::u16string> replace;
  for (const std::u16string& id : IdList(FormField(req.Body, "replace").value_or(u""))) replace.insert(NoCaseKey(id));

  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  PreparedStart p = PrepareExamStart(db, paperId, name, req.UserId(), minutes, only);
  if (!p.Start) return SendResponse(req, FailureEnvelope(p.Failure));
  // A second click, or a start from another console, never ends an exam
  // that the teacher was not asked about.
  std::vector<Conflict> conflicts = RunningConflicts(db, p.Start->Students, p.Start->Record.FStartTime);
  for (const Conflict& c : conflicts)
    if (!replace.contains(NoCaseKey(c.Record.FID))) return SendResponse(req, ConflictsEnvelope(conflicts));

  auto ending = std::make_shared<std::vector<Conflict>>(std::move(conflicts));
  const DbDate now = p.Start->Record.FStartTime;
  const std::u16string teacher = req.UserId();
  WriteExamStart(
      server, req, std::move(*p.Start),
      [ending, now, teacher](CDbAccess& d) {
        for (const Conflict& c : *ending) CloseExam(d, c.Record, teacher, now);
      },
      [](RouteContext&, ParsedRequest& r, const ExamRecordRow& record) { SendResponse(r, RecordEnvelope(record)); });
}

void HandleEndExam(RouteContext& server, ParsedRequest& req) {
  const std::u16string recordId = FormField(req.Body, "recordid").value_or(u"");
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<ExamRecordRow> record = recordId.empty() ? std::nullopt : FindExamRecord(db, recordId);
  if (!record) return SendResponse(req, FailureEnvelope(kRecordNotFoundMsg));
  const size_t takenUp = CloseExam(db, *record, req.UserId(), Now());
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(takenUp), u"null"));
}

void HandleDeleteExam(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = FormField(req.Body, "recordid").value_or(u"");
  if (recordId.empty()) return SendResponse(req, FailureEnvelope(kRecordNotFoundMsg));
  std::optional<ExamRecordRow> record = FindExamRecord(server.Db, recordId);
  if (record && ExamRunning(*record, Now())) return SendResponse(req, FailureEnvelope(kStillRunningMsg));
  DeleteExamInSlices(server, req, std::move(recordId));
}

void HandleAddToExam(RouteContext& server, ParsedRequest& req) {
  const std::u16string recordId = FormField(req.Body, "recordid").value_or(u"");
  const std::vector<std::u16string> listed = IdList(FormField(req.Body, "students").value_or(u""));
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<ExamRecordRow> record = recordId.empty() ? std::nullopt : FindExamRecord(db, recordId);
  if (!record) return SendResponse(req, FailureEnvelope(kRecordNotFoundMsg));
  if (!ExamRunning(*record, Now())) return SendResponse(req, FailureEnvelope(kNotRunningMsg));

  std::unordered_set<std::u16string> wanted;
  for (const std::u16string& id : listed) wanted.insert(NoCaseKey(id));
  // The minutes the exam's papers carry; without one, the record's span.
  int32_t minutes = static_cast<int32_t>((record->FEndTime.Seconds - record->FStartTime.Seconds) / 60);
  {
    Query q(db.Prepare("SELECT FTime FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY rowid LIMIT 1")
                .BindAll(record->FID));
    if (q.Next()) q->Read("FTime", minutes);
  }
  const std::vector<ExamQuestionRow> questions = ReadPaperQuestions(db, record->FPaperID);
  std::vector<std::u16string> added;
  for (const AccountRow& a : ListOnlineAccounts(db, u"", u"student")) {
    if (!wanted.contains(NoCaseKey(a.FUserId))) continue;
    Query has(db.Prepare("SELECT 1 FROM Exam_StudentPaper WHERE FRecordID=? AND FStudentID=? LIMIT 1")
                  .BindAll(record->FID, a.FUserId));
    if (has.Next()) continue;
    AddExamPaper(db, *record, questions, minutes, a.FUserId, req.UserId());
    added.push_back(a.FUserId);
  }
  if (added.empty()) return SendResponse(req, FailureEnvelope(kNoStudentMsg));
  db.Prepare("UPDATE Exam_Record SET FManCount=FManCount+? WHERE FID=?")
      .BindAll(static_cast<int32_t>(added.size()), record->FID)
      .Run();
  std::u16string data =
      JsonArray(added, [](std::u16string& out, const std::u16string& id) { AppendJsonString(out, id); });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(added.size()), data));
}

}  // namespace mervane
