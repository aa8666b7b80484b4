// Times the two heavy exam requests the way the dispatcher runs them: the
// handler inside one transaction, including the commit.
//   mervane_exam_bench [--students N] [--questions N] [--runs N] [--dir PATH] [--each]
// Prints min, median and max milliseconds of each (--each: every run too).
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
#include "db/schema.h"
#include "front/my_server.h"
#include "routes/exam/start_routes.h"

using namespace mervane;

namespace {

struct Options {
  int Students = 60;
  int Questions = 100;
  int Runs = 30;
  bool Each = false;
  std::string Dir = "/tmp";
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--each") == 0) {
      o.Each = true;
      continue;
    }
    auto next = [&](const char* name) -> const char* {
      if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (const char* v = next("--students")) o.Students = std::atoi(v);
    else if (const char* v2 = next("--questions")) o.Questions = std::atoi(v2);
    else if (const char* v3 = next("--runs")) o.Runs = std::atoi(v3);
    else if (const char* v4 = next("--dir")) o.Dir = v4;
    else return false;
  }
  return o.Students > 0 && o.Questions >= 0 && o.Runs > 0;
}

void Seed(CDbAccess& db, const Options& o) {
  DbTransaction txn(db);
  db.Exec("INSERT INTO User_Pad (FID, FUserId, FUserName, FRole, FIsOnline) VALUES ('0', 't1', 'T', 'teacher', 1)");
  Statement& acc = db.Prepare("INSERT INTO User_Pad (FID, FUserId, FUserName, FRole, FIsOnline) VALUES (?,?,?,'student',1)");
  for (int i = 1; i <= o.Students; ++i)
    acc.BindAll(std::to_string(i), "s" + std::to_string(i), "Student " + std::to_string(i)).Run();
  db.Exec("INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) "
          "VALUES ('p1', 'Bench paper', 'test', 45, '2020-01-01 00:00:00')");
  Statement& q = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FScore, FAnswer, "
      "FType, FCreateDate, FOrderBy) VALUES (?, 'p1', ?, ?, ?, ?, ?, 2, 'B', 'single', '2020-01-01 00:00:00', ?)");
  for (int i = 1; i <= o.Questions; ++i) {
    std::string n = std::to_string(i);
    q.BindAll("q" + n, "Question number " + n + ": which of these options is the right one?", "first option " + n,
              "second option " + n, "third option " + n, "fourth option " + n, static_cast<int32_t>(i))
        .Run();
  }
  txn.Commit();
}

// One request as the dispatcher runs it; returns milliseconds.
double Timed(CMyServer& server, RouteHandler handler, const std::string& body, const char* user, const char* role,
             std::string* answer) {
  ParsedRequest req;
  req.Body = body;
  req.ContentLength = static_cast<int64_t>(body.size());
  req.UserIdBytes = user;
  req.CallerRole = Utf8ToWide(role);
  auto t0 = std::chrono::steady_clock::now();
  {
    DbTransaction txn(server.Db);
    handler(server, req);
    txn.Commit();
  }
  auto t1 = std::chrono::steady_clock::now();
  if (answer) *answer = req.Reply ? req.Reply->Bytes : "";
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void Report(const char* what, std::vector<double> ms, bool each) {
  if (each) {
    // In run order: every other start also pays for the WAL checkpoint.
    for (double m : ms) std::printf("%.1f ", m);
    std::printf("\n");
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s min %7.2f ms  median %7.2f ms  max %7.2f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
              ms.back(), ms.size());
}

bool Success(const std::string& answer) { return answer.find("\"resultCode\":\"1\"") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s [--students N] [--questions N] [--runs N] [--dir PATH] [--each]\n", argv[0]);
    return 2;
  }
  std::string dir = o.Dir + "/mervane-exam-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  int status = 0;
  {
    CMyServer server{Settings{}};
    std::string error;
    if (!server.Db.Open(dir + "/bench.db", true, &error)) {
      std::fprintf(stderr, "cannot open the bench database: %s\n", error.c_str());
      return 1;
    }
    server.Db.Configure();
    CreateSchema(server.Db);
    Seed(server.Db, o);

    const std::string startBody = "paperid=p1&name=Bench";
    std::vector<double> starts, posts;
    std::string answer;
    for (int run = 0; run < o.Runs; ++run) {
      // Each run starts on tables that hold the earlier exams, as a school's would.
      starts.push_back(Timed(server, HandleStartDoTest, startBody, "t1", "teacher", &answer));
      if (!Success(answer)) {
        std::fprintf(stderr, "start failed: %s\n", answer.c_str());
        status = 1;
        break;
      }
      // The first student's paper of this exam, answered in full.
      std::string paper, sheet;
      {
        Query q(server.Db.Prepare("SELECT FID FROM Exam_StudentPaper ORDER BY rowid DESC LIMIT 1"));
        if (q.Next()) paper = WideToUtf8(q->Text(0));
      }
      sheet = "resultdata={\"FID\":\"" + paper + "\",\"resultdata\":[";
      {
        Query q(server.Db.Prepare("SELECT FID FROM Exam_StudentAnswer WHERE FStudentPaperID=? ORDER BY rowid"));
        q->BindAll(paper);
        bool first = true;
        while (q.Next()) {
          if (!first) sheet += ",";
          first = false;
          sheet += "{\"FQuestionID\":\"" + WideToUtf8(q->Text(0)) + "\",\"FAnswer\":\"B\"}";
        }
      }
      sheet += "]}";
      std::string student;
      {
        Query q(server.Db.Prepare("SELECT FStudentID FROM Exam_StudentPaper WHERE FID=?"));
        q->BindAll(paper);
        if (q.Next()) student = WideToUtf8(q->Text(0));
      }
      posts.push_back(Timed(server, HandlePostAnswer, sheet, student.c_str(), "student", &answer));
      if (!Success(answer)) {
        std::fprintf(stderr, "submission failed: %s\n", answer.c_str());
        status = 1;
        break;
      }
    }
    if (status == 0) {
      char label[96];
      std::snprintf(label, sizeof label, "start: %d students x %d questions", o.Students, o.Questions);
      Report(label, starts, o.Each);
      std::snprintf(label, sizeof label, "submission of %d answers", o.Questions);
      Report(label, posts, o.Each);
    }
    server.Db.Close();
  }
  std::filesystem::remove_all(dir);
  return status;
}
