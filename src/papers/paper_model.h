// A paper and its questions as the tables hold them, and the checks every way
// in (the JSON file, the question files, the console's editor) makes before
// anything is stored.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"

namespace mervane {

struct PaperFile {
  ExamPaperRow Paper;
  std::vector<ExamQuestionRow> Questions;  // FPaperID is the paper's FID
  // Where each question came from ("line 12"), for messages; when shorter than
  // Questions the rest are named "questions[i]".
  std::vector<std::string> Where;
};

// The question kinds the editor makes and the question files map to (FType).
// The student page reads any kind containing "multi" as multiple choice;
// other kinds, written by older tools, are stored as they come.
inline constexpr std::u16string_view kKindSingle = u"single";
inline constexpr std::u16string_view kKindMultiple = u"multiple";
inline constexpr std::u16string_view kKindTrueFalse = u"truefalse";
inline constexpr std::u16string_view kKindText = u"text";
inline constexpr std::u16string_view kTrueText = u"True";
inline constexpr std::u16string_view kFalseText = u"False";

// "" when the paper may be stored; otherwise the first fault, named by the
// question's place and field ("questions[2].FAnswer: ..."). Ids, names and
// texts as the tables take them, FTime at least 1, question ids unique
// (letter case ignored), and for the four kinds above an answer that fits
// the options.
std::string CheckPaper(const PaperFile& paper);

// The place of question i in messages.
std::string QuestionPlace(const PaperFile& paper, size_t i);

// Letter of option i ("A" for 0).
inline char16_t OptionLetter(int i) { return static_cast<char16_t>(u'A' + i); }

// The options up to the last non-empty one.
int OptionsUsed(const ExamQuestionRow& q);

}  // namespace mervane
