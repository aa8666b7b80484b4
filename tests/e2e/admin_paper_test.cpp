#include <gtest/gtest.h>

#include "e2e/admin_support.h"

using namespace e2e;

namespace {

// Every column of a paper's questions, NULL and "" alike, in paper order.
std::vector<std::vector<std::string>> QuestionRows(const AdminDb& db, const std::string& paper) {
  return QueryRows(db.Path(),
                   "SELECT FID, FPaperID, FSubject, ifnull(FOptionA,''), ifnull(FOptionB,''), ifnull(FOptionC,''), "
                   "ifnull(FOptionD,''), ifnull(FOptionE,''), ifnull(FOptionJ,''), FScore, FAnswer, FType, "
                   "FCreateDate, FOrderBy FROM Exam_Questions WHERE FPaperID='" + paper +
                       "' ORDER BY FOrderBy, rowid");
}

std::string Export(const AdminDb& db, const std::string& id) {
  RunResult r = db.Run({"paper", "export", id});
  EXPECT_EQ(r.Status, 0) << r.Output;
  return r.Output;
}

const char* kGoodPaper = R"({
  "FID": "frac-1", "FName": "Fractions \u00e9l\u00e9mentaires", "FType": "quiz", "FTime": 20,
  "FCreateDate": "2024-09-02 08:00:00",
  "questions": [
    {"FID": "frac-1-q1", "FSubject": "Which is half?\nPick one.", "FOptionA": "1/3", "FOptionB": "1/2",
     "FOptionD": "2/3", "FScore": 4, "FAnswer": "B", "FType": "single", "FOrderBy": 10,
     "FCreateDate": "2024-09-01 07:00:00"},
    {"FID": "frac-1-q2", "FSubject": "1/4 + 1/4 = ?", "FOptionA": "1/2", "FOptionJ": "1/8", "FScore": 6,
     "FAnswer": "A", "FType": "single", "FOrderBy": 20, "FCreateDate": "2024-09-01 07:00:00"}
  ]
})";

}  // namespace

TEST(AdminPaper, ExportThenImportElsewhereGivesTheSamePaper) {
  AdminDb demo, empty(false);
  std::string file = demo.WriteFile("arith-1.json", Export(demo, "arith-1"));
  EXPECT_NE(file, "");
  RunResult r = empty.Run({"paper", "import", file});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("imported paper arith-1 (Arithmetic 1) with 5 questions"), std::string::npos) << r.Output;
  EXPECT_EQ(QueryRows(empty.Path(), "SELECT * FROM Exam_Papers"),
            QueryRows(demo.Path(), "SELECT * FROM Exam_Papers WHERE FID='arith-1'"));
  EXPECT_EQ(QuestionRows(empty, "arith-1"), QuestionRows(demo, "arith-1"));
  EXPECT_EQ(Export(empty, "ARITH-1"), Export(demo, "arith-1"));  // ids ignore letter case

  RunResult list = empty.Run({"paper", "list"});
  EXPECT_EQ(list.Output.substr(0, list.Output.find('\n') + 1).rfind("arith-1\tArithmetic 1\ttest\t45 min\t5 questions\t", 0),
            0u)
      << list.Output;
}

TEST(AdminPaper, ImportedFileComesBackAsWritten) {
  AdminDb db;
  RunResult r = db.Run({"paper", "import", db.WriteFile("frac.json", kGoodPaper)});
  ASSERT_EQ(r.Status, 0) << r.Output;
  auto rows = QuestionRows(db, "frac-1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"frac-1-q1", "frac-1", "Which is half?\nPick one.", "1/3", "1/2", "",
                                               "2/3", "", "", "4", "B", "single", "2024-09-01 07:00:00", "10"}));
  EXPECT_EQ(rows[1][8], "1/8");
  ParsedJson written = ParseJson(kGoodPaper), exported = ParseJson(Export(db, "frac-1"));
  ASSERT_TRUE(written.Ok && exported.Ok) << exported.Error;
  EXPECT_EQ(exported.Root, written.Root);
  EXPECT_EQ(QueryInt(db.Path(), "SELECT count(*) FROM Exam_Papers"), 3);
}

TEST(AdminPaper, AnExistingIdIsRefusedUnlessReplaced) {
  AdminDb db;
  std::string changed = Export(db, "read-1");
  changed.replace(changed.find("Reading 1"), 9, "Reading 1b");
  std::string file = db.WriteFile("read.json", changed);
  RunResult r = db.Run({"paper", "import", file});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("paper \"read-1\" already exists"), std::string::npos) << r.Output;
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FName FROM Exam_Papers WHERE FID='read-1'")[0][0], "Reading 1");

  r = db.Run({"paper", "import", "--replace", file});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FName FROM Exam_Papers WHERE FID='read-1'")[0][0], "Reading 1b");
  EXPECT_EQ(db.Count("Exam_Papers"), 2);
  EXPECT_EQ(db.Count("Exam_Questions"), 8);

  // An exam on the paper finds its answers through the question ids: no replacing then.
  Exec(db.Path(), "INSERT INTO Exam_Record (FID, FPaperID, FName) VALUES ('r1', 'read-1', 'Monday')");
  r = db.Run({"paper", "import", "--replace", db.WriteFile("again.json", kGoodPaper)});
  EXPECT_EQ(r.Status, 0) << r.Output;  // another id: no conflict
  r = db.Run({"paper", "import", "--replace", file});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("1 exam record(s)"), std::string::npos) << r.Output;
  EXPECT_EQ(db.Count("Exam_Questions"), 10);
}

