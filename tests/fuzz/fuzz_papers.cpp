// The question-file readers on any bytes: a file is read whole or refused
// with a reason, never half; and a paper read from a file, written as GIFT,
// Moodle XML or JSON and read again, has the same questions, options, keys
// and kinds (the points too, but for GIFT, which carries none).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/text.h"
#include "papers/question_file.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

const DbDate kNow = DbDate::FromCivil(2024, 9, 2, 8, 30, 0);

void Show(const char* which, const ExamQuestionRow& q) {
  std::string options;
  for (const std::u16string& o : q.FOption) options += "[" + WideToUtf8(o) + "]";
  fprintf(stderr, "%s: [%s] %s [%s] [%s] %d\n", which, WideToUtf8(q.FSubject).c_str(), options.c_str(),
          WideToUtf8(q.FAnswer).c_str(), WideToUtf8(q.FType).c_str(), q.FScore);
}

// GIFT has no way to write a CR: it goes out as a line break.
ExamQuestionRow WithoutCr(ExamQuestionRow q) {
  auto fix = [](std::u16string& t) { t = Utf8ToWide(UnixLineEnds(WideToUtf8(t))); };
  fix(q.FSubject);
  fix(q.FAnswer);
  for (std::u16string& o : q.FOption) fix(o);
  return q;
}

bool SameQuestions(const PaperFile& a, const PaperFile& b, bool gift) {
  const bool points = !gift;
  if (a.Questions.size() != b.Questions.size()) return false;
  for (size_t i = 0; i < a.Questions.size(); ++i) {
    const ExamQuestionRow x = gift ? WithoutCr(a.Questions[i]) : a.Questions[i], &y = b.Questions[i];
    if (x.FSubject != y.FSubject || x.FOption != y.FOption || x.FAnswer != y.FAnswer || x.FType != y.FType ||
        (points && x.FScore != y.FScore)) {
      Show("read", x);
      Show("again", y);
      return false;
    }
  }
  return true;
}

}  // namespace

// Input: byte 0 picks the format (json, gift, aiken, xml), the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const PaperFormat kFormats[] = {PaperFormat::Json, PaperFormat::Gift, PaperFormat::Aiken,
                                         PaperFormat::MoodleXml};
  const PaperFormat format = kFormats[data[0] % 4];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ImportOptions options{u"fz", u"Fuzz", 10};
  std::string error;
  std::optional<ImportedPaper> first = ImportQuestionFile(text, format, options, kNow, &error);
  if (!first) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(CheckPaper(first->Paper).empty());
  // Kinds of older tools (a JSON file's own) are written as what their
  // options look like: only the four kinds come back as they went.
  bool fourKinds = true;
  for (const ExamQuestionRow& q : first->Paper.Questions) fourKinds = fourKinds && ExportKind(q) == q.FType;
  for (PaperFormat out : {PaperFormat::Gift, PaperFormat::MoodleXml, PaperFormat::Json}) {
    if (!fourKinds && out != PaperFormat::Json) continue;
    std::string written = ExportPaper(first->Paper, out);
    std::optional<ImportedPaper> again = ImportQuestionFile(written, out, options, kNow, &error);
    if (!again) fprintf(stderr, "%s export not read back: %s\n%s\n", FormatName(out), error.c_str(), written.c_str());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->Skipped.empty());
    if (!SameQuestions(first->Paper, again->Paper, out == PaperFormat::Gift))
      fprintf(stderr, "%s export read back other questions:\n%s\n", FormatName(out), written.c_str());
    FUZZ_CHECK(SameQuestions(first->Paper, again->Paper, out == PaperFormat::Gift));
  }
  return 0;
}
