// An exam for the students the teacher chose, with the duration the teacher
// chose: the papers, answer rows and start commands of an ordinary start.
#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/exam_ids.h"
#include "db/exam_rows.h"
#include "db/roles.h"
#include "front/route_context.h"
#include "routes/exam/exam_tools.h"
#include "routes/json_body.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNoStudentsMsg = u"operation failure.There is no online students. Unable to start exam.";
constexpr int64_t kSliceMs = 20;
constexpr int64_t kMaxMinutes = 24 * 60;

struct Start {
  ExamRecordRow Record;
  NewAnswerRows Answers;
  std::vector<std::u16string> Students;
  std::vector<std::u16string> PaperIds;
  int32_t Time = 0, Total = 0;
  size_t Next = 0;
};

// The listed ids that are student accounts, as stored, each once.
std::vector<std::u16string> ChosenStudents(CDbAccess& db, const std::vector<std::u16string>& ids) {
  std::vector<std::u16string> out;
  for (const std::u16string& id : ListedAccounts(db, ids)) {
    std::optional<AccountRow> row = FindAccount(db, id);
    if (row && RoleIs(row->FRole, u"student")) out.push_back(row->FUserId);
  }
  return out;
}

}  // namespace

void HandleStartForStudents(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<ExamPaperRow> paper = FindExamPaper(db, JsonText(*body, "paperid"));
  if (!paper || paper->FID.empty()) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  const int64_t minutes = body->isMember("minutes") ? JsonInt(*body, "minutes", -1, 0, kMaxMinutes) : 0;
  if (minutes < 0) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  std::optional<std::vector<std::u16string>> ids = JsonTexts(*body, "ids");
  if (!ids && body->isMember("ids")) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));

  auto start = std::make_shared<Start>();
  if (ids) {
    start->Students = ChosenStudents(db, *ids);
  } else {
    for (AccountRow& a : ListOnlineAccounts(db, u"", u"student")) start->Students.push_back(std::move(a.FUserId));
  }
  if (start->Students.empty()) return SendResponse(req, FailureEnvelope(kNoStudentsMsg));

  const std::vector<ExamQuestionRow> questions = ReadPaperQuestions(db, paper->FID);
  int64_t total = 0;
  for (const ExamQuestionRow& q : questions) total += q.FScore;
  start->Time = minutes > 0 ? static_cast<int32_t>(minutes) : paper->FTime;
  start->Total = static_cast<int32_t>(total);
  ExamRecordRow& record = start->Record;
  record.FID = NewExamIdW();
  std::u16string name = JsonText(*body, "name");
  record.FName = name.empty() ? paper->FName : name;
  record.FPaperID = paper->FID;
  record.FPaperName = paper->FName;
  record.FStartTime = Now();
  record.FEndTime = record.FStartTime.PlusMinutes(start->Time);
  record.FUserID = req.UserId();
  start->Answers = MakeNewAnswerRows(record.FID, questions);

  // All or nothing in the request's one transaction, in slices so that polls
  // are served meanwhile; commands and record last, as the tablets' start does.
  server.WriteInSlices(
      req,
      [&server, start] {
        CDbAccess& db = server.Db;
        Start& s = *start;
        const int64_t until = CIOCPServer::MonotonicMs() + kSliceMs;
        while (s.Next < s.Students.size()) {
          StudentPaperRow sp;
          sp.FID = NewExamIdW();
          sp.FPaperID = s.Record.FPaperID;
          sp.FPaperName = s.Record.FPaperName;
          sp.FStudentID = s.Students[s.Next];
          sp.FRecordID = s.Record.FID;
          sp.FStartTime = s.Record.FStartTime;
          sp.FEndTime = s.Record.FEndTime;
          sp.FTime = s.Time;
          sp.FTotalScore = s.Total;
          AddNewAnswerRows(db, s.Answers, WideToUtf8(sp.FID));
          AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
          s.PaperIds.push_back(std::move(sp.FID));
          ++s.Next;
          if (s.Next < s.Students.size() && CIOCPServer::MonotonicMs() >= until) return false;
        }
        for (size_t i = 0; i < s.Students.size(); ++i)
          QueueCommand(db, MakeCommand(s.Record.FUserID, s.Students[i], u"startdotest", s.PaperIds[i]));
        s.Record.FManCount = static_cast<int32_t>(s.Students.size());
        AddOrUpdateExamRecord(db, WriteMode::Add, s.Record);
        return true;
      },
      [start](RouteContext&, ParsedRequest& r) {
        std::u16string data;
        JsonObject(data).Str(u"FID", start->Record.FID).Int(u"FManCount", start->Record.FManCount).Close();
        SendResponse(r, SuccessEnvelope(0, data));
      });
}

}  // namespace mervane
