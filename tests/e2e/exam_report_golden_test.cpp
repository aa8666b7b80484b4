// The exam, results and statistics answers, byte for byte, for one seeded
// exam: the answers are kept in tests/e2e/golden/ and every change to how the
// reports are read, built or sent must give exactly these bytes (head and
// body). MERVANE_GOLDEN_WRITE=1 rewrites the files from the running code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "e2e/exam_report_support.h"

using namespace e2e;

namespace {

// Quotes, a backslash, control characters, non-ASCII text, invalid UTF-8,
// ids that differ from their rows only in letter case, questions out of their
// stored order, an answer row whose question left the paper, scores in every
// band and beyond, a zero total, NULL and blank answers, an unsubmitted paper.
const char* kSeed = R"SQL(
INSERT INTO Exam_Papers VALUES ('gold-p', 'Gold "paper" \ one', 'test', 40, '2017-05-01 08:00:00');
INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FOptionJ, FScore,
  FAnswer, FType, FCreateDate, FOrderBy) VALUES
 ('gq1', 'gold-p', 'Say "hi"', 'a\b', 'tab	here', '', 'line
break', 'last', 2, 'B', 'single', '2017-05-01 08:00:00', 3),
 ('gq2', 'gold-p', 'Größe – 大きさ', 'x', 'y', 'z', NULL, NULL, 3, 'A', 'single', '2017-05-01 08:00:00', 1),
 ('gq3', 'gold-p', CAST(X'51C328' AS TEXT), 'p', 'q', NULL, NULL, NULL, 5, 'AB', 'multi', '2017-05-01 08:00:00', 2),
 ('gq4', 'gold-p', 'Same place as gq3', 'p', 'q', NULL, NULL, NULL, 0, 'A', 'single', '2017-05-01 08:00:00', 2);
INSERT INTO Exam_Record VALUES ('gold-rec', 'gold-p', 'Gold "paper" \ one', '2017-05-02 10:00:00',
  '2017-05-02 10:40:00', 5, 'Gold exam', 4, 't1');
INSERT INTO Exam_StudentPaper VALUES
 ('gold-sp3', 'gold-p', 'Gold "paper" \ one', 'S3', 'gold-rec', '2017-05-02 10:00:00', '2017-05-02 10:40:00', 40,
  10, 9, '2017-05-02 10:20:00', 1),
 ('gold-sp1', 'gold-p', 'Gold "paper" \ one', 's1', 'gold-rec', '2017-05-02 10:00:00', '2017-05-02 10:40:00', 40,
  10, 10, '2017-05-02 10:31:07', 1),
 ('gold-sp2', 'GOLD-P', 'Gold "paper" \ one', 's2', 'gold-rec', '2017-05-02 10:00:00', 'not a date', 40,
  10, 6, '2017-05-02 10:33:00', 1),
 ('gold-sp5', 'gold-p', 'Gold "paper" \ one', 's5', 'gold-rec', '2017-05-02 10:00:00', '2017-05-02 10:40:00', 40,
  0, 0, '1899-12-30 00:00:00', 0),
 ('gold-sp4', 'gold-p', 'Gold "paper" \ one', 's4', 'gold-rec', '2017-05-02 10:00:00', '2017-05-02 10:40:00', 40,
  10, 12, NULL, 1),
 ('other-sp', 'gold-p', 'Other', 's1', 'other-rec', '2017-05-02 10:00:00', '2017-05-02 10:40:00', 40, 10, 1,
  '1899-12-30 00:00:00', 0);
)SQL";

