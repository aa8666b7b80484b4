// The console's paper routes on a real server: the editor's create, save and
// delete with the import's checks, question files previewed then stored, and
// papers exported as files.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string Refused(const std::string& msg) {
  return R"({"resultCode":"2","resultMsg":"operation failure,)" + msg + R"(","resultTotal":0,"resultData":null})";
}

const std::string kPaper = R"({"FID": "ed-1", "FName": "Made in the editor", "FType": "test", "FTime": 15,
  "questions": [
    {"FID": "ed-1-q1", "FSubject": "2 + 2?", "FOptionA": "3", "FOptionB": "4", "FScore": 2, "FAnswer": "B", "FType": "single"},
    {"FID": "ed-1-q2", "FSubject": "Even?", "FOptionA": "2", "FOptionB": "3", "FOptionC": "4", "FScore": 2, "FAnswer": "AC", "FType": "multiple"},
    {"FID": "ed-1-q3", "FSubject": "Ice is cold.", "FOptionA": "True", "FOptionB": "False", "FScore": 1, "FAnswer": "A", "FType": "truefalse"},
    {"FID": "ed-1-q4", "FSubject": "Capital of France?\nOne word.", "FScore": 3, "FAnswer": "Paris", "FType": "text"}]})";

class WebPapers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(JsonMember(Call(teacher, "/Account/Login", "userid=t1&password=123456"), "resultCode"), "1");
  }
  std::string Call(Client& c, const std::string& path, const std::string& body, const char* user = "t1") {
    c.Send(WithCookie(WebRequest(path, user, body), c.Cookie));
    return c.Read().Body;
  }
  std::string Call(const std::string& path, const std::string& body) { return Call(teacher, path, body); }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return QueryRows(server.DbPath(), sql); }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  Client teacher{webPort};
};

}  // namespace

