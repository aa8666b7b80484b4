#include "routes/exam/paper_document.h"

#include <mutex>
#include <unordered_map>

#include "base/json.h"
#include "db/exam_rows.h"

namespace mervane {

std::vector<OptionEntry> CollectOptions(const OptionTexts& options) {
  std::vector<OptionEntry> out;
  for (int i = 0; i < kOptionCount; ++i) {
    if (options[i].empty()) continue;
    out.push_back(OptionEntry{options[i], std::u16string(1, static_cast<char16_t>(u'A' + i))});
  }
  return out;
}

std::vector<StudentAnswerRow> OrderAnswersByPaper(const std::vector<ExamQuestionRow>& questions,
                                                  const std::vector<StudentAnswerRow>& answers) {
  // Rows grouped by question id first, so large papers stay linear.
  std::unordered_map<std::u16string, std::vector<size_t>> byQuestion;
  for (size_t i = 0; i < answers.size(); ++i) byQuestion[answers[i].FQuestionID].push_back(i);
  std::vector<StudentAnswerRow> out;
  out.reserve(answers.size());
  for (const ExamQuestionRow& q : questions) {
    auto it = byQuestion.find(q.FID);
    if (it == byQuestion.end()) continue;
    for (size_t i : it->second) out.push_back(answers[i]);
  }
  return out;
}

std::vector<StudentAnswerRow> OrderAnswersByPaper(CDbAccess& db, const StudentPaperRow& paper) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::vector<ExamQuestionRow> questions = ReadPaperQuestions(db, paper.FPaperID);
  std::vector<StudentAnswerRow> answers = ReadStudentAnswers(db, paper.FID);
  return OrderAnswersByPaper(questions, answers);
}

std::u16string PaperTimeText(const DbDate& date) {
  if (date.Status != DateStatus::Valid || date.Seconds <= DbDate::kDefaultSeconds) return {};
  return FormatDateW(date, kDashPattern);
}

QuestionEntry QuestionEntryFromAnswer(const StudentAnswerRow& row) {
  QuestionEntry q;
  q.FQsID = row.FQuestionID;
  q.FQuestionID = row.FID;
  q.FSubject = row.FSubject;
  q.FType = row.FType;
  q.FScore = row.FScore;
  q.FStudentScore = row.FStudentScore;
  q.OptionsData = CollectOptions(row.FOption);
  return q;
}

QuestionEntry QuestionEntryFromQuestion(const ExamQuestionRow& row) {
  QuestionEntry q;
  q.FQsID = row.FID;
  q.FQuestionID = row.FID;
  q.FSubject = row.FSubject;
  q.FType = row.FType;
  q.FScore = row.FScore;
  q.OptionsData = CollectOptions(row.FOption);
  return q;
}

void AppendQuestionEntry(std::u16string& out, const QuestionEntry& q) {
  JsonObject o(out);
  o.Str(u"FQsID", q.FQsID)
      .Str(u"FQuestionID", q.FQuestionID)
      .Str(u"FSubject", q.FSubject)
      .Str(u"FType", q.FType)
      .Int(u"FScore", q.FScore)
      .Str(u"FAnswer", q.FAnswer)
      .Str(u"FStudentAnswer", q.FStudentAnswer)
      .Int(u"FStudentScore", q.FStudentScore);
  o.Raw(u"OptionsData", JsonArray(q.OptionsData, [](std::u16string& out, const OptionEntry& e) {
          JsonObject(out).Str(u"FOption", e.FOption).Str(u"FTag", e.FTag).Close();
        }));
  o.Close();
}

void AppendPaperDocument(std::u16string& out, const PaperDocument& d, uint32_t m) {
  JsonObject o(out);
  if (m & kPmFID) o.Str(u"FID", d.FID);
  if (m & kPmFPaperID) o.Str(u"FPaperID", d.FPaperID);
  if (m & kPmFPaperName) o.Str(u"FPaperName", d.FPaperName);
  if (m & kPmFStudentID) o.Str(u"FStudentID", d.FStudentID);
  if (m & kPmFRecordID) o.Str(u"FRecordID", d.FRecordID);
  if (m & kPmFStartTimeExt) o.Str(u"FStartTimeExt", d.FStartTimeExt);
  if (m & kPmFEndTimeExt) o.Str(u"FEndTimeExt", d.FEndTimeExt);
  if (m & kPmFPostTimeExt) o.Str(u"FPostTimeExt", d.FPostTimeExt);
  if (m & kPmFTime) o.Int(u"FTime", d.FTime);
  if (m & kPmFTotalScore) o.Int(u"FTotalScore", d.FTotalScore);
  if (m & kPmFStudentScore) o.Int(u"FStudentScore", d.FStudentScore);
  if (m & kPmFIsPost) o.Bool(u"FIsPost", d.FIsPost);
  if (m & kPmQuestionData) o.Raw(u"QuestionData", JsonArray(d.QuestionData, AppendQuestionEntry));
  o.Close();
}

std::u16string PaperDocumentJson(const PaperDocument& doc, uint32_t members) {
  std::u16string out;
  AppendPaperDocument(out, doc, members);
  return out;
}

}  // namespace mervane
