// Every student's scored paper of one exam record.
#include "routes/exam/report_results.h"

#include <mutex>
#include <unordered_map>

#include "front/json.h"
#include "front/my_server.h"
#include "front/text.h"
#include "routes/exam/exam_rows.h"
#include "routes/exam/report_routes.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNoPaperMsg = u"operation failure,unable to find the exam paper";

// Ids match in the database ignoring ASCII case (the columns' NOCASE
// collation); grouping in memory folds the same way so that each paper gets
// exactly the rows its own lookup would have found.
std::u16string FoldId(std::u16string_view id) {
  std::u16string out(id);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

template <typename Row>
using RowsById = std::unordered_map<std::u16string, std::vector<Row>>;

// A NULL id reads as "", so the papers' ids are matched as "" too.
constexpr const char* kQuestionsSql =
    "SELECT * FROM Exam_Questions WHERE FPaperID IN "
    "(SELECT COALESCE(FPaperID, '') FROM Exam_StudentPaper WHERE FRecordID=?) "
    "ORDER BY FOrderBy ASC, rowid ASC";
constexpr const char* kAnswersSql =
    "SELECT * FROM Exam_StudentAnswer WHERE FStudentPaperID IN "
    "(SELECT COALESCE(FID, '') FROM Exam_StudentPaper WHERE FRecordID=?) "
    "ORDER BY rowid";

}  // namespace

std::vector<StudentPaperRow> ReadRecordPapers(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<StudentPaperRow> out;
  Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY FStudentID ASC, rowid ASC")
              .BindAll(recordId));
  while (q.Next()) out.push_back(ReadStudentPaperRow(*q));
  return out;
}

PaperDocument ResultDocument(const StudentPaperRow& paper, std::vector<StudentAnswerRow> ordered) {
  PaperDocument d;
  d.FID = paper.FID;
  d.FPaperID = paper.FPaperID;
  d.FPaperName = paper.FPaperName;
  d.FStudentID = paper.FStudentID;
  d.FRecordID = paper.FRecordID;
  d.FStartTimeExt = PaperTimeText(paper.FStartTime);
  d.FEndTimeExt = PaperTimeText(paper.FEndTime);
  d.FPostTimeExt = PaperTimeText(paper.FPostTime);
  d.FTime = paper.FTime;
  d.FTotalScore = paper.FTotalScore;
  d.FStudentScore = paper.FStudentScore;
  d.FIsPost = paper.FIsPost;
  d.QuestionData.reserve(ordered.size());
  for (StudentAnswerRow& row : ordered) {
    QuestionEntry e = QuestionEntryFromAnswer(row);
    e.FAnswer = std::move(row.FAnswer);
    e.FStudentAnswer = std::move(row.FStudentAnswer);
    d.QuestionData.push_back(std::move(e));
  }
  return d;
}

std::vector<PaperDocument> ReadRecordResults(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<StudentPaperRow> papers = ReadRecordPapers(db, recordId);
  if (papers.empty()) return {};

  RowsById<ExamQuestionRow> questions;
  {
    Query q(db.Prepare(kQuestionsSql).BindAll(recordId));
    while (q.Next()) {
      ExamQuestionRow row = ReadExamQuestionRow(*q);
      questions[FoldId(row.FPaperID)].push_back(std::move(row));
    }
  }
  RowsById<StudentAnswerRow> answers;
  {
    Query q(db.Prepare(kAnswersSql).BindAll(recordId));
    while (q.Next()) {
      StudentAnswerRow row = ReadStudentAnswerRow(*q);
      answers[FoldId(row.FStudentPaperID)].push_back(std::move(row));
    }
  }

  static const std::vector<ExamQuestionRow> kNoQuestions;
  static const std::vector<StudentAnswerRow> kNoAnswers;
  std::vector<PaperDocument> docs;
  docs.reserve(papers.size());
  for (const StudentPaperRow& paper : papers) {
    auto qs = questions.find(FoldId(paper.FPaperID));
    auto as = answers.find(FoldId(paper.FID));
    docs.push_back(ResultDocument(paper, OrderAnswersByPaper(qs == questions.end() ? kNoQuestions : qs->second,
                                                             as == answers.end() ? kNoAnswers : as->second)));
  }
  return docs;
}

void HandleGetExamPaperResult(CMyServer& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, NullSuccess());
  std::vector<PaperDocument> docs = ReadRecordResults(server.Db, recordId);
  if (docs.empty()) return SendResponse(req, FailureEnvelope(kNoPaperMsg));

  // The client takes the documents' count from the array; the total stays 0.
  SendResponse(req, SuccessEnvelope(0, JsonArray(docs, [](std::u16string& out, const PaperDocument& d) {
                                      AppendPaperDocument(out, d);
                                    })));
}

}  // namespace mervane
