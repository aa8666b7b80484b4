// The teacher's view of the question bank: the list of papers and one paper
// with its questions and correct answers.
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/exam/paper_document.h"
#include "routes/exam/report_routes.h"

namespace mervane {

namespace {
constexpr std::u16string_view kNoPaperFoundMsg = u"no paper found";

// What the bank holds carries no student, time or submission.
constexpr uint32_t kBankPaperMembers = kPmFID | kPmFPaperID | kPmFPaperName | kPmFTime | kPmFTotalScore | kPmQuestionData;

std::u16string NoPaperFound(std::u16string_view code) { return ResponseEnvelope(code, kNoPaperFoundMsg, 0, u"null"); }
}  // namespace

void HandleGetTeacherPaper(RouteContext& server, ParsedRequest& req) {
  std::vector<ExamPaperRow> papers;
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    Query q(server.Db.Prepare("SELECT * FROM Exam_Papers ORDER BY rowid"));
    while (q.Next()) papers.push_back(ReadExamPaperRow(*q));
  }
  if (papers.empty()) return SendResponse(req, NoPaperFound(u"1"));

  std::u16string data = JsonArray(papers, [](std::u16string& out, const ExamPaperRow& p) {
    JsonObject(out)
        .Str(u"FID", p.FID)
        .Str(u"FName", p.FName)
        .Int(u"FTime", p.FTime)
        .Str(u"FCreateDate", FormatDateW(p.FCreateDate, kSlashPattern))
        .Str(u"FType", p.FType)
        .Close();
  });
  // The client reads resultTotal as "found", not as a count.
  SendResponse(req, SuccessEnvelope(1, data));
}

void HandleGetPaperDetail(RouteContext& server, ParsedRequest& req) {
  std::u16string paperId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (paperId.empty()) return SendResponse(req, NoPaperFound(u"2"));

  std::optional<ExamPaperRow> paper;
  std::vector<ExamQuestionRow> questions;
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    paper = FindExamPaper(server.Db, paperId);
    if (paper) {
      // The stored id, not the request's spelling of it; table order.
      Query q(server.Db.Prepare("SELECT * FROM Exam_Questions WHERE FPaperID=? ORDER BY rowid").BindAll(paper->FID));
      while (q.Next()) questions.push_back(ReadExamQuestionRow(*q));
    }
  }
  if (!paper) return SendResponse(req, NoPaperFound(u"1"));

  PaperDocument doc;
  doc.FID = paper->FID;
  doc.FPaperID = paper->FID;
  doc.FPaperName = paper->FName;
  doc.FTime = paper->FTime;
  doc.QuestionData.reserve(questions.size());
  for (const ExamQuestionRow& q : questions) {
    doc.FTotalScore += q.FScore;
    QuestionEntry e = QuestionEntryFromQuestion(q);
    e.FAnswer = q.FAnswer;
    doc.QuestionData.push_back(std::move(e));
  }
  SendResponse(req, SuccessEnvelope(1, PaperDocumentJson(doc, kBankPaperMembers)));
}

}  // namespace mervane
