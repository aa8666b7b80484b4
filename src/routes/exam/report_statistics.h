// The counts behind the statistics routes, each computed by the database.
#pragma once
#include <cstdint>
#include <string_view>

#include "db/db_access.h"

namespace mervane {

// Student papers of a record by score / total: below 0.6, exactly 1,
// [0.9, 1) and [0.6, 0.9). A total of 0 or a ratio above 1 is in no band.
struct ScoreBands {
  int32_t Below60 = 0;
  int32_t Full = 0;
  int32_t From90 = 0;
  int32_t From60 = 0;
};

// Answer rows, correct ones and blank ones; accuracy is correct / all,
// truncated (1 only when every row is correct), and 0 when there are no rows.
struct StatisticsEntry {
  int32_t All = 0;
  int32_t Correct = 0;
  int32_t Blank = 0;
  int32_t Accuracy = 0;
};

ScoreBands CountScoreBands(CDbAccess& db, std::u16string_view recordId);

enum class AnswerRowsOf { Question, Paper };
// The one counting rule of correct, wrong and blank: blank is no answer;
// correct is a non-empty answer equal to the key by exact comparison,
// whatever the points; wrong is the rest (All - Correct - Blank, never below
// 0). Over the record's answer rows of one question or of one student paper.
// Its statement: the record id, then the question's or the paper's id.
const char* AnswerCountsSql(AnswerRowsOf of);
StatisticsEntry CountAnswerRows(CDbAccess& db, AnswerRowsOf of, std::u16string_view recordId, std::u16string_view id);

StatisticsEntry CountQuestionEntry(CDbAccess& db, std::u16string_view recordId, std::u16string_view questionId);
// The rows of the student's paper in the record; no paper, no rows.
StatisticsEntry CountStudentEntry(CDbAccess& db, std::u16string_view recordId, std::u16string_view studentId);

}  // namespace mervane
