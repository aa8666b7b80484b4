// One student's paper as the teacher reads it: each question, the answer
// given, the key and the points.
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/exam_tools.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/paper_document.h"
#include "routes/json_body.h"

namespace mervane {

void HandleStudentAnswers(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<StudentPaperRow> sp = FindStudentPaper(db, JsonText(*body, "paperid"));
  if (!sp) return SendResponse(req, FailureEnvelope(kPaperNotFoundMsg));
  // The exam's own copy of each question, whatever became of the paper since.
  const std::vector<StudentAnswerRow> rows = ReadStudentAnswers(db, sp->FID);
  std::u16string questions = JsonArray(rows, [](std::u16string& out, const StudentAnswerRow& a) {
    std::u16string options = JsonArray(CollectOptions(a.FOption), [](std::u16string& o, const OptionEntry& e) {
      JsonObject(o).Str(u"FTag", e.FTag).Str(u"FOption", e.FOption).Close();
    });
    JsonObject(out)
        .Str(u"FQsID", a.FQuestionID)
        .Str(u"FSubject", a.FSubject)
        .Str(u"FType", a.FType)
        .Raw(u"OptionsData", options)
        .Str(u"FAnswer", a.FAnswer)
        .Int(u"FScore", a.FScore)
        .Str(u"FStudentAnswer", a.FStudentAnswer)
        .Int(u"FStudentScore", a.FStudentScore)
        .Close();
  });
  std::u16string data;
  JsonObject(data)
      .Str(u"FID", sp->FID)
      .Str(u"FStudentID", sp->FStudentID)
      .Str(u"FRecordID", sp->FRecordID)
      .Str(u"FPaperName", sp->FPaperName)
      .Int(u"FTotalScore", sp->FTotalScore)
      .Int(u"FStudentScore", sp->FStudentScore)
      .Bool(u"FIsPost", sp->FIsPost)
      .Raw(u"QuestionData", questions)
      .Close();
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(rows.size()), data));
}

}  // namespace mervane
