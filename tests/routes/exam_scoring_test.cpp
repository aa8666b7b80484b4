// Reading an answer sheet and scoring it, without a database.
#include <gtest/gtest.h>

#include "base/text.h"
#include "routes/exam/answer_scoring.h"

using namespace mervane;

TEST(ExamAnswerSheet, AcceptedSheets) {
  struct Case {
    const char* json;
    const char16_t* fid;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
  } cases[] = {
      {R"({"FID":"sp","resultdata":[{"FQuestionID":"a1","FAnswer":"B"},{"FQuestionID":"a2","FAnswer":"x=2"}]})", u"sp",
       {{u"a1", u"B"}, {u"a2", u"x=2"}}},
      {R"({"FID":"sp"})", u"sp", {}},
      {R"({"FID":"sp","resultdata":[]})", u"sp", {}},
      {R"({"FID":"sp","resultdata":[{}],"other":5})", u"sp", {{u"", u""}}},
      {R"({"FID":"sp","resultdata":[{"FAnswer":"\u00e9\"\\"}]})", u"sp", {{u"", u"\u00e9\"\\"}}},
      {R"({"resultdata":[],"FID":"S P"})", u"S P", {}},
  };
  for (const Case& c : cases) {
    std::optional<AnswerSheet> sheet = ParseAnswerSheet(c.json);
    ASSERT_TRUE(sheet) << c.json;
    EXPECT_EQ(sheet->FID, c.fid) << c.json;
    std::vector<std::pair<std::u16string, std::u16string>> got;
    for (const AnswerPair& p : sheet->Pairs) got.emplace_back(p.RowId, p.Answer);
    EXPECT_EQ(got, c.pairs) << c.json;
  }
}

TEST(ExamAnswerSheet, RefusedSheets) {
  const char* cases[] = {
      "",
      "not json",
      R"({"FID":"sp")",
      R"({"FID":"sp"} trailing)",
      R"(%7B%22FID%22%3A%22sp%22%7D)",        // URL-encoded
      R"({"FID":""})",
      R"({"resultdata":[]})",
      R"({"FID":5})",
      R"({"FID":null})",
      R"({"FID":["sp"]})",
      R"(["sp"])",
      R"({"FID":"sp","resultdata":{"FQuestionID":"a1"}})",
      R"({"FID":"sp","resultdata":"a1"})",
      R"({"FID":"sp","resultdata":null})",
      R"({"FID":"sp","resultdata":["a1"]})",
      R"({"FID":"sp","resultdata":[{"FQuestionID":1,"FAnswer":"A"}]})",
      R"({"FID":"sp","resultdata":[{"FQuestionID":"a1","FAnswer":true}]})",
      R"({"FID":"sp","resultdata":[{"FQuestionID":"a1","FAnswer":["A","B"]}]})",
      R"({"FID":"sp","FID":"sq"})",
  };
  for (const char* json : cases) EXPECT_FALSE(ParseAnswerSheet(json)) << json;
}

TEST(ExamScoring, WholeExactTextEarnsTheScore) {
  struct Case {
    const char16_t* correct;
    const char16_t* given;
    int32_t score;
    int32_t earned;
  } cases[] = {
      {u"AB", u"AB", 4, 4},   {u"AB", u"ab", 4, 0}, {u"A ", u"A", 4, 0},  {u"A", u"A ", 4, 0},
      {u"AB", u"BA", 4, 0},   {u"", u"", 4, 4},     {u"A", u"", 4, 0},    {u"x=2", u"x=2", 1, 1},
      {u"\u00e9", u"\u00e9", 2, 2},
  };
  for (const Case& c : cases) {
    StudentAnswerRow row;
    row.FID = u"a";
    row.FAnswer = c.correct;
    row.FScore = c.score;
    ScoredSheet s = ScoreAnswerSheet({row}, {{u"a", c.given}});
    ASSERT_EQ(s.Answers.size(), 1u);
    EXPECT_EQ(s.Answers[0].Score, c.earned) << WideToUtf8(c.correct) << " / " << WideToUtf8(c.given);
    EXPECT_EQ(s.Total, c.earned);
  }
}

TEST(ExamScoring, PairsAreScoredOneByOne) {
  auto row = [](const char16_t* id, const char16_t* answer, int32_t score) {
    StudentAnswerRow r;
    r.FID = id;
    r.FQuestionID = std::u16string(u"q-") + id;
    r.FAnswer = answer;
    r.FScore = score;
    return r;
  };
  const std::vector<StudentAnswerRow> rows = {row(u"a1", u"A", 2), row(u"a2", u"B", 3), row(u"a3", u"C", 5),
                                              row(u"neg", u"D", -3), row(u"a1", u"Z", 100)};
  ScoredSheet s = ScoreAnswerSheet(rows, {{u"a1", u"A"},
                                          {u"a2", u"C"},
                                          {u"a3", u"C"},
                                          {u"neg", u"D"},     // right, negative: stored, not subtracted
                                          {u"q-a2", u"B"},    // the question's id names no row
                                          {u"A1", u"A"},      // ids are exact
                                          {u"a3", u"C"}});    // twice: counts once, as the later pair
  std::vector<std::pair<std::u16string, int32_t>> got;
  for (const ScoredAnswer& a : s.Answers) got.emplace_back(a.RowId, a.Score);
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, int32_t>>{
                     {u"a1", 2}, {u"a2", 0}, {u"neg", -3}, {u"", 0}, {u"", 0}, {u"a3", 5}}));
  EXPECT_EQ(s.Total, 7);

  // A row without an id cannot be named, not even by an empty id.
  ScoredSheet none = ScoreAnswerSheet({row(u"", u"", 7)}, {{u"", u""}});
  EXPECT_EQ(none.Answers[0].RowId, u"");
  EXPECT_EQ(none.Total, 0);
}

TEST(ExamScoring, AQuestionCountsOnceWithTheLastAnswerGivenForIt) {
  auto row = [](const char16_t* id, const char16_t* question, const char16_t* answer, int32_t score) {
    StudentAnswerRow r;
    r.FID = id;
    r.FQuestionID = question;
    r.FAnswer = answer;
    r.FScore = score;
    return r;
  };
  // b1 and b2 answer the same question (a paper started twice by hand, say);
  // rows without a question stand for themselves.
  const std::vector<StudentAnswerRow> rows = {row(u"a1", u"q1", u"A", 2), row(u"b1", u"q2", u"B", 3),
                                              row(u"b2", u"q2", u"B", 3), row(u"c1", u"", u"C", 4),
                                              row(u"c2", u"", u"C", 4)};
  ScoredSheet s = ScoreAnswerSheet(rows, {{u"a1", u"A"}, {u"b1", u"B"}, {u"c1", u"C"}, {u"a1", u"D"},
                                          {u"b2", u"B"}, {u"c2", u"C"}, {u"a1", u"A"}, {u"b1", u"X"}});
  std::vector<std::tuple<std::u16string, std::u16string, int32_t>> got;
  for (const ScoredAnswer& a : s.Answers) got.emplace_back(a.RowId, a.Answer, a.Score);
  EXPECT_EQ(got, (std::vector<std::tuple<std::u16string, std::u16string, int32_t>>{
                     {u"c1", u"C", 4}, {u"c2", u"C", 4}, {u"a1", u"A", 2}, {u"b1", u"X", 0}}));
  EXPECT_EQ(s.Total, 10);
}
