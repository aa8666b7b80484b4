#include <gtest/gtest.h>

#include "papers/paper_json.h"
#include "base/text.h"

using namespace mervane;

namespace {

const DbDate kNow = DbDate::FromCivil(2024, 9, 2, 8, 30, 0);

// A good file whose first question is `first` and whose root ends with `extra`.
std::string File(const std::string& first, const std::string& extra = "") {
  return R"({"FID": "p1", "FName": "Fractions", "FTime": 40, "questions": [)" + first +
         R"(, {"FID": "p1-q2", "FSubject": "1/2 + 1/2 = ?", "FOptionA": "1", "FScore": 2, "FAnswer": "A"}])" +
         extra + "}";
}
const std::string kQ = R"({"FID": "p1-q1", "FSubject": "s", "FScore": 1, "FAnswer": "A")";

void ExpectSameQuestion(const ExamQuestionRow& a, const ExamQuestionRow& b) {
  EXPECT_EQ(a.FID, b.FID);
  EXPECT_EQ(a.FPaperID, b.FPaperID);
  EXPECT_EQ(a.FSubject, b.FSubject);
  EXPECT_EQ(a.FOption, b.FOption);
  EXPECT_EQ(a.FScore, b.FScore);
  EXPECT_EQ(a.FAnswer, b.FAnswer);
  EXPECT_EQ(a.FType, b.FType);
  EXPECT_EQ(a.FCreateDate, b.FCreateDate);
  EXPECT_EQ(a.FOrderBy, b.FOrderBy);
}

}  // namespace

TEST(PaperJson, WrittenFileReadsBackTheSameRows) {
  PaperFile in;
  in.Paper = {u"p\u00e9-1", u"Lecture \u00e9l\u00e9mentaire \"A\"", u"test", 25, DbDate::FromCivil(2023, 1, 31, 23, 59, 58)};
  ExamQuestionRow q;
  q.FID = u"q-1";
  q.FPaperID = in.Paper.FID;
  q.FSubject = u"Two lines:\nwhich \\ one?\t\u20ac";
  q.FOption[0] = u"first";
  q.FOption[1] = u"second";
  q.FOption[3] = u"fourth, after an empty third";
  q.FOption[9] = u"J";
  q.FScore = -3;
  q.FAnswer = u"D";
  q.FType = u"single";
  q.FCreateDate = DbDate::FromCivil(2022, 6, 1, 0, 0, 0);
  q.FOrderBy = 7;
  in.Questions.push_back(q);
  q.FID = u"q-2";
  q.FOption = {};
  q.FSubject = u"no options";
  q.FAnswer = u"";
  q.FType = u"";
  q.FOrderBy = 7;  // equal positions keep file order
  in.Questions.push_back(q);

  std::string text = WritePaperJson(in), error;
  std::optional<PaperFile> out = ParsePaperJson(text, kNow, &error);
  ASSERT_TRUE(out) << error << "\n" << text;
  EXPECT_EQ(out->Paper.FID, in.Paper.FID);
  EXPECT_EQ(out->Paper.FName, in.Paper.FName);
  EXPECT_EQ(out->Paper.FType, in.Paper.FType);
  EXPECT_EQ(out->Paper.FTime, in.Paper.FTime);
  EXPECT_EQ(out->Paper.FCreateDate, in.Paper.FCreateDate);
  ASSERT_EQ(out->Questions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) ExpectSameQuestion(out->Questions[i], in.Questions[i]);
  EXPECT_EQ(WritePaperJson(*out), text);
  // Readable: non-ASCII stays as it is, empty options are left out.
  EXPECT_NE(text.find("\xc3\xa9l\xc3\xa9mentaire"), std::string::npos);
  EXPECT_EQ(text.find("FOptionC"), std::string::npos);
}

TEST(PaperJson, MissingOptionalMembersTakeTheirDefaults) {
  std::string error;
  auto file = ParsePaperJson(File(kQ + "}"), kNow, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->Paper.FType, u"");
  EXPECT_EQ(file->Paper.FCreateDate, kNow);
  ASSERT_EQ(file->Questions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const ExamQuestionRow& q = file->Questions[i];
    EXPECT_EQ(q.FPaperID, u"p1");
    EXPECT_EQ(q.FOrderBy, static_cast<int32_t>(i + 1));
    EXPECT_EQ(q.FCreateDate, kNow);
    EXPECT_EQ(q.FType, u"");
    EXPECT_EQ(q.FOption[2], u"");
  }
  // A question without its own date takes the paper's.
  file = ParsePaperJson(File(kQ + "}", R"(, "FCreateDate": "2020/05/04 03:02:01")"), kNow, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->Questions[1].FCreateDate, DbDate::FromCivil(2020, 5, 4, 3, 2, 1));
  // No questions at all is a paper still being written.
  EXPECT_TRUE(ParsePaperJson(R"({"FID": "p", "FName": "n", "FTime": 1, "questions": []})", kNow, &error)) << error;
}

