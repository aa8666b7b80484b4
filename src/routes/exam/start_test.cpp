// Starting a test: one exam record, a paper with its answer rows for every
// online student, and a start command telling each tablet which paper is its.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/exam_ids.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/start_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kNoStudentsMsg = u"operation failure.There is no online students. Unable to start exam.";
constexpr std::u16string_view kStartCommand = u"startdotest";
// How long one slice of a start may hold the worker.
constexpr int64_t kSliceMs = 20;

}  // namespace

void HandleStartDoTest(RouteContext& server, ParsedRequest& req) {
  // Field names are not compared: the values follow keys of 7 and 4 bytes.
  auto fields = SplitTokens(req.Body, '&');
  const std::u16string paperId = Utf8ToWide(FieldAfter(fields, 0, 8), req.UrlEncoded);
  const std::u16string examName = Utf8ToWide(FieldAfter(fields, 1, 5), req.UrlEncoded);
  const std::u16string teacher = req.UserId();
  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);

  std::optional<ExamPaperRow> paper = FindExamPaper(db, paperId);
  if (!paper || paper->FID.empty()) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  const std::vector<ExamQuestionRow> questions = ReadPaperQuestions(db, paper->FID);

  ExamRecordRow record;
  record.FID = NewExamIdW();
  record.FName = examName;
  record.FPaperID = paper->FID;
  record.FPaperName = paper->FName;
  record.FStartTime = Now();
  record.FEndTime = record.FStartTime.PlusMinutes(paper->FTime);

  std::vector<AccountRow> students = ListOnlineAccounts(db, u"", u"student");
  if (students.empty()) {
    SendResponse(req, FailureEnvelope(kNoStudentsMsg));
    return;
  }

  // The plain sum of the scores, whatever their sign; the same for every paper.
  int64_t total = 0;
  for (const ExamQuestionRow& q : questions) total += q.FScore;

  struct Start {
    ExamRecordRow Record;
    NewAnswerRows Answers;
    std::vector<AccountRow> Students;
    std::vector<std::u16string> PaperIds;
    int32_t Time = 0;
    int32_t Total = 0;
    std::u16string Teacher;
    size_t Next = 0;  // the next student to write
  };
  auto start = std::make_shared<Start>();
  start->Answers = MakeNewAnswerRows(record.FID, questions);
  start->Record = std::move(record);
  start->Students = std::move(students);
  start->Time = paper->FTime;
  start->Total = static_cast<int32_t>(total);
  start->Teacher = teacher;

  // A whole school's start is hundreds of thousands of rows: written in
  // slices, so that the tablets' polls are served meanwhile. All or nothing
  // still: the slices share the request's one transaction. The commands and
  // the record come last, in the slice that commits, so that no poll between
  // slices can see a command of an exam that is not whole.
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
          sp.FStudentID = s.Students[s.Next].FUserId;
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
          QueueCommand(db, MakeCommand(s.Teacher, s.Students[i].FUserId, kStartCommand, s.PaperIds[i]));
        s.Record.FManCount = static_cast<int32_t>(s.Students.size());
        s.Record.FPostCount = 0;
        s.Record.FUserID = s.Teacher;
        AddOrUpdateExamRecord(db, WriteMode::Add, s.Record);
        return true;
      },
      [](RouteContext&, ParsedRequest& r) { SendResponse(r, NullSuccess()); });
}

}  // namespace mervane
