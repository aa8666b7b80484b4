// Benchmark of the results route of one large exam: seeds an exam record with
// many students times many questions, then times /Exam/GetExamPaperResult
// against a running server as the teacher sees it.
//   exam_results_bench seed --db FILE [--students 60] [--questions 100]
//   exam_results_bench measure --port N [--requests 200] [--record bench-rec] [--user t1]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "common.h"
#include "db/db_access.h"
#include "db/exam_rows.h"
#include "db/rows.h"
#include "db/schema.h"
#include "db/values.h"

namespace {

using namespace mervane;

using bench::Arg;

std::u16string Num(const char* prefix, int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%03d", prefix, i);
  return W(b);
}

int Seed(int argc, char** argv) {
  std::string path = Arg(argc, argv, "--db", "");
  int students = std::atoi(Arg(argc, argv, "--students", "60").c_str());
  int questions = std::atoi(Arg(argc, argv, "--questions", "100").c_str());
  std::u16string record = W(Arg(argc, argv, "--record", "bench-rec"));
  CDbAccess db;
  std::string error;
  if (!OpenServingDatabase(db, path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  DbTransaction txn(db);
  const char16_t* paper = u"bench-results";
  std::string now = StoredDate(Now());
  db.Prepare("INSERT INTO Exam_Papers VALUES (?, 'Results paper', 'test', 45, ?)").BindAll(paper, now).Run();
  std::vector<ExamQuestionRow> qs;
  for (int i = 1; i <= questions; ++i) {
    ExamQuestionRow q;
    q.FID = Num("rq", i);
    q.FPaperID = paper;
    q.FSubject = u"How much is \"" + Num("", i) + u"\" + 1?";
    q.FOption = {u"one", u"two", u"three", u"four", u"", u"", u"", u"", u"", u""};
    q.FScore = 1 + i % 5;
    q.FAnswer = u"B";
    q.FType = u"single";
    q.FOrderBy = questions - i;  // stored against the paper order, as an edited paper would be
    db.Prepare(
          "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FScore, "
          "FAnswer, FType, FCreateDate, FOrderBy) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(q.FID, q.FPaperID, q.FSubject, q.FOption[0], q.FOption[1], q.FOption[2], q.FOption[3], q.FScore,
                 q.FAnswer, q.FType, now, q.FOrderBy)
        .Run();
    qs.push_back(q);
  }
  int total = 0;
  for (const ExamQuestionRow& q : qs) total += q.FScore;

  DbDate start = Now();
  ExamRecordRow rec{record, paper, u"Results paper", start, start.PlusMinutes(45), students, u"Bench exam", 0, u"t1"};
  AddOrUpdateExamRecord(db, WriteMode::Add, rec);
  const char16_t* answers[] = {u"A", u"B", u"C", u""};
  for (int s = 1; s <= students; ++s) {
    StudentPaperRow sp;
    sp.FID = NewIdW();
    sp.FPaperID = paper;
    sp.FPaperName = u"Results paper";
    sp.FStudentID = Num("rs", students + 1 - s);  // added against the answer's order
    sp.FRecordID = record;
    sp.FStartTime = rec.FStartTime;
    sp.FEndTime = rec.FEndTime;
    sp.FTime = 45;
    sp.FTotalScore = total;
    bool posted = s % 4 != 0;
    for (const ExamQuestionRow& q : qs) {
      StudentAnswerRow a;
      a.FID = NewIdW();
      a.FStudentPaperID = sp.FID;
      a.FQuestionID = q.FID;
      a.FRecordID = record;
      a.FSubject = q.FSubject;
      a.FOption = q.FOption;
      a.FScore = q.FScore;
      a.FAnswer = q.FAnswer;
      a.FType = q.FType;
      a.FStudentAnswer = posted ? answers[(s + q.FOrderBy) % 4] : u"";
      a.FStudentScore = a.FStudentAnswer == a.FAnswer ? a.FScore : 0;
      sp.FStudentScore += a.FStudentScore;
      AddOrUpdateStudentAnswer(db, WriteMode::Add, a);
    }
    sp.FIsPost = posted;
    if (posted) sp.FPostTime = start.PlusMinutes(30);
    AddOrUpdateStudentPaper(db, WriteMode::Add, sp);
  }
  txn.Commit();
  std::printf("seeded %s: %d students x %d questions\n", WideToUtf8(record).c_str(), students, questions);
  return 0;
}

// A blocking keep-alive connection that reads answers by their Content-Length.
struct Connection {
  int fd = -1;
  std::string user;
  std::string in;

  bool Open(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  std::string Post(const std::string& path, const std::string& body) {
    std::string req = "POST " + path + " HTTP/1.1\r\nNET: tablet\r\nUSERID: " + user + "\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t off = 0; off < req.size();) {
      ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return {};
      off += static_cast<size_t>(n);
    }
    for (;;) {
      size_t head = in.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t at = in.find("Content-Length: ");
        size_t length = at < head ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0;
        if (in.size() >= head + 4 + length) {
          std::string out = in.substr(head + 4, length);
          in.erase(0, head + 4 + length);
          return out;
        }
      }
      char buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      in.append(buf, static_cast<size_t>(n));
    }
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int Measure(int argc, char** argv) {
  uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  int requests = std::atoi(Arg(argc, argv, "--requests", "200").c_str());
  std::string body = "recordid=" + Arg(argc, argv, "--record", "bench-rec");
  Connection c;
  c.user = Arg(argc, argv, "--user", "t1");
  if (!c.Open(port)) {
    std::fprintf(stderr, "cannot connect to port %u\n", port);
    return 1;
  }
  std::string login = c.Post("/Account/Login", "userid=" + c.user + "&password=123456");
  if (login.find("\"resultCode\":\"1\"") == std::string::npos) {
    std::fprintf(stderr, "login failed: %s\n", login.c_str());
    return 1;
  }
  std::string first = c.Post("/Exam/GetExamPaperResult", body);
  size_t docs = Count(first, "\"FStudentID\"");
  size_t questions = Count(first, "\"FQsID\"");
  if (first.find("\"resultCode\":\"1\"") == std::string::npos || docs == 0) {
    std::fprintf(stderr, "unexpected answer: %.200s\n", first.c_str());
    return 1;
  }
  for (int i = 0; i < 5; ++i) c.Post("/Exam/GetExamPaperResult", body);  // warm caches

  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(requests));
  for (int i = 0; i < requests; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::string answer = c.Post("/Exam/GetExamPaperResult", body);
    auto t1 = std::chrono::steady_clock::now();
    if (answer.size() != first.size()) {
      std::fprintf(stderr, "answer %d differs in size\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
  std::printf("GetExamPaperResult %zu papers x %zu questions, %zu bytes, %d requests: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n",
              docs, questions / docs, first.size(), requests, at(0.5), at(0.95), ms.back());
  std::printf("figures %.2f %.2f %.2f\n", at(0.5), at(0.95), ms.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed") return Seed(argc, argv);
  if (mode == "measure") return Measure(argc, argv);
  std::fprintf(stderr, "usage: exam_results_bench seed --db FILE | measure --port N\n");
  return 2;
}