TEST(PaperJson, BadFilesNameTheEntryAndField) {
  struct Case {
    std::string text;
    std::string error;  // the start of the message
  } cases[] = {
      {"{", "not valid JSON: Line 1, Column 2: "},
      {File(kQ + "}") + " trailing", "not valid JSON: "},
      {R"({"FID": "a", "FID": "b"})", "not valid JSON: "},
      {"// comment\n" + File(kQ + "}"), "not valid JSON: "},
      {"[]", "the file must hold one JSON object"},
      {R"({"FName": "n", "FTime": 1, "questions": []})", "FID: missing"},
      {R"({"FID": "p 1", "FName": "n", "FTime": 1, "questions": []})", "FID: must not contain blanks"},
      {R"({"FID": 12, "FName": "n", "FTime": 1, "questions": []})", "FID: must be a string"},
      {R"({"FID": "p", "FName": "", "FTime": 1, "questions": []})", "FName: must not be empty"},
      {R"({"FID": "p", "FName": "a\nb", "FTime": 1, "questions": []})", "FName: must be one line"},
      {R"({"FID": "p", "FName": "n", "FTime": "45", "questions": []})", "FTime: must be an integer"},
      {R"({"FID": "p", "FName": "n", "FTime": 0, "questions": []})", "FTime: must be a number of minutes from 1"},
      {R"({"FID": "p", "FName": "n", "FTime": 1, "FCreateDate": "yesterday", "questions": []})",
       "FCreateDate: must be a date and time"},
      {R"({"FID": "p", "FName": "n", "FTime": 1, "FCreateDate": "2024-02-30 00:00:00", "questions": []})",
       "FCreateDate: must be a date and time"},
      {R"({"FID": "p", "FName": "n", "FTime": 1, "Questions": []})", "Questions: unknown member"},
      {R"({"FID": "p", "FName": "n", "FTime": 1})", "questions: missing"},
      {R"({"FID": "p", "FName": "n", "FTime": 1, "questions": {}})", "questions: must be an array"},
      {File("\"q\""), "questions[0]: must be an object"},
      {File(R"({"FID": "p1-q1", "FScore": 1, "FAnswer": "A"})"), "questions[0].FSubject: missing"},
      {File(kQ + R"(, "FOptionB": 2})"), "questions[0].FOptionB: must be a string"},
      {File(kQ + R"(, "FOptionK": "k"})"), "questions[0].FOptionK: unknown member"},
      {File(kQ + R"(, "FPaperID": "p1"})"), "questions[0].FPaperID: unknown member"},
      {File(R"({"FID": "p1-q1", "FSubject": "s", "FScore": 2.5, "FAnswer": "A"})"),
       "questions[0].FScore: must be an integer"},
      {File(R"({"FID": "p1-q1", "FSubject": "s", "FScore": 2.0, "FAnswer": "A"})"),
       "questions[0].FScore: must be an integer"},
      {File(R"({"FID": "p1-q1", "FSubject": "s", "FScore": 3000000000, "FAnswer": "A"})"),
       "questions[0].FScore: must be an integer from -2147483648 to 2147483647"},
      {File(R"({"FID": "p1-q1", "FSubject": "s", "FScore": true, "FAnswer": "A"})"),
       "questions[0].FScore: must be an integer"},
      {File(R"({"FID": "p1-q1", "FSubject": "s", "FScore": 1, "FAnswer": "\u0000"})"),
       "questions[0].FAnswer: must not contain NUL"},
      {File(kQ + ", \"FOptionA\": \"caf\xc3\"}"), "questions[0].FOptionA: must be UTF-8 text"},
      {File(kQ + R"(, "FOrderBy": null})"), "questions[0].FOrderBy: must be an integer"},
      {File(R"({"FID": "P1-Q2", "FSubject": "s", "FScore": 1, "FAnswer": "A"})"),
       "questions[1].FID: \"p1-q2\" is already the id of questions[0]"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePaperJson(c.text, kNow, &error)) << c.text;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}
