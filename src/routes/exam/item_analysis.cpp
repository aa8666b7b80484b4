#include "routes/exam/item_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "front/route_context.h"
#include "routes/exam/exam_tools.h"
#include "routes/exam/paper_document.h"
#include "routes/json_body.h"

namespace mervane {

ItemStats AnalyseItem(const std::vector<ItemAnswer>& answers, const std::u16string& key) {
  ItemStats s;
  s.Papers = static_cast<int32_t>(answers.size());
  std::vector<std::pair<int32_t, bool>> byScore;
  for (const ItemAnswer& a : answers) {
    const bool correct = !a.Answer.empty() && a.Answer == key;
    s.Correct += correct;
    s.Blank += a.Answer.empty();
    std::array<bool, kOptionCount> seen{};
    for (char16_t c : a.Answer)
      if (c >= u'A' && c < u'A' + kOptionCount) seen[c - u'A'] = true;
    for (int i = 0; i < kOptionCount; ++i) s.Chosen[i] += seen[i];
    byScore.emplace_back(a.PaperScore, correct);
  }
  if (s.Papers > 0) s.Facility = static_cast<double>(s.Correct) / s.Papers;
  if (s.Papers < 2) return s;
  // Among equal scores the correct answers go towards the lower end, so that
  // a tie never makes a question look more discriminating than it is.
  std::sort(byScore.begin(), byScore.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  const size_t group = std::max<size_t>(1, static_cast<size_t>(std::lround(0.27 * s.Papers)));
  int32_t lower = 0, upper = 0;
  for (size_t i = 0; i < group; ++i) {
    lower += byScore[i].second;
    upper += byScore[byScore.size() - 1 - i].second;
  }
  s.Discrimination = static_cast<double>(upper - lower) / static_cast<double>(group);
  return s;
}

namespace {

void BuildItemAnalysis(CDbAccess& db, const std::u16string& recordId, SnapshotAnswer& answer) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::optional<StudentPaperRow> first;
  {
    Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY rowid LIMIT 1").BindAll(recordId));
    if (q.Next()) first = ReadStudentPaperRow(*q);
  }
  if (!first) return answer.SetEnvelope(FailureEnvelope(u"operation failure,unable to find the exam paper"));
  // The questions as the exam's own answer rows hold them (written in paper
  // order at the start), whatever became of the paper since.
  const std::vector<StudentAnswerRow> questions = ReadStudentAnswers(db, first->FID);
  std::map<std::u16string, std::vector<ItemAnswer>> byQuestion;
  Query q(db.Prepare("SELECT a.FQuestionID, a.FStudentAnswer, p.FStudentScore FROM Exam_StudentAnswer a "
                     "JOIN Exam_StudentPaper p ON p.FID=a.FStudentPaperID "
                     "WHERE a.FRecordID=? AND p.FRecordID=a.FRecordID AND p.FIsPost=1")
              .BindAll(recordId));
  while (q.Next()) byQuestion[q->Text(0)].push_back({q->Text(1), q->Int(2)});

  std::u16string data = JsonArray(questions, [&](std::u16string& out, const StudentAnswerRow& row) {
    const ItemStats s = AnalyseItem(byQuestion[row.FQuestionID], row.FAnswer);
    std::u16string chosen = u"[";
    for (int i = 0; i < kOptionCount; ++i) {
      if (i) chosen += u',';
      AppendInt(chosen, s.Chosen[i]);
    }
    chosen += u']';
    std::u16string options = JsonArray(CollectOptions(row.FOption), [](std::u16string& o, const OptionEntry& e) {
      JsonObject(o).Str(u"FTag", e.FTag).Str(u"FOption", e.FOption).Close();
    });
    // Shares as whole thousandths: the writer has no floating point.
    JsonObject o(out);
    o.Str(u"FQsID", row.FQuestionID)
        .Str(u"FSubject", row.FSubject)
        .Str(u"FType", row.FType)
        .Str(u"FAnswer", row.FAnswer)
        .Int(u"FScore", row.FScore)
        .Raw(u"OptionsData", options)
        .Raw(u"Chosen", chosen)
        .Int(u"Blank", s.Blank)
        .Int(u"Correct", s.Correct)
        .Int(u"Papers", s.Papers)
        .Int(u"FacilityPermille", std::lround(s.Facility * 1000));
    if (s.Discrimination)
      o.Int(u"DiscriminationPermille", std::lround(*s.Discrimination * 1000));
    else
      o.Raw(u"DiscriminationPermille", u"null");
    o.Close();
  });
  answer.SetEnvelope(SuccessEnvelope(static_cast<int64_t>(questions.size()), data));
}

}  // namespace

void HandleItemAnalysis(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  const std::u16string recordId = JsonText(*body, "recordid");
  // A school's exam is many thousand rows: read off the worker, from one snapshot.
  server.AnswerFromSnapshot(req, [recordId](CDbAccess& db, SnapshotAnswer& answer) {
    BuildItemAnalysis(db, recordId, answer);
  });
}

}  // namespace mervane
