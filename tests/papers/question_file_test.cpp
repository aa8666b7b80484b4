#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "papers/paper_json.h"
#include "papers/question_file.h"

using namespace mervane;

namespace {

const DbDate kNow = DbDate::FromCivil(2024, 9, 2, 8, 30, 0);

std::string Fixture(const std::string& name) {
  std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.rfind('/')) + "/files/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

ImportedPaper Import(const std::string& text, PaperFormat f) {
  std::string error;
  std::optional<ImportedPaper> p = ImportQuestionFile(text, f, {u"frac", u"Fractions", 20}, kNow, &error);
  EXPECT_TRUE(p) << error;
  return p ? *p : ImportedPaper{};
}

std::string Refusal(const std::string& text, PaperFormat f) {
  std::string error;
  EXPECT_FALSE(ImportQuestionFile(text, f, {u"frac", u"Fractions", 20}, kNow, &error)) << text;
  return error;
}

// A question as one line: kind | text | options | answer | points.
std::string Row(const ExamQuestionRow& q) {
  std::string out = WideToUtf8(q.FType) + " | " + WideToUtf8(q.FSubject) + " |";
  for (const std::u16string& o : q.FOption)
    if (!o.empty()) out += " " + WideToUtf8(o);
  return out + " | " + WideToUtf8(q.FAnswer) + " | " + std::to_string(q.FScore);
}

std::vector<std::string> Rows(const PaperFile& p) {
  std::vector<std::string> out;
  for (const ExamQuestionRow& q : p.Questions) out.push_back(Row(q));
  return out;
}

std::vector<std::string> Skips(const ImportedPaper& p) {
  std::vector<std::string> out;
  for (const SkippedQuestion& s : p.Skipped) out.push_back(s.Where + " " + s.Kind + " " + WideToUtf8(s.Title));
  return out;
}

bool Mentions(const std::vector<std::string>& notes, const std::string& part) {
  for (const std::string& n : notes)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(QuestionFiles, GiftFileWithEveryConstructGivesItsQuestionsAndSkips) {
  ImportedPaper p = Import(Fixture("every_construct.gift"), PaperFormat::Gift);
  EXPECT_EQ(Rows(p.Paper), (std::vector<std::string>{
                               "single | Which is half of 1? | 1/3 1/2 2/3 | B | 1",
                               "multiple | Which are prime numbers? | 2 3 4 | AB | 1",
                               "truefalse | Zero is even. | True False | A | 1",
                               "truefalse | Two is odd. | True False | B | 1",
                               "truefalse | One is a fraction. | True False | B | 1",
                               "text | The capital of France is _____ . | | Paris | 1",
                               "text | What do { }, ~ = # and : stand for? | | braces: {} | 1",
                           }));
  EXPECT_EQ(Skips(p), (std::vector<std::string>{"line 27 essay Essay", "line 29 matching Match",
                                                "line 31 numerical Number", "line 33 description Reading"}));
  EXPECT_TRUE(Mentions(p.Notes, "line 10: weighted answers stored as the options with a positive weight (A, B)"));
  EXPECT_TRUE(Mentions(p.Notes, "line 23: the first of 2 accepted answers is the key"));
  EXPECT_EQ(p.Paper.Questions[0].FID, u"frac-q1");
  EXPECT_EQ(p.Paper.Questions[6].FID, u"frac-q7");
  EXPECT_EQ(p.Paper.Questions[6].FOrderBy, 7);
  EXPECT_EQ(p.Paper.Paper.FName, u"Fractions");
  EXPECT_EQ(p.Paper.Paper.FTime, 20);
}

TEST(QuestionFiles, MoodleXmlWithEveryConstructGivesItsQuestionsAndSkips) {
  ImportedPaper p = Import(Fixture("every_construct.xml"), PaperFormat::MoodleXml);
  EXPECT_EQ(Rows(p.Paper), (std::vector<std::string>{
                               "single | Which is half of 1?\nPick one & only one. | 1/3 1/2 2/3 | B | 2",
                               "multiple | Which are prime? | 2 4 3 | AC | 3",
                               "truefalse | Zero is even. | True False | A | 1",
                               "text | The capital of France? | | Paris | 1",
                           }));
  EXPECT_EQ(Skips(p), (std::vector<std::string>{
                          "<question> 6 (line 37) essay Essay", "<question> 7 (line 41) matching Match",
                          "<question> 8 (line 45) numerical Number", "<question> 9 (line 49) cloze Gaps",
                          "<question> 10 (line 53) description Reading"}));
  EXPECT_TRUE(Mentions(p.Notes, "<question> 3 (line 15): weighted answers stored as the options with a positive weight (A, C)"));
}

TEST(QuestionFiles, AikenQuestionsAreSingleChoice) {
  ImportedPaper p = Import(Fixture("three.aiken.txt"), PaperFormat::Aiken);
  EXPECT_EQ(Rows(p.Paper), (std::vector<std::string>{"single | What is 2 + 2? | 3 4 5 | B | 1",
                                                     "single | Which is a vowel? | b e | B | 1"}));
}

TEST(QuestionFiles, BadFilesAreRefusedWholeNamingTheLine) {
  struct Case {
    PaperFormat Format;
    std::string Text, Says;
  } cases[] = {
      {PaperFormat::Gift, "Fine?{T}\n\nBroken {=a ~b\n\nNext{T}\n", "line 3: \"{\" is not closed"},
      {PaperFormat::Gift, "One{T}\n\n\nNo right {~a ~b}\n", "line 4: no answer is marked right"},
      {PaperFormat::Gift, "Stray } here{T}\n", "line 1: \"}\" without its \"{\""},
      {PaperFormat::Gift, "::Open title {T}\n", "line 1: the title's \"::\" is not closed"},
      {PaperFormat::Gift, "Which?{ a ~b}\n", "line 1: each answer must begin with"},
      {PaperFormat::Aiken, "Q?\nA. x\nB. y\nANSWER: C\n", "line 4: the answer must be the letter of one of the 2"},
      {PaperFormat::Aiken, "Q?\nA. x\nC. y\n", "line 3: option C where option B was expected"},
      {PaperFormat::Aiken, "Q?\nA. \nB. 4\nC) 4\nANSWER: B\n", "line 2: option A has no text"},
      {PaperFormat::Aiken, "Q?\nA. x\nB. y\n", "line 1: the question has no \"ANSWER:\" line"},
      {PaperFormat::MoodleXml, "<quiz>\n<question type=\"truefalse\">\n</quiz>\n", "line 3: not valid XML"},
      {PaperFormat::MoodleXml, "<test/>", "line 1: the file's root element must be <quiz>"},
      {PaperFormat::MoodleXml,
       "<quiz>\n<question type=\"multichoice\"><questiontext><text>Q</text></questiontext>\n"
       "<answer fraction=\"0\"><text>a</text></answer></question></quiz>",
       "line 2: no answer has a positive fraction"},
      {PaperFormat::Gift, "::Only an essay::Write.{}\n", "the file holds no question the paper can take"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal(c.Text, c.Format);
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text << "\n  said: " << error;
  }
}

TEST(QuestionFiles, MoreThanTenOptionsIsSkippedNotCut) {
  std::string gift = "Many?{=1 ~2 ~3 ~4 ~5 ~6 ~7 ~8 ~9 ~10 ~11}\n\nFew?{T}\n";
  ImportedPaper p = Import(gift, PaperFormat::Gift);
  ASSERT_EQ(p.Paper.Questions.size(), 1u);
  ASSERT_EQ(p.Skipped.size(), 1u);
  EXPECT_EQ(p.Skipped[0].Why, "more than 10 options");
}

// Export then import gives the same questions, options, keys and kinds, and
// the points where the format carries them.
TEST(QuestionFiles, ExportThenImportGivesTheSameQuestionsBack) {
  PaperFile paper;
  paper.Paper = {u"p1", u"Mixed", u"test", 30, kNow};
  auto add = [&](std::u16string kind, std::u16string text, std::vector<std::u16string> options, std::u16string answer,
                 int32_t points) {
    ExamQuestionRow q;
    q.FType = std::move(kind);
    q.FSubject = std::move(text);
    for (size_t i = 0; i < options.size(); ++i) q.FOption[i] = options[i];
    q.FAnswer = std::move(answer);
    q.FScore = points;
    q.FCreateDate = kNow;
    paper.Questions.push_back(q);
  };
  add(u"single", u"Two lines:\nwhich {is} ~ = # : \\ right?", {u"a=1", u"b~2", u"<c> & d"}, u"C", 2);
  add(u"multiple", u"Pick the even ones", {u"1", u"2", u"3", u"4"}, u"BD", 4);
  add(u"multiple", u"Only one of many", {u"x", u"y", u"z"}, u"B", 1);
  add(u"truefalse", u"Ice is cold", {u"True", u"False"}, u"A", 1);
  add(u"truefalse", u"Fire is cold", {u"True", u"False"}, u"B", 3);
  add(u"text", u"Capital of France?", {}, u"Paris {city}", 5);
  add(u"text", u"Arrow?", {}, u"a -> b \\-> c", 1);
  add(u"single", u"\u00c9t\u00e9 ou hiver\u00a0?", {u"\u00e9t\u00e9", u"hiver"}, u"A", 1);
  RenumberPaper(paper, u"p1");
  ASSERT_EQ(CheckPaper(paper), "");

  for (PaperFormat f : {PaperFormat::Gift, PaperFormat::MoodleXml, PaperFormat::Json}) {
    std::string text = ExportPaper(paper, f);
    ImportedPaper back = Import(text, f);
    std::vector<std::string> want = Rows(paper), got = Rows(back.Paper);
    if (f == PaperFormat::Gift)  // GIFT carries no points: every question is worth 1
      for (auto* rows : {&want, &got})
        for (std::string& r : *rows) r = r.substr(0, r.rfind(" | "));
    EXPECT_EQ(got, want) << FormatName(f) << ":\n" << text;
    EXPECT_TRUE(back.Skipped.empty()) << FormatName(f);
  }
}

TEST(QuestionFiles, HtmlBecomesThePlainTextABrowserShows) {
  EXPECT_EQ(HtmlToPlain("<p>One  <b>two</b>\n three</p><p>Four&lt;5 &amp; &#233;&#x20AC;</p>"),
            "One two three\nFour<5 & \xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(HtmlToPlain("a<br/>b<br><br><br>c<script>x<y</script>"), "a\nb\n\nc");
  EXPECT_EQ(HtmlToPlain("&bogus; &#0; &"), "&bogus; \xef\xbf\xbd &");
}

TEST(PaperChecks, EachKindNeedsAnAnswerThatFitsItsOptions) {
  struct Case {
    std::u16string Kind;
    std::vector<std::u16string> Options;
    std::u16string Answer;
    std::string Says;  // "" when it is accepted
  } cases[] = {
      {u"single", {u"a", u"b"}, u"B", ""},
      {u"single", {u"a", u"b"}, u"AB", "must be one option letter"},
      {u"single", {u"a", u"b"}, u"C", "must be letters of options that have a text"},
      {u"single", {u"a"}, u"A", "needs at least two options"},
      {u"multiple", {u"a", u"b", u"c"}, u"AC", ""},
      {u"multiple", {u"a", u"b", u"c"}, u"CA", "in option order"},
      {u"multiple", {u"a", u"b", u"c"}, u"AA", "in option order"},
      {u"multiple", {u"a", u"b", u"c"}, u"", "must name the right option"},
      {u"truefalse", {u"True", u"False"}, u"B", ""},
      {u"truefalse", {u"Yes", u"No"}, u"A", "exactly the options \"True\" and \"False\""},
      {u"truefalse", {u"True", u"False"}, u"True", "must be A (True) or B (False)"},
      {u"text", {}, u"Paris", ""},
      {u"text", {u"a"}, u"Paris", "has no options"},
      {u"text", {}, u"", "needs the expected text"},
      {u"essay-by-an-old-tool", {}, u"", ""},  // kinds of older tools are kept as they come
  };
  for (const Case& c : cases) {
    PaperFile p;
    p.Paper = {u"p", u"P", u"", 10, kNow};
    ExamQuestionRow q;
    q.FID = u"q1";
    q.FPaperID = u"p";
    q.FSubject = u"?";
    q.FType = c.Kind;
    for (size_t i = 0; i < c.Options.size(); ++i) q.FOption[i] = c.Options[i];
    q.FAnswer = c.Answer;
    p.Questions.push_back(q);
    std::string error = CheckPaper(p);
    if (c.Says.empty()) {
      EXPECT_EQ(error, "") << WideToUtf8(c.Kind) << " " << WideToUtf8(c.Answer);
    } else {
      EXPECT_EQ(error.rfind("questions[0].FAnswer: ", 0), 0u) << error;
      EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
  }
}

TEST(QuestionFiles, FormatsAreToldByNameAndExtension) {
  EXPECT_EQ(FormatOfFile("/tmp/quiz.GIFT"), PaperFormat::Gift);
  EXPECT_EQ(FormatOfFile("quiz.txt"), PaperFormat::Aiken);
  EXPECT_EQ(FormatOfFile("moodle.xml"), PaperFormat::MoodleXml);
  EXPECT_EQ(FormatOfFile("paper.json"), PaperFormat::Json);
  EXPECT_EQ(FormatOfFile("dir.gift/paper"), std::nullopt);
  EXPECT_EQ(FormatByName("Moodle"), PaperFormat::MoodleXml);
  EXPECT_EQ(FormatByName("csv"), std::nullopt);
}

TEST(QuestionFiles, CarriageReturnsReadAsLineBreaksAndGoOutAsThem) {
  ImportedPaper p = Import("::T::Line one\r\nline two\rthree{T}\r\n\r\nAiken?{=a\rb}\r\n", PaperFormat::Gift);
  EXPECT_EQ(Rows(p.Paper), (std::vector<std::string>{"truefalse | Line one\nline two\nthree | True False | A | 1",
                                                     "text | Aiken? | | a\nb | 1"}));
  p.Paper.Questions[0].FSubject = u"CR\r\nLF\rend";
  EXPECT_NE(WriteGift(p.Paper).find("[plain]CR\\nLF\\nend {TRUE}"), std::string::npos) << WriteGift(p.Paper);
}