std::string AnswerRows() {
  // (paper, question, student answer, student score); each row copies its
  // question as the start does.
  struct Q {
    const char *id, *subject, *a, *b, *answer;
    int score;
  };
  const std::map<std::string, Q> qs = {{"gq1", {"gq1", "Say \"hi\"", "a\\b", "tab\there", "B", 2}},
                                       {"gq2", {"gq2", "Größe – 大きさ", "x", "y", "A", 3}},
                                       {"gq3", {"gq3", "Q?", "p", "q", "AB", 5}},
                                       {"gq4", {"gq4", "Same place as gq3", "p", "q", "A", 0}},
                                       {"gone", {"gone", "Removed", "p", "q", "A", 1}}};
  struct A {
    const char *paper, *question, *answer;
    int score;
    bool nullAnswer;
  };
  const A rows[] = {
      {"gold-sp1", "gq1", "B", 2, false},   {"gold-sp1", "gq2", "A", 3, false},   {"gold-sp1", "gq3", "AB", 5, false},
      {"gold-sp1", "gq4", "", 0, false},    {"GOLD-SP2", "gq1", "b", 2, false},   {"gold-sp2", "gq3", "A", 0, false},
      {"gold-sp2", "gq2", "A", 3, false},   {"gold-sp2", "gone", "A", 1, false},  {"gold-sp3", "gq2", "A", 3, false},
      {"gold-sp3", "gq1", "B", 2, false},   {"gold-sp3", "gq3", "", 0, true},     {"gold-sp3", "gq4", "B", 0, false},
      {"gold-sp4", "gq1", "B", 2, false},   {"gold-sp4", "gq2", "A", 3, false},   {"gold-sp4", "gq3", "AB", 7, false},
      {"gold-sp5", "gq1", "", 0, false},    {"gold-sp5", "gq2", "", 0, true},     {"other-sp", "gq1", "B", 2, false},
  };
  std::string sql;
  int n = 0;
  for (const A& r : rows) {
    const Q& q = qs.at(r.question);
    auto text = [](const std::string& s) {
      std::string out = "'";
      for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    };
    ++n;
    const std::string subject = std::string(r.question) == "gq3" ? "CAST(X'51C328' AS TEXT)" : text(q.subject);
    sql += "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, "
           "FOptionB, FOptionJ, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) VALUES ('ga" +
           std::to_string(n) + "', '" + r.paper + "', '" + r.question + "', '" +
           (std::string(r.paper) == "other-sp" ? "other-rec" : "gold-rec") + "', " + subject + ", " + text(q.a) +
           ", " + text(q.b) + ", " + (n % 3 == 0 ? "'j'" : "NULL") + ", " + std::to_string(q.score) + ", " +
           text(q.answer) + ", 'single', " + (r.nullAnswer ? "NULL" : text(r.answer)) + ", " +
           std::to_string(r.score) + ");\n";
  }
  return sql;
}

std::string GoldenPath(const std::string& name) { return std::string(MERVANE_GOLDEN_DIR) + "/" + name; }

bool Writing() {
  const char* w = std::getenv("MERVANE_GOLDEN_WRITE");
  return w && std::string(w) == "1";
}

// The whole answer, head and body, against its file.
void ExpectGolden(const std::string& name, const Response& r) {
  ASSERT_TRUE(r.Ok) << name << ": no whole answer";
  const std::string got = r.Head + r.Body;
  if (Writing()) {
    std::ofstream(GoldenPath(name), std::ios::binary) << got;
    return;
  }
  std::ifstream in(GoldenPath(name), std::ios::binary);
  ASSERT_TRUE(in) << "missing " << GoldenPath(name);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got.size(), want.str().size()) << name;
  EXPECT_TRUE(got == want.str()) << name << ":\n" << got.substr(0, 2000);
}

// Numbers every generated id by its first appearance (so the relations between
// rows stay checked) and blanks the start's own times.
std::string Normalised(const std::string& text, std::map<std::string, std::string>& names) {
  const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  const std::regex time("\"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\"");
  std::string out;
  size_t at = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it) {
    out += text.substr(at, static_cast<size_t>(it->position()) - at);
    out += names.emplace(it->str(), "<id" + std::to_string(names.size() + 1) + ">").first->second;
    at = static_cast<size_t>(it->position() + it->length());
  }
  out += text.substr(at);
  return std::regex_replace(out, time, "\"<time>\"");
}

class ExamReportGolden : public ExamReport {
 protected:
  void SetUp() override {
    ExamReport::SetUp();
    Sql(kSeed);
    Sql(AnswerRows());
  }
  Response Ask(Client& c, const std::string& user, const std::string& path, const std::string& body) {
    c.Send(Request(path, user, body));
    return c.Read();
  }
};

}  // namespace

