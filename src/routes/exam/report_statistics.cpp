// Counts over one exam record for the teacher's charts: score bands, and per
// question or per student how many answers there are, how many are right and
// how many are blank. The database does the counting.
#include "base/json.h"
#include "base/text.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/exam/report_routes.h"
#include "routes/exam/report_statistics.h"

namespace mervane {

namespace {
constexpr std::u16string_view kNoQuestionMsg = u"operation failure,unable to find the question";
// The clients' field names are skipped by length, never compared.
constexpr size_t kRecordFieldSkip = 9;
constexpr size_t kListFieldSkip = 5;

// The ratio is a fractional division; a total of 0 makes it NULL, which is in
// no band, as is a ratio above 1.
constexpr const char* kBandsSql =
    "SELECT "
    "COALESCE(SUM(r < 0.6), 0), "
    "COALESCE(SUM(r = 1), 0), "
    "COALESCE(SUM(r < 1 AND r >= 0.9), 0), "
    "COALESCE(SUM(r < 0.9 AND r >= 0.6), 0) "
    "FROM (SELECT CAST(FStudentScore AS REAL) / FTotalScore AS r FROM Exam_StudentPaper WHERE FRecordID=?)";

// The one rule for correct, wrong and blank, wherever answers are counted
// (both statistics routes, the charts, the CSV): blank is no answer; correct
// is a non-empty answer equal to the key, compared exactly (the columns
// ignore case; scoring does not), whatever the points; wrong is the rest.
// A NULL key makes the comparison NULL, which SUM leaves out: wrong.
#define MERVANE_ANSWER_COUNTS                                                        \
  "SELECT COUNT(*), "                                                                \
  "COALESCE(SUM(FStudentAnswer <> '' AND FStudentAnswer = FAnswer COLLATE BINARY), 0), " \
  "COALESCE(SUM(FStudentAnswer IS NULL OR FStudentAnswer = ''), 0) FROM Exam_StudentAnswer "

constexpr const char* kQuestionSql = MERVANE_ANSWER_COUNTS "WHERE FRecordID=? AND FQuestionID=?";

constexpr const char* kStudentPaperSql =
    "SELECT FID FROM Exam_StudentPaper WHERE FRecordID=? AND FStudentID=? ORDER BY rowid LIMIT 1";

// By the paper's index: a paper has a hundred rows, its record a school's
// worth ("+" keeps the planner off the record's index).
constexpr const char* kPaperSql = MERVANE_ANSWER_COUNTS "WHERE +FRecordID=? AND FStudentPaperID=?";
#undef MERVANE_ANSWER_COUNTS

StatisticsEntry ReadEntry(Statement& s) {
  Query q(s);
  StatisticsEntry e;
  if (q.Next()) {
    e.All = q->Int(0);
    e.Correct = q->Int(1);
    e.Blank = q->Int(2);
  }
  e.Accuracy = e.All > 0 ? e.Correct / e.All : 0;
  return e;
}

std::u16string EntriesJson(const std::vector<StatisticsEntry>& entries) {
  return JsonArray(entries, [](std::u16string& out, const StatisticsEntry& e) {
    JsonObject(out)
        .Int(u"FCount1", e.All)
        .Int(u"FCount2", e.Correct)
        .Int(u"FCount3", e.Blank)
        .Int(u"FAccuracy", e.Accuracy)
        .Close();
  });
}

struct ListRequest {
  std::u16string RecordId;
  std::vector<std::u16string> Ids;
};

ListRequest ReadListRequest(const ParsedRequest& req, bool decodeRecordId) {
  auto fields = SplitTokens(req.Body, '&');
  ListRequest r;
  r.RecordId = Utf8ToWide(FieldAfter(fields, 0, kRecordFieldSkip), decodeRecordId && req.UrlEncoded);
  r.Ids = SplitIdList(FieldAfter(fields, 1, kListFieldSkip));
  return r;
}
}  // namespace

ScoreBands CountScoreBands(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare(kBandsSql).BindAll(recordId));
  ScoreBands b;
  if (q.Next()) {
    b.Below60 = q->Int(0);
    b.Full = q->Int(1);
    b.From90 = q->Int(2);
    b.From60 = q->Int(3);
  }
  return b;
}

const char* AnswerCountsSql(AnswerRowsOf of) { return of == AnswerRowsOf::Question ? kQuestionSql : kPaperSql; }

StatisticsEntry CountAnswerRows(CDbAccess& db, AnswerRowsOf of, std::u16string_view recordId, std::u16string_view id) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  return ReadEntry(db.Prepare(AnswerCountsSql(of)).BindAll(recordId, id));
}

StatisticsEntry CountQuestionEntry(CDbAccess& db, std::u16string_view recordId, std::u16string_view questionId) {
  return CountAnswerRows(db, AnswerRowsOf::Question, recordId, questionId);
}

StatisticsEntry CountStudentEntry(CDbAccess& db, std::u16string_view recordId, std::u16string_view studentId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::u16string paperId;
  {
    Query q(db.Prepare(kStudentPaperSql).BindAll(recordId, studentId));
    if (q.Next()) q->Read("FID", paperId);
  }
  // Without a paper the student has no answers; answer rows that belong to
  // no paper are not the student's.
  if (paperId.empty()) return StatisticsEntry{};
  return CountAnswerRows(db, AnswerRowsOf::Paper, recordId, paperId);
}

// The counts are made off the worker from one snapshot: a question and a
// student list over a school's exam are thousands of statements.

void HandleStatisticsExamRecord(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, NullSuccess());
  server.AnswerFromSnapshot(req, [recordId](CDbAccess& db, SnapshotAnswer& answer) {
    ScoreBands b = CountScoreBands(db, recordId);
    std::u16string data;
    JsonObject(data)
        .Int(u"FCount1", b.Below60)
        .Int(u"FCount2", b.Full)
        .Int(u"FCount3", b.From90)
        .Int(u"FCount4", b.From60)
        .Close();
    int64_t total = int64_t{b.Below60} + b.Full + b.From90 + b.From60;
    answer.SetEnvelope(SuccessEnvelope(total, data));
  });
}

namespace {
template <typename Count>
void AnswerEntries(RouteContext& server, ParsedRequest& req, ListRequest r, Count count) {
  if (r.RecordId.empty()) return SendResponse(req, NullSuccess());
  if (r.Ids.empty()) return SendResponse(req, FailureEnvelope(kNoQuestionMsg));
  server.AnswerFromSnapshot(req, [r = std::move(r), count](CDbAccess& db, SnapshotAnswer& answer) {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    std::vector<StatisticsEntry> entries;
    entries.reserve(r.Ids.size());
    for (const std::u16string& id : r.Ids) entries.push_back(count(db, r.RecordId, id));
    answer.SetEnvelope(SuccessEnvelope(static_cast<int64_t>(entries.size()), EntriesJson(entries)));
  });
}
}  // namespace

void HandleStatisticsExamQuestion(RouteContext& server, ParsedRequest& req) {
  AnswerEntries(server, req, ReadListRequest(req, true), CountQuestionEntry);
}

void HandleStatisticsExamStudent(RouteContext& server, ParsedRequest& req) {
  // Neither the record id nor the student ids are URL-decoded by this route.
  AnswerEntries(server, req, ReadListRequest(req, false), CountStudentEntry);
}

}  // namespace mervane
