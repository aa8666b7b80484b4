#include "papers/paper_model.h"

#include <map>

#include "base/text.h"
#include "base/text_checks.h"

namespace mervane {

namespace {

// Why the answer does not fit the kind's options; nullptr when it does.
const char* CheckKind(const ExamQuestionRow& q) {
  const std::u16string& k = q.FType;
  if (k == kKindText) {
    if (OptionsUsed(q) > 0) return "a short-text question has no options";
    if (q.FAnswer.empty()) return "a short-text question needs the expected text";
    return nullptr;
  }
  if (k == kKindTrueFalse) {
    if (q.FOption[0] != kTrueText || q.FOption[1] != kFalseText || OptionsUsed(q) != 2)
      return "a true/false question has exactly the options \"True\" and \"False\"";
    if (q.FAnswer != u"A" && q.FAnswer != u"B") return "must be A (True) or B (False)";
    return nullptr;
  }
  if (k != kKindSingle && k != kKindMultiple) return nullptr;
  int filled = 0;
  for (const std::u16string& o : q.FOption) filled += o.empty() ? 0 : 1;
  if (filled < 2) return "a choice question needs at least two options";
  if (q.FAnswer.empty()) return "must name the right option";
  if (k == kKindSingle && q.FAnswer.size() != 1) return "must be one option letter";
  int last = -1;
  for (char16_t ch : q.FAnswer) {
    int i = ch - u'A';
    if (i < 0 || i >= kOptionCount || q.FOption[i].empty()) return "must be letters of options that have a text";
    if (i <= last) return "must be option letters in option order, each once";
    last = i;
  }
  return nullptr;
}

}  // namespace

int OptionsUsed(const ExamQuestionRow& q) {
  int used = 0;
  for (int i = 0; i < kOptionCount; ++i)
    if (!q.FOption[i].empty()) used = i + 1;
  return used;
}

std::string QuestionPlace(const PaperFile& paper, size_t i) {
  return i < paper.Where.size() ? paper.Where[i] : "questions[" + std::to_string(i) + "]";
}

std::string CheckPaper(const PaperFile& file) {
  const ExamPaperRow& p = file.Paper;
  auto fault = [](const std::string& where, const char* field, const char* why) {
    return where + field + ": " + why;
  };
  if (const char* why = CheckId(WideToUtf8(p.FID))) return fault("", "FID", why);
  if (const char* why = CheckLine(WideToUtf8(p.FName), false)) return fault("", "FName", why);
  if (const char* why = CheckLine(WideToUtf8(p.FType), true)) return fault("", "FType", why);
  if (p.FTime < 1) return "FTime: must be a number of minutes from 1 to 2147483647";
  std::map<std::string, size_t> seen;  // folded id -> first index
  for (size_t i = 0; i < file.Questions.size(); ++i) {
    const ExamQuestionRow& q = file.Questions[i];
    const std::string at = QuestionPlace(file, i) + ".";
    if (const char* why = CheckId(WideToUtf8(q.FID))) return fault(at, "FID", why);
    if (const char* why = CheckText(WideToUtf8(q.FSubject))) return fault(at, "FSubject", why);
    for (int o = 0; o < kOptionCount; ++o)
      if (const char* why = CheckText(WideToUtf8(q.FOption[o]))) return fault(at, kOptionColumns[o], why);
    if (const char* why = CheckText(WideToUtf8(q.FAnswer))) return fault(at, "FAnswer", why);
    if (const char* why = CheckLine(WideToUtf8(q.FType), true)) return fault(at, "FType", why);
    if (const char* why = CheckKind(q)) return fault(at, "FAnswer", why);
    // The table keeps question ids unique, letter case ignored.
    auto [first, fresh] = seen.emplace(FoldAsciiCase(WideToUtf8(q.FID)), i);
    if (!fresh)
      return at + "FID: \"" + WideToUtf8(q.FID) + "\" is already the id of " + QuestionPlace(file, first->second);
  }
  return {};
}

}  // namespace mervane
