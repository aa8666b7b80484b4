// Benchmark helper: seeds a database with many accounts and a large paper, and
// drives load scenarios that wrk cannot express (idle connections, a lesson
// start, concurrent logins).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client.h"
#include "common.h"
#include "school.h"
#include "db/passwords.h"
#include "db/schema.h"

using namespace bench;

namespace {

int Seed(int argc, char** argv) {
  std::string path = Arg(argc, argv, "--db", "");
  int students = std::atoi(Arg(argc, argv, "--students", "2000").c_str());
  // Accounts after the first `exam-students` get another role, so that an exam
  // started while everyone is online reaches exactly that many students.
  int examStudents = std::atoi(Arg(argc, argv, "--exam-students", "2000").c_str());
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
    acc.BindAll(std::to_string(1000 + i), StudentId(i), hash, "Bench " + StudentId(i),
                i <= examStudents ? "student" : "guest")
        .Run();
  acc.BindAll("999", "bt01", hash, "Bench Teacher", "teacher").Run();
  // Colleagues who look at the results from their own tablets (the school scenario).
  for (int i = 2; i <= 4; ++i)
    acc.BindAll(std::to_string(990 + i), "bt0" + std::to_string(i), hash, "Bench Teacher " + std::to_string(i), "teacher")
        .Run();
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

struct Percentiles {
  double P50 = 0, P99 = 0, Max = 0;
};
Percentiles Spread(std::vector<int64_t> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.P50 = v[v.size() / 2] / 1000.0;
  p.P99 = v[std::min(v.size() - 1, v.size() * 99 / 100)] / 1000.0;
  p.Max = v.back() / 1000.0;
  return p;
}

// count accounts log in over `concurrency` connections; prints logins per
// second and the latency spread of one login.
int Logins(int argc, char** argv) {
  uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  int count = std::atoi(Arg(argc, argv, "--count", "200").c_str());
  int concurrency = std::atoi(Arg(argc, argv, "--concurrency", "50").c_str());
  int first = std::atoi(Arg(argc, argv, "--first", "1").c_str());
  Pool pool;
  std::vector<int64_t> lat;
  int next = 0, failed = 0;
  std::function<void(Conn&)> sendNext;
  for (int i = 0; i < concurrency && i < count; ++i) {
    Conn* c = pool.Connect(port);
    if (!c) return 1;
    c->OnAnswer = [&](Conn& conn, const std::string& body, int64_t us) {
      lat.push_back(us);
      std::string code = Member(body, "resultCode");
      if (code != "1" && Member(body, "resultMsg").find("already online") == std::string::npos) ++failed;
      if (next < count) pool.Send(&conn, Request("/Account/Login", StudentId(first + next), LoginBody(StudentId(first + next)))), ++next;
    };
  }
  int64_t t0 = NowUs();
  for (Conn* c : pool.All()) {
    pool.Send(c, Request("/Account/Login", StudentId(first + next), LoginBody(StudentId(first + next))));
    ++next;
  }
  bool done = pool.RunUntilIdle(NowUs() + 120000000);
  double secs = (NowUs() - t0) / 1e6;
  Percentiles p = Spread(lat);
  std::printf("logins %zu in %.2f s: %.0f/s, p50 %.2f ms, p99 %.2f ms, failed %d%s\n", lat.size(), secs,
              lat.size() / secs, p.P50, p.P99, failed, done ? "" : ", timed out");
  return done && failed == 0 ? 0 : 1;
}

// A lesson start: every account logs in within about a second, then polls once
// a second; meanwhile the teacher locks everyone and starts an exam.
int Lesson(int argc, char** argv) {
  uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  int accounts = std::atoi(Arg(argc, argv, "--accounts", "2000").c_str());
  int seconds = std::atoi(Arg(argc, argv, "--seconds", "30").c_str());
  std::string paper = Arg(argc, argv, "--paper", "bench-100");
  Pool pool;
  struct State {
    std::string Id;
    int64_t NextPoll = 0;
    bool LoggedIn = false;
  };
  std::vector<State> st(static_cast<size_t>(accounts));
  std::vector<int64_t> pollLat, loginLat;
  int errors = 0, polls = 0;
  std::string lastError;
  for (int i = 0; i < accounts; ++i) {
    Conn* c = pool.Connect(port);
    if (!c) {
      std::fprintf(stderr, "connect %d failed\n", i);
      return 1;
    }
    st[static_cast<size_t>(i)].Id = StudentId(i + 1);
    c->User = &st[static_cast<size_t>(i)];
    c->OnAnswer = [&](Conn& conn, const std::string& body, int64_t us) {
      State* s = static_cast<State*>(conn.User);
      bool ok = Member(body, "resultCode") == "1";
      if (!s->LoggedIn) {
        loginLat.push_back(us);
        s->LoggedIn = true;
      } else {
        pollLat.push_back(us);
        ++polls;
      }
      if (!ok) {
        ++errors;
        lastError = body.substr(0, 200);
      }
    };
  }
  Conn* teacher = pool.Connect(port);
  std::vector<std::string> teacherAnswers;
  teacher->OnAnswer = [&](Conn&, const std::string& body, int64_t us) {
    teacherAnswers.push_back(Member(body, "resultCode") + " " + std::to_string(us / 1000) + " ms");
  };
  pool.Send(teacher, Request("/Account/Login", "bt01", LoginBody("bt01")));
  pool.RunUntilIdle(NowUs() + 10000000);

  int64_t t0 = NowUs();
  for (size_t i = 0; i < st.size(); ++i) {
    pool.Send(pool.All()[i], Request("/Account/Login", st[i].Id, LoginBody(st[i].Id)));
    st[i].NextPoll = t0 + 1000000 + static_cast<int64_t>(i) * 1000000 / accounts;
  }
  std::string all;
  for (auto& s : st) all += (all.empty() ? "" : ",") + s.Id;
  bool locked = false, started = false;
  int64_t end = t0 + static_cast<int64_t>(seconds) * 1000000;
  pool.RunFor(end, [&] {
    int64_t now = NowUs();
    for (size_t i = 0; i < st.size(); ++i) {
      Conn* c = pool.All()[i];
      if (c->Busy || c->Dead || !st[i].LoggedIn || now < st[i].NextPoll) continue;
      pool.Send(c, Request("/Pad/GetOrderList", st[i].Id, ""));
      st[i].NextPoll += 1000000;
    }
    if (!locked && now > t0 + 5000000) {
      pool.Send(teacher, Request("/Pad/SetIsLocked", "bt01", "userlist=" + all + "&islock=true"));
      locked = true;
    }
    if (!started && now > t0 + 10000000 && !teacher->Busy) {
      pool.Send(teacher, Request("/Exam/StartDoTest", "bt01", "paperid=" + paper + "&name=bench"));
      started = true;
    }
  });
  pool.RunUntilIdle(NowUs() + 10000000);
  size_t unanswered = 0;
  for (Conn* c : pool.All()) unanswered += c->Busy || c->Dead;
  Percentiles lp = Spread(loginLat), pp = Spread(pollLat);
  std::printf("lesson: %d accounts, logins p50 %.2f ms p99 %.2f ms max %.2f ms; %d polls p50 %.2f ms p99 %.2f ms max %.2f ms; "
              "errors %d, unanswered %zu; teacher: %s\n",
              accounts, lp.P50, lp.P99, lp.Max, polls, pp.P50, pp.P99, pp.Max, errors, unanswered,
              [&] { std::string t; for (auto& a : teacherAnswers) t += "[" + a + "]"; return t; }().c_str());
  if (errors) std::printf("last error: %s\n", lastError.c_str());
  std::printf("figures %.2f %.2f %d %zu\n", pp.P50, pp.P99, errors, unanswered);
  return 0;
}

// Times /Exam/StartDoTest with `students` logged-in students, runs times in a row.
int ExamStart(int argc, char** argv) {
  uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  int students = std::atoi(Arg(argc, argv, "--students", "60").c_str());
  int runs = std::atoi(Arg(argc, argv, "--runs", "20").c_str());
  Pool pool;
  int failed = 0;
  for (int i = 1; i <= students; ++i) {
    Conn* c = pool.Connect(port);
    if (!c) return 1;
    c->OnAnswer = [&](Conn&, const std::string& body, int64_t) { failed += Member(body, "resultCode") != "1"; };
    pool.Send(c, Request("/Account/Login", StudentId(i), LoginBody(StudentId(i))));
  }
  Conn* teacher = pool.Connect(port);
  std::vector<int64_t> lat;
  std::string last;
  teacher->OnAnswer = [&](Conn&, const std::string& body, int64_t us) {
    if (body.find("2.0.1") == std::string::npos || Member(body, "resultCode") != "1") last = body;
    lat.push_back(us);
  };
  pool.Send(teacher, Request("/Account/Login", "bt01", LoginBody("bt01")));
  if (!pool.RunUntilIdle(NowUs() + 30000000) || failed) {
    std::fprintf(stderr, "logins failed\n");
    return 1;
  }
  lat.clear();
  for (int r = 0; r < runs; ++r) {
    pool.Send(teacher, Request("/Exam/StartDoTest", "bt01", "paperid=bench-100&name=bench"));
    pool.RunUntilIdle(NowUs() + 30000000);
  }
  Percentiles p = Spread(lat);
  std::printf("exam start x%d with %d students: p50 %.2f ms, p99 %.2f ms, max %.2f ms%s%s\n", runs, students, p.P50,
              p.P99, p.Max, last.empty() ? "" : "; failure: ", last.c_str());
  std::printf("figures %.2f %.2f\n", p.P50, p.Max);
  return last.empty() ? 0 : 1;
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
  if (mode == "logins") return Logins(argc, argv);
  if (mode == "lesson") return Lesson(argc, argv);
  if (mode == "examstart") return ExamStart(argc, argv);
  if (mode == "school") return School(argc, argv);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
