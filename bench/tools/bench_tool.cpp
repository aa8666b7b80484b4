// Benchmark helper: seeds a database with many accounts and a large paper, and
// drives load scenarios that wrk cannot express (idle connections, a lesson
// start, concurrent logins).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "db/passwords.h"
#include "db/schema.h"

using namespace bench;

namespace {

std::string Arg(int argc, char** argv, const char* name, const char* def) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return def;
}

std::string StudentId(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "b%04d", i);
  return b;
}

int Seed(int argc, char** argv) {
  std::string path = Arg(argc, argv, "--db", "");
  int students = std::atoi(Arg(argc, argv, "--students", "2000").c_str());
  int questions = std::atoi(Arg(argc, argv, "--questions", "100").c_str());
  mervane::CDbAccess db;
  std::string error;
  if (!mervane::OpenServingDatabase(db, path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string hash = mervane::HashPassword("123456");
  mervane::DbTransaction txn(db);
  auto& acc = db.Prepare(
      "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FPostDate, FIsOnline, FRemark, "
      "FLastLoginDate, FIsLocked, FIsExam, FIsBlackScreen, FIsSync) VALUES (?,?,?,?,?,'2026-01-01 00:00:00',0,'',"
      "'2026-01-01 00:00:00',0,0,0,0)");
  for (int i = 1; i <= students; ++i)
    acc.BindAll(std::to_string(1000 + i), StudentId(i), hash, "Bench " + StudentId(i), "student").Run();
  acc.BindAll("999", "bt01", hash, "Bench Teacher", "teacher").Run();
  db.Prepare("INSERT INTO Exam_Papers VALUES ('bench-100','Bench paper','test',45,'2026-01-01 00:00:00')").Run();
  auto& q = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FScore, FAnswer, "
      "FType, FCreateDate, FOrderBy) VALUES (?,'bench-100',?,'one','two','three','four',1,'B','single',"
      "'2026-01-01 00:00:00',?)");
  for (int i = 1; i <= questions; ++i)
    q.BindAll("bq" + std::to_string(i), "Question " + std::to_string(i), static_cast<int32_t>(i)).Run();
  txn.Commit();
  return 0;
}

// Opens count connections, each announced with one request, and holds them
// until standard input closes.
int Idle(int argc, char** argv) {
  uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  int count = std::atoi(Arg(argc, argv, "--count", "2000").c_str());
  Pool pool;
  for (int i = 0; i < count; ++i) {
    Conn* c = pool.Connect(port);
    if (!c) {
      std::fprintf(stderr, "connect %d failed\n", i);
      return 1;
    }
    pool.Send(c, Request("/Exam/GetNowTime", "b0001", ""));
  }
  if (!pool.RunUntilIdle(NowUs() + 30000000) || pool.Dead()) {
    std::fprintf(stderr, "not every connection was answered (%zu closed)\n", pool.Dead());
    return 1;
  }
  std::printf("ready %d\n", count);
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mervane_bench seed|idle [options]\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "seed") return Seed(argc, argv);
  if (mode == "idle") return Idle(argc, argv);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
