#include "web/results_csv.h"

#include "base/json.h"
#include "base/text.h"
#include "db/values.h"
#include "front/route_context.h"
#include "front/snapshot_answer.h"
#include "routes/exam/paper_access.h"
#include "routes/exam/report_statistics.h"
#include "web/results_csv_answers.h"

namespace mervane {

// Correct, wrong and blank come from the statistics' one counting rule, so
// the file, the console's table and the charts agree.
const char* const kResultsCsvSql =
    "SELECT p.FID AS FID, p.FStudentID AS FStudentID, u.FUserName AS FUserName, p.FStudentScore AS FStudentScore, "
    "p.FTotalScore AS FTotalScore, p.FIsPost AS FIsPost, p.FPostTime AS FPostTime "
    "FROM Exam_StudentPaper p LEFT JOIN User_Pad u ON u.FUserId=p.FStudentID "
    "WHERE p.FRecordID=? ORDER BY p.FStudentID";

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula; a
// leading quote makes it text (a student's name is no formula).
bool ReadAsFormula(const std::string& cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

}  // namespace

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string f = ReadAsFormula(fields[i]) ? "'" + fields[i] : fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char ch : f) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out + "\r\n";
}

namespace {

void BuildResultsCsvAnswer(CDbAccess& db, std::u16string_view recordId, SnapshotAnswer& answer) {
  std::string csv = "\xEF\xBB\xBF";  // the byte-order mark tells spreadsheets it is UTF-8
  const CsvAnswerColumns answers = ReadCsvAnswerColumns(db, recordId);
  csv += CsvRecord(WithAnswers({"Student ID", "Name", "Score", "Total score", "Submitted", "Submitted at", "Correct",
                                "Wrong", "Blank"}, answers.Head));
  size_t rows = 0;
  Query q(db.Prepare(kResultsCsvSql).BindAll(recordId));
  while (q.Next()) {
    std::u16string paperId, student, name;
    int32_t score = 0, total = 0;
    bool posted = false;
    DbDate postTime = DbDate::Null();
    q->Read("FStudentID", student);
    q->Read("FUserName", name);
    q->Read("FStudentScore", score);
    q->Read("FTotalScore", total);
    q->Read("FIsPost", posted);
    q->Read("FPostTime", postTime);
    q->Read("FID", paperId);
    const StatisticsEntry c = CountAnswerRows(db, AnswerRowsOf::Paper, recordId, paperId);
    const int32_t correct = c.Correct, blank = c.Blank;
    const int32_t wrong = c.All - correct - blank > 0 ? c.All - correct - blank : 0;
    csv += CsvRecord(WithAnswers({WideToUtf8(student), WideToUtf8(name), std::to_string(score), std::to_string(total),
                                  posted ? "yes" : "no", posted ? FormatDate(postTime, kDashPattern) : "",
                                  std::to_string(correct), std::to_string(wrong), std::to_string(blank)},
                                 answers.Of(paperId)));
    ++rows;
  }
  if (rows == 0) return answer.SetEnvelope(FailureEnvelope(kPaperNotFoundMsg));
  answer.WebHeaders = "Content-Type: text/csv; charset=utf-8\r\nCache-Control: no-store\r\n"
                      "Content-Disposition: " + ExamCsvDisposition(db, recordId) + "\r\n";
  answer.Bytes = std::move(csv);
}

}  // namespace

void HandleResultsCsv(RouteContext& server, ParsedRequest& req) {
  std::u16string recordId = Utf8ToWide(ValueAfterEquals(req.Body), req.UrlEncoded);
  if (recordId.empty()) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  // A school's exam is thousands of rows: read off the worker, from one snapshot.
  server.AnswerFromSnapshot(req, [recordId](CDbAccess& db, SnapshotAnswer& answer) {
    BuildResultsCsvAnswer(db, recordId, answer);
  });
}

}  // namespace mervane