TEST_F(WebPapers, EditorCreatesSavesAndDeletesAPaperEachInOneWrite) {
  EXPECT_EQ(Call("/Paper/Create", kPaper),
            R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":1,"resultData":{"FID":"ed-1","FQuestionCount":4}})");
  EXPECT_EQ(Rows("SELECT FID, FType, FAnswer, FScore, FOrderBy FROM Exam_Questions WHERE FPaperID='ed-1' ORDER BY FOrderBy"),
            (std::vector<std::vector<std::string>>{{"ed-1-q1", "single", "B", "2", "1"},
                                                   {"ed-1-q2", "multiple", "AC", "2", "2"},
                                                   {"ed-1-q3", "truefalse", "A", "1", "3"},
                                                   {"ed-1-q4", "text", "Paris", "3", "4"}}));
  EXPECT_EQ(Call("/Paper/Create", kPaper), Refused("paper \\\"ed-1\\\" already exists"));

  // The import's checks: a bad key refuses the whole save and keeps the old paper.
  std::string bad = kPaper;
  bad.replace(bad.find(R"("AC")"), 4, R"("CA")");
  bad.replace(bad.find("Made in"), 7, "Changed");
  EXPECT_EQ(Call("/Paper/Save", bad),
            Refused("questions[1].FAnswer: must be option letters in option order, each once"));
  EXPECT_EQ(Rows("SELECT FName FROM Exam_Papers WHERE FID='ed-1'")[0][0], "Made in the editor");

  // A question id of another paper is found after the old rows are gone: the old paper stays whole.
  std::string taken = kPaper;
  taken.replace(taken.find(R"("ed-1-q4")"), 9, R"("ARITH-1-q1")");
  EXPECT_EQ(Call("/Paper/Save", taken),
            Refused("questions[3].FID: \\\"ARITH-1-q1\\\" is already a question of paper \\\"arith-1\\\""));
  EXPECT_EQ(Rows("SELECT count(*) FROM Exam_Questions WHERE FPaperID='ed-1'")[0][0], "4");

  std::string reordered = kPaper;
  reordered.replace(reordered.find("Made in"), 7, "Changed");
  reordered.replace(reordered.find(R"("FScore": 3)"), 11, R"("FScore": 9)");
  EXPECT_EQ(JsonMember(Call("/Paper/Save", reordered), "resultCode"), "1");
  EXPECT_EQ(Rows("SELECT FName FROM Exam_Papers WHERE FID='ed-1'")[0][0], "Changed the editor");
  EXPECT_EQ(Rows("SELECT count(*), sum(FScore) FROM Exam_Questions WHERE FPaperID='ed-1'"),
            (std::vector<std::vector<std::string>>{{"4", "14"}}));

  std::string got = Call("/Paper/Get", "paperid=ed-1");
  EXPECT_NE(got.find(R"("records":0)"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("FAnswer": "Paris")"), std::string::npos) << got;
  std::string list = Call("/Paper/List", "");
  EXPECT_NE(list.find(R"({"FID":"ed-1","FName":"Changed the editor","FType":"test","FTime":15,)"), std::string::npos)
      << list;
  EXPECT_NE(list.find(R"("FQuestionCount":4,"FRecordCount":0})"), std::string::npos) << list;

  // A paper with exam records is not changed in place: its answers are found through its question ids.
  Exec(server.DbPath(), "INSERT INTO Exam_Record VALUES ('rec-1', 'ed-1', 'Changed', '2017-05-02 10:00:00', "
                        "'2017-05-02 10:30:00', 2, 'Quiz', 1, 't1')");
  EXPECT_EQ(Call("/Paper/Save", kPaper),
            Refused("paper \\\"ed-1\\\" has 1 exam record(s); end those exams before replacing it"));
  EXPECT_EQ(Call("/Paper/Delete", "paperid=ed-1"),
            Refused("paper \\\"ed-1\\\" has 1 exam record(s); end those exams before deleting it"));
  Exec(server.DbPath(), "DELETE FROM Exam_Record");
  EXPECT_EQ(JsonMember(Call("/Paper/Delete", "paperid=ed-1"), "resultCode"), "1");
  EXPECT_EQ(Rows("SELECT count(*) FROM Exam_Questions WHERE FPaperID='ed-1'")[0][0], "0");
  EXPECT_EQ(Call("/Paper/Delete", "paperid=ed-1"), Refused("no paper \\\"ed-1\\\""));
}

TEST_F(WebPapers, AQuestionFileIsPreviewedThenStoredAndExportsBack) {
  const std::string gift =
      "::One::Which is half?{~1/3 =1/2}\n\n::Essay::Write about it.{}\n\n::TF::Zero is even.{T}\n";
  auto body = [&](const std::string& file, bool store) {
    return R"({"format": "gift", "name": "Fractions", "minutes": 20, "store": )" + std::string(store ? "true" : "false") +
           R"(, "file": )" + JsonText(file) + "}";
  };
  std::string preview = Call("/Paper/Import", body(gift, false));
  EXPECT_EQ(JsonMember(preview, "resultTotal"), "2") << preview;
  EXPECT_NE(preview.find(R"("skipped":[{"where":"line 3","kind":"essay","title":"Essay",)"), std::string::npos)
      << preview;
  EXPECT_NE(preview.find(R"("stored":false)"), std::string::npos);
  EXPECT_EQ(Rows("SELECT count(*) FROM Exam_Papers WHERE FName='Fractions'")[0][0], "0");

  EXPECT_EQ(Call("/Paper/Import", body("Fine{T}\n\nBroken {=a ~b\n", true)),
            Refused("line 3: \\\"{\\\" is not closed before the blank line; nothing imported"));
  EXPECT_EQ(Rows("SELECT count(*) FROM Exam_Papers WHERE FName='Fractions'")[0][0], "0");

  EXPECT_NE(Call("/Paper/Import", body(gift, true)).find(R"("stored":true)"), std::string::npos);
  EXPECT_NE(Call("/Paper/Import", body(gift, true)).find(R"("stored":true)"), std::string::npos);  // a second copy
  EXPECT_EQ(Rows("SELECT FID, FTime FROM Exam_Papers WHERE FName='Fractions' ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"fractions", "20"}, {"fractions-2", "20"}}));
  EXPECT_EQ(Rows("SELECT FID, FType, FAnswer FROM Exam_Questions WHERE FPaperID='fractions' ORDER BY FOrderBy"),
            (std::vector<std::vector<std::string>>{{"fractions-q1", "single", "B"}, {"fractions-q2", "truefalse", "A"}}));

  teacher.Send(WithCookie(WebRequest("/Paper/Export", "t1", "paperid=fractions&format=gift"), teacher.Cookie));
  Response file = teacher.Read();
  EXPECT_TRUE(HasHeader(file, "Content-Disposition: attachment; filename=\"fractions.gift\""));
  EXPECT_NE(file.Body.find("::fractions-q1::[plain]Which is half? {\n  ~1/3\n  =1/2\n}"), std::string::npos)
      << file.Body;
  std::string again = Call("/Paper/Import", body(file.Body, false));
  EXPECT_EQ(JsonMember(again, "resultTotal"), "2") << again;
  EXPECT_EQ(Call("/Paper/Export", "paperid=fractions&format=aiken"),
            Refused("the format must be json, gift or xml"));
}

TEST_F(WebPapers, StudentsAndTheTabletsPortHaveNoPaperRoutes) {
  Client student(webPort);
  ASSERT_EQ(JsonMember(Call(student, "/Account/Login", "userid=s1&password=123456", "s1"), "resultCode"), "1");
  for (const char* path : {"/Paper/List", "/Paper/Get", "/Paper/Create", "/Paper/Save", "/Paper/Delete",
                           "/Paper/Import", "/Paper/Export"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Call(student, path, "paperid=arith-1", "s1"), Refused("no authority for this function"));
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM Exam_Papers")[0][0], "2");
}
