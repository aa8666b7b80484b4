// Reading a submitted answer sheet and scoring it against the answer rows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"

namespace mervane {

struct AnswerPair {
  std::u16string RowId;  // the answer row's FID, sent as "FQuestionID"
  std::u16string Answer;
};

struct AnswerSheet {
  std::u16string FID;  // the student paper
  std::vector<AnswerPair> Pairs;  // in array order
};

// Strict JSON: an object whose "FID" and each "resultdata" element's
// "FQuestionID" and "FAnswer" are strings when present (absent reads as
// empty), with "resultdata" an array of objects when present. Anything else,
// or an empty "FID", gives nothing.
std::optional<AnswerSheet> ParseAnswerSheet(std::string_view json);

struct ScoredAnswer {
  std::u16string RowId;  // empty when the pair named no row of the paper
  std::u16string Answer;
  int32_t Score = 0;
};

struct ScoredSheet {
  std::vector<ScoredAnswer> Answers;  // one per pair that counts, in pair order
  int32_t Total = 0;                  // the positive scores only
};

// A pair is right when its text equals the row's correct answer exactly
// (case, blanks and order all count). Rows are found by exact id among the
// paper-ordered rows; the first of equal ids wins. A question named more than
// once counts once, by the last pair that names one of its rows; the earlier
// pairs are dropped, so no sheet scores above the paper's total.
ScoredSheet ScoreAnswerSheet(const std::vector<StudentAnswerRow>& ordered, const std::vector<AnswerPair>& pairs);

}  // namespace mervane