TEST_F(ExamReportGolden, ResultsAndStatisticsAnswersAreUnchanged) {
  const struct {
    const char *name, *path, *body;
  } cases[] = {
      {"results.txt", "/Exam/GetExamPaperResult", "recordid=gold-rec"},
      {"results_case.txt", "/Exam/GetExamPaperResult", "recordid=GOLD-REC"},
      {"results_missing.txt", "/Exam/GetExamPaperResult", "recordid=nope"},
      {"results_empty.txt", "/Exam/GetExamPaperResult", "recordid="},
      {"users.txt", "/Exam/GetExamUserByRecordId", "recordid=gold-rec"},
      {"bands.txt", "/Exam/StatisticsExamRecord", "recordid=gold-rec"},
      {"bands_missing.txt", "/Exam/StatisticsExamRecord", "recordid=nope"},
      {"questions.txt", "/Exam/StatisticsExamQuestion", "recordid=gold-rec&list=gq1,gq2,,GQ3,gq4,gone,nope"},
      {"questions_empty.txt", "/Exam/StatisticsExamQuestion", "recordid=gold-rec&list="},
      {"students.txt", "/Exam/StatisticsExamStudent", "recordid=gold-rec&list=s1,s2,s3,S4,s5,nobody"},
      {"students_empty.txt", "/Exam/StatisticsExamStudent", "recordid=&list=s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGolden(c.name, Ask(*teacher, "t1", c.path, c.body));
  }
  // Pipelined on one connection: answered whole and in order.
  std::string all;
  for (const auto& c : cases) all += Request(c.path, "t1", c.body);
  teacher->Send(all);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pipelined ") + c.name);
    ExpectGolden(c.name, teacher->Read());
  }
}

TEST_F(ExamReportGolden, StudentsPaperIsUnchanged) {
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  Sql("UPDATE Exam_StudentPaper SET FEndTime='2999-01-01 00:00:00' WHERE FID='gold-sp1'");
  ExpectGolden("student_paper.txt", Ask(s1, "s1", "/Exam/GetStudentPaper", "id=gold-sp1"));
}

// A start writes the same rows as before: its results, with every new id and
// the start's own times replaced by placeholders, are the same bytes.
TEST_F(ExamReportGolden, StartWritesTheSameExam) {
  Client s1(server.Port()), s2(server.Port());
  ASSERT_EQ(JsonMember(s2.Login("s2"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  ASSERT_EQ(Post("/Exam/StartDoTest", "paperid=gold-p&name=Gold start"), kNullSuccess);
  auto rows = QueryRows(server.DbPath(), "SELECT FID FROM Exam_Record WHERE FName='Gold start'");
  ASSERT_EQ(rows.size(), 1u);
  Response r = Ask(*teacher, "t1", "/Exam/GetExamPaperResult", "recordid=" + rows[0][0]);
  ASSERT_TRUE(r.Ok);
  std::map<std::string, std::string> names;
  Response results{true, "", Normalised(r.Body, names)};
  ExpectGolden("start_results.txt", results);
  auto papers = QueryRows(server.DbPath(), "SELECT FID FROM Exam_StudentPaper WHERE FRecordID='" + rows[0][0] +
                                               "' AND FStudentID='s1'");
  ASSERT_EQ(papers.size(), 1u);
  Response p = Ask(s1, "s1", "/Exam/GetStudentPaper", "id=" + papers[0][0]);
  ASSERT_TRUE(p.Ok);
  Response paper{true, "", Normalised(p.Body, names)};
  ExpectGolden("start_student_paper.txt", paper);
  // Start and end are the paper's 40 minutes apart, and the commands point at the papers.
  EXPECT_EQ(QueryInt(server.DbPath(),
                     "SELECT COUNT(*) FROM Exam_StudentPaper p JOIN Order_List o ON o.FOrderContent=p.FID "
                     "WHERE p.FRecordID='" + rows[0][0] + "' AND o.FOrderType='startdotest' "
                     "AND strftime('%s', p.FEndTime) - strftime('%s', p.FStartTime) = 2400"),
            2);
}
