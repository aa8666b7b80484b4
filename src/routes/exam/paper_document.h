// The paper document that the paper routes send, the option list of a
// question, and a student paper's answer rows put into the paper's order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

struct OptionEntry {
  std::u16string FOption;
  std::u16string FTag;
};

struct QuestionEntry {
  std::u16string FQsID;
  std::u16string FQuestionID;
  std::u16string FSubject;
  std::u16string FType;
  int32_t FScore = 0;
  std::u16string FAnswer;
  std::u16string FStudentAnswer;
  int32_t FStudentScore = 0;
  std::vector<OptionEntry> OptionsData;
};

struct PaperDocument {
  std::u16string FID;
  std::u16string FPaperID;
  std::u16string FPaperName;
  std::u16string FStudentID;
  std::u16string FRecordID;
  std::u16string FStartTimeExt;
  std::u16string FEndTimeExt;
  std::u16string FPostTimeExt;
  int32_t FTime = 0;
  int32_t FTotalScore = 0;
  int32_t FStudentScore = 0;
  bool FIsPost = false;
  std::vector<QuestionEntry> QuestionData;
};

// The non-empty options, tagged by their column letter "A".."J" (an empty
// option leaves its letter out; later letters do not move up).
std::vector<OptionEntry> CollectOptions(const OptionTexts& options);

// For each question in order, every answer row naming it (exact id text), in
// the rows' own order. Rows whose question left the paper are dropped.
std::vector<StudentAnswerRow> OrderAnswersByPaper(const std::vector<ExamQuestionRow>& questions,
                                                  const std::vector<StudentAnswerRow>& answers);
// The same, reading the paper's questions and the student paper's answer rows.
std::vector<StudentAnswerRow> OrderAnswersByPaper(CDbAccess& db, const StudentPaperRow& paper);

// A time as the documents show it: dashes when it is a valid date later than
// the missing date 1000-01-01 00:00:00, else empty.
std::u16string PaperTimeText(const DbDate& date);

// A question entry of a student's answer row: the question's id as FQsID, the
// row's own id as FQuestionID, its options collected. Answers are left empty;
// routes that show them fill them in.
QuestionEntry QuestionEntryFromAnswer(const StudentAnswerRow& row);
// A question entry of a bank question: its id in both id members.
QuestionEntry QuestionEntryFromQuestion(const ExamQuestionRow& row);

// Which document members to write; QuestionData always comes last.
enum PaperMember : uint32_t {
  kPmFID = 1u << 0,
  kPmFPaperID = 1u << 1,
  kPmFPaperName = 1u << 2,
  kPmFStudentID = 1u << 3,
  kPmFRecordID = 1u << 4,
  kPmFStartTimeExt = 1u << 5,
  kPmFEndTimeExt = 1u << 6,
  kPmFPostTimeExt = 1u << 7,
  kPmFTime = 1u << 8,
  kPmFTotalScore = 1u << 9,
  kPmFStudentScore = 1u << 10,
  kPmFIsPost = 1u << 11,
  kPmQuestionData = 1u << 12,
};
inline constexpr uint32_t kAllPaperMembers = (1u << 13) - 1;

// The document as one JSON object, members in the fixed order, no blanks.
void AppendPaperDocument(std::u16string& out, const PaperDocument& doc, uint32_t members = kAllPaperMembers);
std::u16string PaperDocumentJson(const PaperDocument& doc, uint32_t members = kAllPaperMembers);
// One question object with all its members, and its options.
void AppendQuestionEntry(std::u16string& out, const QuestionEntry& q);

}  // namespace mervane
