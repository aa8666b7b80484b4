// Readers and writers of the five exam tables. Readers fill a fresh row record
// by column name; a NULL column keeps the record's default.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

ExamPaperRow ReadExamPaperRow(const Statement& s);
ExamQuestionRow ReadExamQuestionRow(const Statement& s);
ExamRecordRow ReadExamRecordRow(const Statement& s);
StudentPaperRow ReadStudentPaperRow(const Statement& s);
StudentAnswerRow ReadStudentAnswerRow(const Statement& s);

// Ids are compared by the database (case-insensitive, as every text column).
std::optional<ExamPaperRow> FindExamPaper(CDbAccess& db, std::u16string_view paperId);
std::optional<StudentPaperRow> FindStudentPaper(CDbAccess& db, std::u16string_view studentPaperId);
// The paper only when it belongs to that student.
std::optional<StudentPaperRow> FindOwnStudentPaper(CDbAccess& db, std::u16string_view studentPaperId,
                                                   std::u16string_view studentId);

// A paper's questions by FOrderBy, equal positions in table order.
std::vector<ExamQuestionRow> ReadPaperQuestions(CDbAccess& db, std::u16string_view paperId);
// A student paper's answer rows in table order.
std::vector<StudentAnswerRow> ReadStudentAnswers(CDbAccess& db, std::u16string_view studentPaperId);
// Submitted papers of an exam record.
int32_t CountPostedPapers(CDbAccess& db, std::u16string_view recordId);

enum class WriteMode {
  Add,     // a new row with every column
  Update,  // the columns that change after the start, of the row with the record's FID
};

// Update writes FPostCount.
void AddOrUpdateExamRecord(CDbAccess& db, WriteMode mode, const ExamRecordRow& row);
// Update writes FStudentScore, FPostTime and FIsPost.
void AddOrUpdateStudentPaper(CDbAccess& db, WriteMode mode, const StudentPaperRow& row);
// Update writes FStudentAnswer and FStudentScore.
void AddOrUpdateStudentAnswer(CDbAccess& db, WriteMode mode, const StudentAnswerRow& row);

// The answer rows of a new student paper, one per question in order, each a
// new id and the columns AddOrUpdateStudentAnswer adds (empty answer, score
// 0). Values are kept in UTF-8: a start writes hundreds of thousands of rows.
struct NewAnswerRows {
  struct Question {
    std::string Id, Subject, Answer, Type;
    std::array<std::string, kOptionCount> Options;
    int32_t Score = 0;
  };
  std::string RecordId;
  std::vector<Question> Questions;
};
NewAnswerRows MakeNewAnswerRows(std::u16string_view recordId, const std::vector<ExamQuestionRow>& questions);
void AddNewAnswerRows(CDbAccess& db, const NewAnswerRows& rows, std::string_view studentPaperId);

}  // namespace mervane
