// What the results file adds to each student's row: the answer given to
// every question, and a file name after the exam rather than its id.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db_access.h"

namespace mervane {

struct CsvAnswerColumns {
  std::vector<std::string> Head;  // "Q1", "Q2"... in the paper's order
  // By student paper id: the answers in Head's order ("" when none).
  std::unordered_map<std::u16string, std::vector<std::string>> ByPaper;
  // Padding for a paper without answer rows.
  std::vector<std::string> Empty;
  const std::vector<std::string>& Of(const std::u16string& paperId) const;
};

CsvAnswerColumns ReadCsvAnswerColumns(CDbAccess& db, std::u16string_view recordId);

// The Content-Disposition value: the exam's name (a plain ASCII fallback
// beside the UTF-8 one, RFC 6266), "exam-results" when it has none.
std::string ExamCsvDisposition(CDbAccess& db, std::u16string_view recordId);

// fields with more appended.
std::vector<std::string> WithAnswers(std::vector<std::string> fields, const std::vector<std::string>& more);

}  // namespace mervane
