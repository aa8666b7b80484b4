// Question files in the formats teachers' learning platforms write (GIFT,
// Aiken, Moodle XML) and the paper's own JSON: reading one into a paper, with
// what was left out and why, and writing a paper back out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "papers/paper_model.h"

namespace mervane {

enum class PaperFormat { Json, Gift, Aiken, MoodleXml };

// "json", "gift", "aiken", "xml" (or "moodle"), any letter case.
std::optional<PaperFormat> FormatByName(std::string_view name);
// By the file name's extension: .json, .gift, .txt (Aiken), .xml.
std::optional<PaperFormat> FormatOfFile(std::string_view path);
const char* FormatName(PaperFormat f);

// One question as a file gives it, before it becomes a row.
struct ReadQuestion {
  std::u16string Title;
  std::u16string Text;
  std::u16string Kind;  // kKindSingle .. kKindText
  std::vector<std::u16string> Options;
  std::vector<bool> Right;  // per option, for the choice kinds
  std::u16string Key;       // the short-text answer
  std::optional<int32_t> Points;
  std::string Where;  // "line 12", "<question> 3 (line 40)"
};

// A question of a kind the paper cannot hold: never dropped without a word.
struct SkippedQuestion {
  std::string Where;
  std::string Kind;  // "essay", "matching", "numerical", "cloze", "description", ...
  std::u16string Title;
  std::string Why;
};

struct QuestionList {
  std::vector<ReadQuestion> Questions;
  std::vector<SkippedQuestion> Skipped;
  std::vector<std::string> Notes;  // what was changed on the way in
};

// Each reader refuses a bad file whole: nullopt, and error names the line.
std::optional<QuestionList> ReadGift(std::string_view text, std::string* error);
std::optional<QuestionList> ReadAiken(std::string_view text, std::string* error);
std::optional<QuestionList> ReadMoodleXml(std::string_view text, std::string* error);

std::string WriteGift(const PaperFile& paper);
std::string WriteMoodleXml(const PaperFile& paper);

// What the file is imported as. For the question formats the paper's id is
// Id (its questions Id-q1, Id-q2, ...) and its name and minutes are these;
// for JSON they replace the file's own when given.
struct ImportOptions {
  std::u16string Id;
  std::u16string Name;
  int32_t Minutes = 0;  // 0: not given
};

struct ImportedPaper {
  PaperFile Paper;
  std::vector<SkippedQuestion> Skipped;
  std::vector<std::string> Notes;
};

// Reads and checks (CheckPaper) the whole file; nullopt with the reason.
std::optional<ImportedPaper> ImportQuestionFile(std::string_view text, PaperFormat format, const ImportOptions& o,
                                                const DbDate& now, std::string* error);
std::string ExportPaper(const PaperFile& paper, PaperFormat format);

// The kind a stored question is written out as: its FType when one of the
// four, else what its options and answer say.
std::u16string_view ExportKind(const ExamQuestionRow& q);

// HTML as plain text: tags out (line and paragraph ends as line breaks),
// entities decoded, blanks as a browser shows them.
std::string HtmlToPlain(std::string_view html);

// CR LF and lone CR as LF: text files come from every platform, and a CR
// inside a question's text is none the teacher meant.
std::string UnixLineEnds(std::string_view text);

// Gives the paper and its questions new ids: Id, Id-q1, Id-q2, ...
void RenumberPaper(PaperFile& paper, const std::u16string& id);

}  // namespace mervane
