// The teacher's exam records (running, finished or all) and the students of
// one record.
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/report_records.h"
#include "routes/exam/report_results.h"
#include "routes/exam/report_routes.h"

namespace mervane {

// Dates are stored as fixed-width dash text, so text order is time order.
std::vector<ExamRecordRow> ListExamRecords(CDbAccess& db, std::u16string_view teacher, std::u16string_view kind,
                                           const DbDate& now) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Statement* s;
  if (kind == u"1") {
    s = &db.Prepare(
              "SELECT * FROM Exam_Record WHERE FEndTime>? AND FStartTime<? AND FManCount<>FPostCount AND FUserID=? "
              "ORDER BY rowid")
             .BindAll(now, now, teacher);
  } else if (kind == u"2") {
    // Finished ones of this teacher only: every paper in, or past the end.
    s = &db.Prepare(
              "SELECT * FROM Exam_Record WHERE (FManCount=FPostCount OR FEndTime<?) AND FUserID=? ORDER BY rowid")
             .BindAll(now, teacher);
  } else {
    s = &db.Prepare("SELECT * FROM Exam_Record WHERE FUserID=? ORDER BY rowid").BindAll(teacher);
  }
  Query q(*s);
  std::vector<ExamRecordRow> out;
  while (q.Next()) out.push_back(ReadExamRecordRow(*q));
  return out;
}

void HandleGetExamRecord(RouteContext& server, ParsedRequest& req) {
  std::u16string kind = Utf8ToWide(ValueAfterEquals(req.Body));
  std::vector<ExamRecordRow> records = ListExamRecords(server.Db, req.UserId(), kind, Now());

  std::u16string data = JsonArray(records, [](std::u16string& out, const ExamRecordRow& r) {
    JsonObject(out)
        .Str(u"FID", r.FID)
        .Str(u"FPaperID", r.FPaperID)
        .Str(u"FPaperName", r.FPaperName)
        .Str(u"FStartTime", FormatDateW(r.FStartTime, kSlashPattern))
        .Str(u"FEndTime", FormatDateW(r.FEndTime, kSlashPattern))
        .Str(u"FName", r.FName)
        .Str(u"FUserID", r.FUserID)
        .Int(u"FManCount", r.FManCount)
        .Int(u"FPostCount", r.FPostCount)
        .Close();
  });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(records.size()), data));
}

void HandleGetExamUserByRecordId(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, NullSuccess());
  std::vector<StudentPaperRow> papers = ReadRecordPapers(server.Db, recordId);
  if (papers.empty()) return SendResponse(req, FailureEnvelope(kPaperNotFoundMsg));

  // Unlike the result documents, every time is written with slashes whatever
  // its value, and the submission time is keyed FPostTime.
  std::u16string data = JsonArray(papers, [](std::u16string& out, const StudentPaperRow& p) {
    JsonObject(out)
        .Str(u"FID", p.FID)
        .Str(u"FPaperID", p.FPaperID)
        .Str(u"FPaperName", p.FPaperName)
        .Str(u"FStudentID", p.FStudentID)
        .Str(u"FRecordID", p.FRecordID)
        .Str(u"FStartTimeExt", FormatDateW(p.FStartTime, kSlashPattern))
        .Str(u"FEndTimeExt", FormatDateW(p.FEndTime, kSlashPattern))
        .Str(u"FPostTime", FormatDateW(p.FPostTime, kSlashPattern))
        .Int(u"FTime", p.FTime)
        .Int(u"FTotalScore", p.FTotalScore)
        .Int(u"FStudentScore", p.FStudentScore)
        .Bool(u"FIsPost", p.FIsPost)
        .Close();
  });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(papers.size()), data));
}

}  // namespace mervane
