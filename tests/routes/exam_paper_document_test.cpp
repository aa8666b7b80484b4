#include <gtest/gtest.h>

#include "base/text.h"
#include "routes/exam/paper_document.h"

using namespace mervane;

namespace {

std::string Utf8(const std::u16string& s) { return WideToUtf8(s); }

std::vector<std::u16string> Tags(const std::vector<OptionEntry>& options) {
  std::vector<std::u16string> out;
  for (auto& o : options) out.push_back(o.FTag);
  return out;
}

}  // namespace

TEST(ExamOptions, TagsAreTheColumnLettersOfNonEmptyOptions) {
  struct Case {
    std::vector<int> filled;
    std::vector<std::u16string> tags;
  };
  const Case cases[] = {
      {{0, 2, 3}, {u"A", u"C", u"D"}},
      {{0, 1, 3}, {u"A", u"B", u"D"}},
      {{9}, {u"J"}},
      {{}, {}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J"}},
  };
  for (const Case& c : cases) {
    OptionTexts options;
    for (int i : c.filled) options[i] = u"text " + std::u16string(1, static_cast<char16_t>(u'a' + i));
    std::vector<OptionEntry> got = CollectOptions(options);
    EXPECT_EQ(Tags(got), c.tags);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].FOption, options[got[k].FTag[0] - u'A']);
  }
}

TEST(ExamTimeText, ShownOnlyForValidDatesAfterTheMissingDate) {
  EXPECT_EQ(PaperTimeText(DbDate::FromCivil(2017, 5, 2, 10, 0, 0)), u"2017-05-02 10:00:00");
  EXPECT_EQ(PaperTimeText(DbDate::Zero()), u"1899-12-30 00:00:00");
  EXPECT_EQ(PaperTimeText(DbDate::Default()), u"");
  EXPECT_EQ(PaperTimeText(DbDate::Default().PlusMinutes(1)), u"1000-01-01 00:01:00");
  EXPECT_EQ(PaperTimeText(DbDate::Invalid()), u"");
  EXPECT_EQ(PaperTimeText(DbDate::Null()), u"");
}

TEST(ExamPaperJson, FullDocumentKeepsTheMemberOrder) {
  PaperDocument d;
  d.FID = u"sp";
  d.FPaperID = u"p";
  d.FPaperName = u"Say \"x\"";
  d.FStudentID = u"s1";
  d.FRecordID = u"r";
  d.FStartTimeExt = u"2017-05-02 10:00:00";
  d.FEndTimeExt = u"2017-05-02 10:45:00";
  d.FTime = 45;
  d.FTotalScore = 5;
  QuestionEntry q;
  q.FQsID = u"q1";
  q.FQuestionID = u"a1";
  q.FSubject = u"1+1";
  q.FType = u"single";
  q.FScore = 5;
  q.OptionsData = {{u"2", u"A"}, {u"3", u"B"}};
  d.QuestionData.push_back(q);
  EXPECT_EQ(Utf8(PaperDocumentJson(d)),
            R"({"FID":"sp","FPaperID":"p","FPaperName":"Say \"x\"","FStudentID":"s1","FRecordID":"r",)"
            R"("FStartTimeExt":"2017-05-02 10:00:00","FEndTimeExt":"2017-05-02 10:45:00","FPostTimeExt":"",)"
            R"("FTime":45,"FTotalScore":5,"FStudentScore":0,"FIsPost":false,"QuestionData":[{"FQsID":"q1",)"
            R"("FQuestionID":"a1","FSubject":"1+1","FType":"single","FScore":5,"FAnswer":"","FStudentAnswer":"",)"
            R"("FStudentScore":0,"OptionsData":[{"FOption":"2","FTag":"A"},{"FOption":"3","FTag":"B"}]}]})");
}

TEST(ExamPaperJson, ChosenMembersOnlyAndEmptyLists) {
  PaperDocument d;
  d.FID = u"p";
  d.FPaperID = u"p";
  d.FPaperName = u"N";
  d.FTime = 30;
  d.FTotalScore = -2;
  d.FIsPost = true;
  EXPECT_EQ(Utf8(PaperDocumentJson(d, kPmFID | kPmFPaperID | kPmFPaperName | kPmFTime | kPmFTotalScore |
                                          kPmQuestionData)),
            R"({"FID":"p","FPaperID":"p","FPaperName":"N","FTime":30,"FTotalScore":-2,"QuestionData":[]})");
  EXPECT_EQ(Utf8(PaperDocumentJson(d, kPmFIsPost)), R"({"FIsPost":true})");
  QuestionEntry q;
  q.FSubject = u"back\\slash\nline";
  d.QuestionData = {q, q};
  EXPECT_EQ(Utf8(PaperDocumentJson(d, kPmQuestionData)),
            R"({"QuestionData":[{"FQsID":"","FQuestionID":"","FSubject":"back\\slash\nline","FType":"","FScore":0,)"
            R"("FAnswer":"","FStudentAnswer":"","FStudentScore":0,"OptionsData":[]},{"FQsID":"","FQuestionID":"",)"
            R"("FSubject":"back\\slash\nline","FType":"","FScore":0,"FAnswer":"","FStudentAnswer":"",)"
            R"("FStudentScore":0,"OptionsData":[]}]})");
}

TEST(ExamPaperJson, EntriesFromAnswerRowsAndBankQuestions) {
  StudentAnswerRow a;
  a.FID = u"row";
  a.FQuestionID = u"q";
  a.FSubject = u"S";
  a.FAnswer = u"secret";
  a.FStudentAnswer = u"mine";
  a.FStudentScore = 3;
  a.FOption[1] = u"b";
  QuestionEntry e = QuestionEntryFromAnswer(a);
  EXPECT_EQ(e.FQsID, u"q");
  EXPECT_EQ(e.FQuestionID, u"row");
  EXPECT_EQ(e.FAnswer, u"");
  EXPECT_EQ(e.FStudentAnswer, u"");
  EXPECT_EQ(e.FStudentScore, 3);
  ASSERT_EQ(e.OptionsData.size(), 1u);
  EXPECT_EQ(e.OptionsData[0].FTag, u"B");

  ExamQuestionRow q;
  q.FID = u"bank";
  q.FAnswer = u"C";
  QuestionEntry b = QuestionEntryFromQuestion(q);
  EXPECT_EQ(b.FQsID, u"bank");
  EXPECT_EQ(b.FQuestionID, u"bank");
  EXPECT_EQ(b.FAnswer, u"");
}