TEST(AdminPaper, MalformedOrConflictingFilesImportNothing) {
  AdminDb db;
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {R"({"FID": "p", "FName": "n", "FTime": 5, "questions": [
          {"FID": "a", "FSubject": "s", "FScore": 1, "FAnswer": "A"},
          {"FID": "b", "FSubject": "s", "FScore": 1, "FAnswer": "A"},
          {"FID": "c", "FSubject": "s", "FScore": "2", "FAnswer": "A"}]})",
       "questions[2].FScore: must be an integer"},
      {R"({"FID": "p", "FName": "n", "FTime": 5, "questions": [{"FID": "a", "FSubject": "s", "FScore": 1}]})",
       "questions[0].FAnswer: missing"},
      {R"({"FID": "p", "FName": "n", "FTime": 5, "questions": [])" "\n", "not valid JSON: Line 2"},
      {R"({"FID": "ARITH-1", "FName": "n", "FTime": 5, "questions": []})", "paper \"arith-1\" already exists"},
      // Valid on its own, but the second question's id belongs to another paper.
      {R"({"FID": "p", "FName": "n", "FTime": 5, "questions": [
          {"FID": "new-q", "FSubject": "s", "FScore": 1, "FAnswer": "A"},
          {"FID": "Read-1-Q2", "FSubject": "s", "FScore": 1, "FAnswer": "A"}]})",
       "questions[1].FID: \"Read-1-Q2\" is already a question of paper \"read-1\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string file = db.WriteFile("bad" + std::to_string(n++) + ".json", c.text);
    RunResult r = db.Run({"paper", "import", file});
    EXPECT_EQ(r.Status, 1) << c.says;
    EXPECT_NE(r.Output.find("mervane: " + file + ": " + c.says), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("nothing imported"), std::string::npos) << r.Output;
    EXPECT_EQ(db.Count("Exam_Papers"), 2) << c.says;
    EXPECT_EQ(db.Count("Exam_Questions"), 8) << c.says;
  }
  RunResult r = db.Run({"paper", "import", "/nonexistent/paper.json"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("cannot read /nonexistent/paper.json"), std::string::npos) << r.Output;
}

TEST(AdminPaper, AFailureHalfwayLeavesNoPartOfThePaper) {
  AdminDb db;
  // The database refuses the second question only once the first is written.
  Exec(db.Path(),
       "CREATE TRIGGER refuse_q2 BEFORE INSERT ON Exam_Questions WHEN NEW.FID='frac-1-q2' "
       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  RunResult r = db.Run({"paper", "import", db.WriteFile("frac.json", kGoodPaper)});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("disk says no"), std::string::npos) << r.Output;
  EXPECT_EQ(db.Count("Exam_Papers"), 2);
  EXPECT_EQ(db.Count("Exam_Questions"), 8);
}

TEST(AdminPaper, ExportOfAnUnknownPaperFails) {
  AdminDb db;
  RunResult r = db.Run({"paper", "export", "nope"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("mervane: no paper \"nope\""), std::string::npos) << r.Output;
}

TEST(AdminPaper, QuestionFilesImportByTheirExtensionAndExportInTheirFormat) {
  AdminDb db;
  const std::string gift = db.WriteFile("quiz.gift", "::Q1::Half?{~1/3 =1/2}\n\n::E::Write.{}\n\nIce is cold.{T}\n");
  RunResult r = db.Run({"paper", "import", gift, "--name", "Fractions", "--minutes", "20"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("skipped line 3: essay \"E\" (an answer written freely)"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("imported paper fractions (Fractions) with 2 questions"), std::string::npos) << r.Output;
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FID, FTime FROM Exam_Papers WHERE FID='fractions'"),
            (std::vector<std::vector<std::string>>{{"fractions", "20"}}));

  RunResult exported = db.Run({"paper", "export", "fractions", "--format", "gift"});
  ASSERT_EQ(exported.Status, 0) << exported.Output;
  EXPECT_NE(exported.Output.find("::fractions-q2::[plain]Ice is cold. {TRUE}"), std::string::npos) << exported.Output;
  // Told by --format whatever the name; the same name again gets an id of its own.
  const std::string again = db.WriteFile("again.data", exported.Output);
  r = db.Run({"paper", "import", again, "--format", "gift", "--name", "Fractions", "--minutes", "20"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(QuestionRows(db, "fractions-2").size(), 2u);
  EXPECT_EQ(QueryRows(db.Path(), "SELECT FType, FAnswer FROM Exam_Questions WHERE FPaperID='fractions-2' ORDER BY FOrderBy"),
            (std::vector<std::vector<std::string>>{{"single", "B"}, {"truefalse", "A"}}));

  RunResult xml = db.Run({"paper", "export", "fractions", "--format", "xml"});
  EXPECT_NE(xml.Output.find("<question type=\"truefalse\">"), std::string::npos) << xml.Output;
  EXPECT_EQ(db.Run({"paper", "export", "fractions", "--format", "aiken"}).Status, 2);
}

TEST(AdminPaper, QuestionFilesAreRefusedWholeNamingTheLine) {
  AdminDb db;
  const std::string gift = db.WriteFile("bad.gift", "Fine{T}\n\nBroken {=a ~b\n");
  RunResult r = db.Run({"paper", "import", gift, "--minutes", "20"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Output.find("bad.gift: line 3: \"{\" is not closed before the blank line; nothing imported"),
            std::string::npos)
      << r.Output;
  r = db.Run({"paper", "import", db.WriteFile("ok.gift", "Ice?{T}\n")});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Output.find("--minutes is needed for a gift file"), std::string::npos) << r.Output;
  EXPECT_EQ(QueryRows(db.Path(), "SELECT count(*) FROM Exam_Papers")[0][0], "2");
}
