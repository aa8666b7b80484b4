#include "routes/exam/exam_start.h"

#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/exam_ids.h"
#include "db/exam_rows.h"
#include "db/values.h"
#include "front/route_context.h"

namespace mervane {
namespace {

constexpr std::u16string_view kNoStudentsMsg = u"operation failure.There is no online students. Unable to start exam.";
constexpr std::u16string_view kStartCommand = u"startdotest";
// How long one slice of a start may hold the worker.
constexpr int64_t kSliceMs = 20;

// The plain sum of the scores, whatever their sign; the same for every paper.
int32_t TotalScore(const std::vector<ExamQuestionRow>& questions) {
  int64_t total = 0;
  for (const ExamQuestionRow& q : questions) total += q.FScore;
  return static_cast<int32_t>(total);
}

StudentPaperRow NewPaper(const ExamRecordRow& record, std::u16string_view student, int32_t minutes, int32_t total) {
  StudentPaperRow sp;
  sp.FID = NewExamIdW();
  sp.FPaperID = record.FPaperID;
  sp.FPaperName = record.FPaperName;
  sp.FStudentID = std::u16string(student);
  sp.FRecordID = record.FID;
  sp.FStartTime = record.FStartTime;
  sp.FEndTime = record.FEndTime;
  sp.FTime = minutes;
  sp.FTotalScore = total;
  return sp;
}

}  // namespace

PreparedStart PrepareExamStart(CDbAccess& db, std::u16string_view paperId, std::u16string_view examName,
                               std::u16string_view teacher, std::optional<int32_t> minutes,
                               const std::optional<std::vector<std::u16string>>& only) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<ExamPaperRow> paper = FindExamPaper(db, paperId);
  if (!paper || paper->FID.empty()) return {std::nullopt, kInvalidParameterMsg};
  ExamStart s;
  s.Questions = ReadPaperQuestions(db, paper->FID);
  s.Time = minutes.value_or(paper->FTime);

  ExamRecordRow& record = s.Record;
  record.FID = NewExamIdW();
  record.FName = std::u16string(examName);
  record.FPaperID = paper->FID;
  record.FPaperName = paper->FName;
  record.FStartTime = Now();
  record.FEndTime = record.FStartTime.PlusMinutes(s.Time);
  record.FUserID = std::u16string(teacher);

  s.Students = ListOnlineAccounts(db, u"", u"student");
  if (only) {
    std::unordered_set<std::u16string> wanted;
    for (const std::u16string& id : *only) wanted.insert(NoCaseKey(id));
    std::erase_if(s.Students, [&](const AccountRow& a) { return !wanted.contains(NoCaseKey(a.FUserId)); });
  }
  if (s.Students.empty()) return {std::nullopt, kNoStudentsMsg};
  return {std::move(s), {}};
}

void WriteExamStart(RouteContext& server, ParsedRequest& req, ExamStart start, std::function<void(CDbAccess&)> before,
                    std::function<void(RouteContext&, ParsedRequest&, const ExamRecordRow&)> finish) {
  struct Writing {
    ExamStart S;
    NewAnswerRows Answers;
    int32_t Total = 0;
    std::function<void(CDbAccess&)> Before;
    size_t Next = 0;  // the next student to write
  };
  auto w = std::make_shared<Writing>();
  w->Answers = MakeNewAnswerRows(start.Record.FID, start.Questions);
  w->Total = TotalScore(start.Questions);
  w->S = std::move(start);
  w->Before = std::move(before);

  // A whole school's start is hundreds of thousands of rows: written in
  // slices, so that the tablets' polls are served meanwhile. All or nothing
  // still: the slices share the request's one transaction, and what runs
  // between them reads only what is committed, so no poll can see a command
  // of an exam that is not whole. Each command goes with its paper, so that
  // the last slice holds only the record and the commit.
  server.WriteInSlices(
      req,
      [&server, w] {
        CDbAccess& db = server.Db;
        std::lock_guard<std::recursive_mutex> lock(db.DbLock);
        ExamStart& s = w->S;
        if (w->Before) {
          w->Before(db);
          w->Before = nullptr;
        }
        const int64_t until = CIOCPServer::MonotonicMs() + kSliceMs;
        while (w->Next < s.Students.size()) {
          StudentPaperRow sp = NewPaper(s.Record, s.Students[w->Next].FUserId, s.Time, w->Total);
          AddNewAnswerRows(db, w->Answers, WideToUtf8(sp.FID));
          AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
          QueueCommand(db, MakeCommand(s.Record.FUserID, sp.FStudentID, kStartCommand, sp.FID));
          ++w->Next;
          if (w->Next < s.Students.size() && CIOCPServer::MonotonicMs() >= until) return false;
        }
        s.Record.FManCount = static_cast<int32_t>(s.Students.size());
        s.Record.FPostCount = 0;
        AddOrUpdateExamRecord(db, WriteMode::Add, s.Record);
        return true;
      },
      [w, finish = std::move(finish)](RouteContext& srv, ParsedRequest& r) { finish(srv, r, w->S.Record); });
}

std::u16string AddExamPaper(CDbAccess& db, const ExamRecordRow& record, const std::vector<ExamQuestionRow>& questions,
                            int32_t minutes, std::u16string_view student, std::u16string_view teacher) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  StudentPaperRow sp = NewPaper(record, student, minutes, TotalScore(questions));
  AddNewAnswerRows(db, MakeNewAnswerRows(record.FID, questions), WideToUtf8(sp.FID));
  AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
  QueueCommand(db, MakeCommand(teacher, student, kStartCommand, sp.FID));
  return sp.FID;
}

}  // namespace mervane
