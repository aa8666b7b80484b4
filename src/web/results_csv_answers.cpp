#include "web/results_csv_answers.h"

#include <cstdio>
#include <mutex>

#include "base/text.h"
#include "db/exam_rows.h"
#include "db/text_checks.h"

namespace mervane {

const std::vector<std::string>& CsvAnswerColumns::Of(const std::u16string& paperId) const {
  auto it = ByPaper.find(paperId);
  return it == ByPaper.end() ? Empty : it->second;
}

CsvAnswerColumns ReadCsvAnswerColumns(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  CsvAnswerColumns out;
  std::optional<StudentPaperRow> first;
  {
    Query q(db.Prepare("SELECT * FROM Exam_StudentPaper WHERE FRecordID=? ORDER BY rowid LIMIT 1").BindAll(recordId));
    if (q.Next()) first = ReadStudentPaperRow(*q);
  }
  if (!first) return out;
  std::unordered_map<std::u16string, size_t> column;
  for (const StudentAnswerRow& row : ReadStudentAnswers(db, first->FID)) {
    if (!column.emplace(row.FQuestionID, out.Head.size()).second) continue;
    out.Head.push_back("Q" + std::to_string(out.Head.size() + 1));
  }
  out.Empty.assign(out.Head.size(), "");
  Query q(db.Prepare("SELECT FStudentPaperID, FQuestionID, FStudentAnswer FROM Exam_StudentAnswer WHERE FRecordID=?")
              .BindAll(recordId));
  while (q.Next()) {
    auto at = column.find(q->Text(1));
    if (at == column.end()) continue;
    auto [it, fresh] = out.ByPaper.try_emplace(q->Text(0), out.Empty);
    it->second[at->second] = WideToUtf8(q->Text(2));
  }
  return out;
}

std::string ExamCsvDisposition(CDbAccess& db, std::u16string_view recordId) {
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    Query q(db.Prepare("SELECT FName FROM Exam_Record WHERE FID=?").BindAll(recordId));
    if (q.Next()) name = WideToUtf8(q->Text(0));
  }
  // Characters no file system or browser objects to, at most 100 bytes of them.
  std::string plain, encoded;
  for (unsigned char c : name) {
    if (plain.size() >= 100) break;
    const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                      c == '_' || c == '.' || c == ' ';
    plain += safe ? static_cast<char>(c) : '_';
    if (safe && c != ' ') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  const size_t used = plain.size();
  while (!plain.empty() && (plain.back() == ' ' || plain.back() == '.')) plain.pop_back();
  while (!plain.empty() && (plain.front() == ' ' || plain.front() == '.')) plain.erase(0, 1);
  if (plain.empty()) return "attachment; filename=\"exam-results.csv\"";
  // A cut in the middle of a character would leave half of it encoded.
  if (!IsUtf8(name.substr(0, used))) encoded.clear();
  std::string out = "attachment; filename=\"" + plain + ".csv\"";
  if (!encoded.empty()) out += "; filename*=UTF-8''" + encoded + ".csv";
  return out;
}

std::vector<std::string> WithAnswers(std::vector<std::string> fields, const std::vector<std::string>& more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

}  // namespace mervane
