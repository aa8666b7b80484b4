// Regrading one question of one exam: its key and points in that exam's
// answer rows (the bank's question stays as it is), and every paper's score
// recomputed from its rows by the rule scoring uses. All or nothing, in
// slices for a school's exam.
#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/text_checks.h"
#include "front/route_context.h"
#include "routes/exam/exam_tools.h"
#include "routes/json_body.h"

namespace mervane {

namespace {

constexpr int64_t kSliceMs = 20;
constexpr int64_t kMaxPoints = 10000;

struct Regrade {
  std::u16string RecordId, QuestionId, Key;
  int32_t Points = 0;
  std::vector<std::pair<std::u16string, bool>> Papers;  // id, handed in
  size_t Next = 0;
};

void RegradePaper(CDbAccess& db, const Regrade& g, const std::u16string& paperId, bool posted) {
  // Right is the exact text of the key, as when the paper was handed in; a
  // paper not handed in has scored nothing yet.
  db.Prepare("UPDATE Exam_StudentAnswer SET FAnswer=?, FScore=?, FStudentScore=CASE WHEN ? AND "
             "FStudentAnswer=? COLLATE BINARY THEN ? ELSE 0 END WHERE FStudentPaperID=? AND FQuestionID=?")
      .BindAll(g.Key, g.Points, posted, g.Key, g.Points, paperId, g.QuestionId)
      .Run();
  // Negative scores never lower the total; the paper's total is the plain sum.
  db.Prepare("UPDATE Exam_StudentPaper SET "
             "FStudentScore=CASE WHEN FIsPost THEN (SELECT MIN(COALESCE(SUM(MAX(a.FStudentScore,0)),0),2147483647) "
             "FROM Exam_StudentAnswer a WHERE a.FStudentPaperID=Exam_StudentPaper.FID) ELSE FStudentScore END, "
             "FTotalScore=(SELECT COALESCE(SUM(a.FScore),0) FROM Exam_StudentAnswer a "
             "WHERE a.FStudentPaperID=Exam_StudentPaper.FID) WHERE FID=?")
      .BindAll(paperId)
      .Run();
}

}  // namespace

void HandleRegrade(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body || !(*body)["answer"].isString()) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  auto g = std::make_shared<Regrade>();
  g->RecordId = JsonText(*body, "recordid");
  g->QuestionId = JsonText(*body, "questionid");
  g->Key = JsonText(*body, "answer");
  const int64_t points = JsonInt(*body, "score", kMaxPoints + 1, -kMaxPoints, kMaxPoints);
  if (points > kMaxPoints || CheckText(WideToUtf8(g->Key))) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  g->Points = static_cast<int32_t>(points);

  CDbAccess& db = server.Db;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  {
    Query q(db.Prepare("SELECT 1 FROM Exam_StudentAnswer WHERE FRecordID=? AND FQuestionID=? LIMIT 1")
                .BindAll(g->RecordId, g->QuestionId));
    if (g->RecordId.empty() || g->QuestionId.empty() || !q.Next())
      return SendResponse(req, FailureEnvelope(u"operation failure,unable to find the question in this exam"));
  }
  {
    Query q(db.Prepare("SELECT FID, FIsPost FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY rowid").BindAll(g->RecordId));
    while (q.Next()) g->Papers.emplace_back(q->Text(0), q->Int(1) != 0);
  }
  server.WriteInSlices(
      req,
      [&server, g] {
        const int64_t until = CIOCPServer::MonotonicMs() + kSliceMs;
        while (g->Next < g->Papers.size()) {
          RegradePaper(server.Db, *g, g->Papers[g->Next].first, g->Papers[g->Next].second);
          ++g->Next;
          if (g->Next < g->Papers.size() && CIOCPServer::MonotonicMs() >= until) return false;
        }
        return true;
      },
      [g](RouteContext&, ParsedRequest& r) {
        std::u16string data;
        JsonObject(data).Int(u"papers", static_cast<int64_t>(g->Papers.size())).Close();
        SendResponse(r, SuccessEnvelope(0, data));
      });
}

}  // namespace mervane
