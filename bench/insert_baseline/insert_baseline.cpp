// The yardstick of the exam start: the rows a start of `students` x
// `questions` writes (answer rows, student papers, start commands, the exam
// record), inserted with plain prepared statements in one transaction into a
// fresh file of the same schema and settings. Every value is made before the
// clock starts, so the figure is SQLite's own insert rate.
//   mervane_insert_baseline [--students 2000] [--questions 100] [--dir /tmp] [--runs 3] [--ids ordered|random] [--page-size 4096] [--order paper|question]
// --ids random makes the ids as older versions did (random GUID text), to show
// what the time-ordered ids buy.
// Prints "figures <best ms> <rows/s>". BASELINE_SQL, when set, runs on the
// fresh file before the clock starts: what other indexes or pragmas would buy,
// e.g. BASELINE_SQL="DROP INDEX IX_Exam_StudentAnswer_Record".
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "common.h"
#include "db/exam_ids.h"
#include "db/schema.h"

namespace {

using bench::Arg;

bool gRandomIds = false;
int gPageSize = 4096;
bool gQuestionMajor = false;

std::string Id() {
  if (!gRandomIds) return mervane::WideToUtf8(mervane::NewExamIdW());
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(out, 36);
}

struct Rows {
  std::string Record;
  std::vector<std::string> Papers, Students, Commands, Answers;
  std::vector<int> AnswerQuestion;  // question number of each answer row
};

void Check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  std::exit(1);
}

void Text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

double InsertOnce(const std::string& path, const Rows& r, int questions) {
  {
    mervane::CDbAccess setup;
    std::string error;
    if (!setup.Open(path, true, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    // SQLite's own page size unless told, as the server's files have.
    setup.Exec("PRAGMA page_size=" + std::to_string(gPageSize));
    setup.Exec("PRAGMA journal_mode=WAL");
    mervane::CreateSchema(setup);
  }
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), db, "pragma");
  if (const char* x = getenv("BASELINE_SQL")) Check(sqlite3_exec(db, x, nullptr, nullptr, nullptr), db, "BASELINE_SQL");
  std::vector<std::string> subjects;
  for (int q = 1; q <= questions; ++q) subjects.push_back("Question " + std::to_string(q));
  std::vector<std::string> qids;
  for (int q = 1; q <= questions; ++q) qids.push_back("bq" + std::to_string(q));
  const std::string now = "2026-12-24 08:00:00", end = "2026-12-24 08:45:00", zero = "1899-12-30 00:00:00";

  sqlite3_stmt *answer, *paper, *command, *record;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, "
                           "FOptionA, FOptionB, FOptionC, FOptionD, FOptionE, FOptionF, FOptionG, FOptionH, FOptionI, "
                           "FOptionJ, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) "
                           "VALUES (?,?,?,?,?,'one','two','three','four','','','','','','',1,'B','single','',0)",
                           -1, &answer, nullptr),
        db, "prepare");
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, "
                           "FStartTime, FEndTime, FTime, FTotalScore, FStudentScore, FPostTime, FIsPost) "
                           "VALUES (?,'bench-100','Bench paper',?,?,?,?,45,100,0,?,0)",
                           -1, &paper, nullptr),
        db, "prepare");
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO Order_List (FID, FPID, FFromUser, FTargetUser, FOrderType, FOrderContent, "
                           "FPostDate) VALUES (?,'','bt01',?,'startdotest',?,?)",
                           -1, &command, nullptr),
        db, "prepare");
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO Exam_Record (FID, FPaperID, FPaperName, FStartTime, FEndTime, FManCount, "
                           "FName, FPostCount, FUserID) VALUES (?,'bench-100','Bench paper',?,?,?,'bench',0,'bt01')",
                           -1, &record, nullptr),
        db, "prepare");

  auto t0 = std::chrono::steady_clock::now();
  Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  size_t a = 0;  // ids in the order rows are written, as the server makes them
  auto addAnswer = [&](size_t p, int q) {
    Text(answer, 1, r.Answers[a++]);
    Text(answer, 2, r.Papers[p]);
    Text(answer, 3, qids[static_cast<size_t>(q)]);
    Text(answer, 4, r.Record);
    Text(answer, 5, subjects[static_cast<size_t>(q)]);
    Check(sqlite3_step(answer), db, "answer");
    sqlite3_reset(answer);
  };
  // Question by question across the papers: the (record, question) index then
  // grows at its end, the paper index at 2,000 places instead.
  if (gQuestionMajor)
    for (int q = 0; q < questions; ++q)
      for (size_t p = 0; p < r.Papers.size(); ++p) addAnswer(p, q);
  for (size_t p = 0; p < r.Papers.size(); ++p) {
    if (!gQuestionMajor)
      for (int q = 0; q < questions; ++q) addAnswer(p, q);
    Text(paper, 1, r.Papers[p]);
    Text(paper, 2, r.Students[p]);
    Text(paper, 3, r.Record);
    Text(paper, 4, now);
    Text(paper, 5, end);
    Text(paper, 6, zero);
    Check(sqlite3_step(paper), db, "paper");
    sqlite3_reset(paper);
    Text(command, 1, r.Commands[p]);
    Text(command, 2, r.Students[p]);
    Text(command, 3, r.Papers[p]);
    Text(command, 4, now);
    Check(sqlite3_step(command), db, "command");
    sqlite3_reset(command);
  }
  Text(record, 1, r.Record);
  Text(record, 2, now);
  Text(record, 3, end);
  sqlite3_bind_int(record, 4, static_cast<int>(r.Papers.size()));
  Check(sqlite3_step(record), db, "record");
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  auto t1 = std::chrono::steady_clock::now();
  for (sqlite3_stmt* s : {answer, paper, command, record}) sqlite3_finalize(s);
  sqlite3_close(db);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int students = std::atoi(Arg(argc, argv, "--students", "2000").c_str());
  const int questions = std::atoi(Arg(argc, argv, "--questions", "100").c_str());
  const int runs = std::max(1, std::atoi(Arg(argc, argv, "--runs", "3").c_str()));
  const std::string dir = Arg(argc, argv, "--dir", "/tmp") + "/mervane-insert-baseline-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  gRandomIds = Arg(argc, argv, "--ids", "ordered") == "random";
  gPageSize = std::atoi(Arg(argc, argv, "--page-size", "4096").c_str());
  gQuestionMajor = Arg(argc, argv, "--order", "paper") == "question";
  if (sodium_init() < 0) return 1;

  Rows r;
  r.Record = Id();
  for (int s = 1; s <= students; ++s) {
    r.Papers.push_back(Id());
    r.Students.push_back(bench::StudentId(s));
    r.Commands.push_back(Id());
    for (int q = 0; q < questions; ++q) r.Answers.push_back(Id());
  }
  const size_t rows = r.Answers.size() + 2 * r.Papers.size() + 1;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ms.push_back(InsertOnce(dir + "/baseline.db", r, questions));
  }
  std::filesystem::remove_all(dir);
  std::sort(ms.begin(), ms.end());
  std::printf("plain insert of %zu rows (%d x %d, %s ids, %d-byte pages) in one transaction: best %.1f ms, median %.1f ms, %.0f rows/s\n", rows,
              students, questions, gRandomIds ? "random" : "time-ordered", gPageSize, ms.front(), ms[ms.size() / 2], rows / (ms.front() / 1000));
  std::printf("figures %.1f %.0f\n", ms.front(), rows / (ms.front() / 1000));
  return 0;
}
