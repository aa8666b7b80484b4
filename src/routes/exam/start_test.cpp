// Starting a test: one exam record, a paper with its answer rows for every
// online student, and a start command telling each tablet which paper is its.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "db/accounts.h"
#include "front/json.h"
#include "front/my_server.h"
#include "front/text.h"
#include "routes/exam/exam_ids.h"
#include "routes/exam/exam_rows.h"
#include "routes/exam/start_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kNoStudentsMsg = u"operation failure.There is no online students. Unable to start exam.";
constexpr std::u16string_view kStartCommand = u"startdotest";

}  // namespace

void HandleStartDoTest(CMyServer& server, ParsedRequest& req) {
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

  const std::vector<AccountRow> students = ListOnlineAccounts(db, u"", u"student");
  if (students.empty()) {
    SendResponse(req, FailureEnvelope(kNoStudentsMsg));
    return;
  }

  // The plain sum of the scores, whatever their sign; the same for every paper.
  int64_t total = 0;
  for (const ExamQuestionRow& q : questions) total += q.FScore;
  const NewAnswerRows answers = MakeNewAnswerRows(record.FID, questions);

  // All or nothing: a start that fails half-way must not leave a half-made exam.
  DbTransaction txn(db);
  for (const AccountRow& student : students) {
    StudentPaperRow sp;
    sp.FID = NewExamIdW();
    sp.FPaperID = record.FPaperID;
    sp.FPaperName = record.FPaperName;
    sp.FStudentID = student.FUserId;
    sp.FRecordID = record.FID;
    sp.FStartTime = record.FStartTime;
    sp.FEndTime = record.FEndTime;
    sp.FTime = paper->FTime;
    sp.FTotalScore = static_cast<int32_t>(total);
    AddNewAnswerRows(db, answers, WideToUtf8(sp.FID));
    AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
    QueueCommand(db, MakeCommand(teacher, student.FUserId, kStartCommand, sp.FID));
  }
  record.FManCount = static_cast<int32_t>(students.size());
  record.FPostCount = 0;
  record.FUserID = teacher;
  AddOrUpdateExamRecord(db, WriteMode::Add, record);
  txn.Commit();
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
