// A whole school in one exam. Every tablet logs in and polls once a second,
// acting on its commands as a tablet does (completing them, fetching its paper
// on "startdotest"); the teacher locks everyone and starts one exam for all;
// three teachers fetch the results and the three statistics of it every few
// seconds on their own connections, and a fourth reads the results slowly.
// Tablets and teachers together fill the server's 2,001 places, so the
// default is 1,996 student tablets;
// then every student submits within the window; then the teacher ends the
// exam, starts a second one for all a few seconds later and ends that too.
// Prints the latency of every
// kind of request, the polls sent while each start and each end ran, the
// size of the database's log after them (--db), the server's peak memory
// above idle, errors and requests left unanswered.
#include "school.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "common.h"

namespace bench {
namespace {

long StatusKb(int pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

struct Spread {
  std::vector<int64_t> Us;
  void Add(int64_t us) { Us.push_back(us); }
  double At(double p) {
    if (Us.empty()) return 0;
    std::sort(Us.begin(), Us.end());
    return Us[std::min(Us.size() - 1, static_cast<size_t>(p * Us.size()))] / 1000.0;
  }
  double Max() {
    if (Us.empty()) return 0;
    return *std::max_element(Us.begin(), Us.end()) / 1000.0;
  }
};

// Every value of "key" in a JSON text, in order.
std::vector<std::string> AllMembers(const std::string& json, const std::string& key) {
  std::vector<std::string> out;
  const std::string k = "\"" + key + "\":\"";
  for (size_t at = json.find(k); at != std::string::npos; at = json.find(k, at + 1)) {
    size_t from = at + k.size();
    out.push_back(json.substr(from, json.find('"', from) - from));
  }
  return out;
}

// Size of a file in MB, 0 when missing.
double FileMb(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size / (1024.0 * 1024.0) : 0;
}

struct Tablet {
  std::string Id;
  bool Web = false;    // a student page on the browsers' listener, not a tablet
  std::string Cookie;  // its session, from the login
  bool LoggedIn = false;
  int64_t NextPoll = 0;
  std::vector<std::string> ToComplete;  // command ids to acknowledge
  std::string Paper;                    // from "startdotest"
  bool Fetched = false;
  std::vector<std::string> Rows;  // answer row ids of the paper
  int64_t SubmitAt = 0;
  bool Submitted = false;
  enum { None, Login, Poll, Complete, Fetch, Submit } InFlight = None;
};

// A teacher whose tablet reads the results slowly: a small receive buffer,
// and rate bytes a second taken from it. Runs on its own thread.
struct SlowReader {
  std::atomic<bool> Done{false};
  bool Complete = false;
  size_t Expected = 0, Got = 0;
  double Seconds = 0;
  std::string Failure;

  void Run(uint16_t port, const std::string& user, const std::string& record, size_t rate) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval patience{30, 0};  // a server that stops sending must not hang the run
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Failure = "connect";
      Done = true;
      return;
    }
    auto post = [&](const std::string& path, const std::string& body) {
      std::string r = Request(path, user, body);
      return send(fd, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size());
    };
    std::string in;
    char buf[16384];
    auto readHead = [&]() -> size_t {  // returns the body length, body bytes in `in`
      size_t head;
      while ((head = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return std::string::npos;
        in.append(buf, static_cast<size_t>(n));
      }
      size_t at = in.find("Content-Length: ");
      size_t len = at < head ? std::strtoul(in.c_str() + at + 16, nullptr, 10) : 0;
      in.erase(0, head + 4);
      return len;
    };
    if (!post("/Account/Login", LoginBody(user))) Failure = "login send";
    size_t len = readHead();
    if (len == std::string::npos) Failure = "login answer";
    while (Failure.empty() && in.size() < len) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) Failure = "login body";
      else in.append(buf, static_cast<size_t>(n));
    }
    in.erase(0, len);
    int64_t t0 = NowUs();
    if (Failure.empty() && !post("/Exam/GetExamPaperResult", "recordid=" + record)) Failure = "send";
    Expected = Failure.empty() ? readHead() : 0;
    if (Expected == std::string::npos) {
      Failure = "no answer head";
      Expected = 0;
    }
    Got = in.size();
    const size_t slice = 16384;
    const int64_t pause = static_cast<int64_t>(slice) * 1000000 / static_cast<int64_t>(rate);
    while (Failure.empty() && Got < Expected) {
      ssize_t n = recv(fd, buf, std::min(slice, Expected - Got), 0);
      if (n <= 0) {
        Failure = "closed after " + std::to_string(Got) + " of " + std::to_string(Expected) + " bytes";
        break;
      }
      Got += static_cast<size_t>(n);
      usleep(static_cast<useconds_t>(pause * n / static_cast<ssize_t>(slice)));
    }
    Complete = Failure.empty() && Got == Expected && Expected > 0;
    Seconds = (NowUs() - t0) / 1e6;
    close(fd);
    Done = true;
  }
};

}  // namespace

int School(int argc, char** argv) {
  const uint16_t port = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--port", "8060").c_str()));
  const int accounts = std::atoi(Arg(argc, argv, "--accounts", "1996").c_str());
  const int pid = std::atoi(Arg(argc, argv, "--pid", "0").c_str());
  const std::string paper = Arg(argc, argv, "--paper", "bench-100");
  const int questions = std::atoi(Arg(argc, argv, "--questions", "100").c_str());
  const int64_t reportEvery = std::atoi(Arg(argc, argv, "--report-every", "3").c_str()) * 1000000LL;
  const int64_t submitAfter = std::atoi(Arg(argc, argv, "--submit-after", "10").c_str()) * 1000000LL;
  const int64_t submitWindow = std::atoi(Arg(argc, argv, "--submit-window", "30").c_str()) * 1000000LL;
  const size_t slowRate = static_cast<size_t>(std::atol(Arg(argc, argv, "--slow-rate", "4000000").c_str()));
  const std::string wal = Arg(argc, argv, "--db", "") + "-wal";
  const long idleKb = pid ? StatusKb(pid, "VmRSS:") : 0;
  // Student pages beside the tablets: keep-alive clients of the web port that
  // sign in, poll and take the exam as the page does.
  const uint16_t webPort = static_cast<uint16_t>(std::atoi(Arg(argc, argv, "--web-port", "0").c_str()));
  const int browsers = webPort ? std::atoi(Arg(argc, argv, "--browsers", "0").c_str()) : 0;

  Pool pool;
  std::vector<Tablet> tablets(static_cast<size_t>(accounts + browsers));
  auto ask = [](const Tablet& t, const std::string& path, const std::string& body) {
    return t.Web ? WebRequest(path, t.Id, t.Cookie, body) : Request(path, t.Id, body);
  };
  std::map<int64_t, int> slowBySecond;  // polls over 100 ms, by the second they were sent in
  int64_t t0 = NowUs();
  Spread polls, webPolls, logins, completes, fetches, submits;
  std::vector<std::pair<int64_t, int64_t>> pollTimes;  // sent, answered
  std::map<std::string, Spread> reports;
  int errors = 0;
  std::string lastError;
  auto fail = [&](const std::string& what, const std::string& body) {
    ++errors;
    lastError = what + ": " + body.substr(0, 160);
  };
  std::mt19937 rng(17);

  for (int i = 0; i < accounts + browsers; ++i) {
    Tablet& t = tablets[static_cast<size_t>(i)];
    t.Web = i >= accounts;
    Conn* c = pool.Connect(t.Web ? webPort : port);
    if (!c) {
      std::fprintf(stderr, "connect %d failed\n", i);
      return 1;
    }
    t.Id = StudentId(i + 1);
    c->KeepHead = t.Web;
    c->User = &t;
    c->OnAnswer = [&](Conn& conn, const std::string& body, int64_t us) {
      Tablet& s = *static_cast<Tablet*>(conn.User);
      const bool ok = Member(body, "resultCode") == "1";
      switch (s.InFlight) {
        case Tablet::Login:
          logins.Add(us);
          s.LoggedIn = ok;
          if (s.Web) s.Cookie = CookieOf(conn.Head);
          if (!ok) fail("login", body);
          break;
        case Tablet::Poll:
          (s.Web ? webPolls : polls).Add(us);
          pollTimes.emplace_back(NowUs() - us, NowUs());
          if (us > 100000) ++slowBySecond[(NowUs() - us - t0) / 1000000];
          if (!ok) {
            fail("poll", body);
          } else if (Member(body, "resultTotal") == "1") {
            s.ToComplete.push_back(Member(body, "FID"));
            if (Member(body, "FOrderType") == "startdotest") s.Paper = Member(body, "FOrderContent");
          }
          break;
        case Tablet::Complete:
          completes.Add(us);
          if (!ok) fail("complete", body);
          break;
        case Tablet::Fetch:
          fetches.Add(us);
          s.Fetched = true;
          s.Rows = AllMembers(body, "FQuestionID");
          if (!ok || s.Rows.empty()) fail("paper", body);
          break;
        case Tablet::Submit:
          submits.Add(us);
          s.Submitted = true;
          if (!ok) fail("submit", body);
          break;
        case Tablet::None:
          fail("unasked answer", body);
          break;
      }
      s.InFlight = Tablet::None;
    };
  }

  // The teacher at the front, and three colleagues looking at the results.
  struct Teacher {
    std::string Id;
    Conn* C = nullptr;
    std::string InFlight;
    size_t Step = 0;
    int64_t NextRound = 0;
  };
  // bt01 at the front, bt02 and bt03 at their desks; all three look at the
  // reports once the exam runs. bt04 is the slow reader.
  std::vector<Teacher> teachers(3);
  std::string startAnswer, recordId;
  double startMs = -1, lockMs = -1;
  // The long writes after the first start: its end, a second start, its end.
  struct LongWrite {
    const char* Name;
    int64_t Sent = 0, Answered = 0;
    double WalMb = 0;  // the log's size once it was answered
  };
  LongWrite writes[4] = {{"start"}, {"end"}, {"start again"}, {"end again"}};
  size_t nextWrite = 1;
  int64_t nextWriteAt = 0;
  double walBeforeAgain = 0;
  for (size_t i = 0; i < teachers.size(); ++i) {
    Teacher& t = teachers[i];
    t.Id = "bt0" + std::to_string(i + 1);
    t.C = pool.Connect(port);
    if (!t.C) return 1;
    t.C->User = &t;
    t.C->OnAnswer = [&](Conn& conn, const std::string& body, int64_t us) {
      Teacher& me = *static_cast<Teacher*>(conn.User);
      const std::string what = me.InFlight;
      me.InFlight.clear();
      const std::string code = Member(body, "resultCode");
      if (what == "start") {
        startMs = us / 1000.0;
        startAnswer = body.substr(0, 160);
        writes[0].Answered = NowUs();
        writes[0].WalMb = FileMb(wal);
      } else if (what == "end" || what == "start again" || what == "end again") {
        LongWrite& w = writes[nextWrite - 1];
        w.Answered = NowUs();
        w.WalMb = FileMb(wal);
        // The next after the log has had its checkpoint (every 5 s) and a write.
        nextWriteAt = w.Answered + (what == "end" ? 8000000 : 3000000);
        if (what == "start again") recordId.clear();
      } else if (what == "settle") {
      } else if (what == "records again") {
        recordId = Member(body, "FID");
      } else if (what == "lock") {
        lockMs = us / 1000.0;
      } else if (what == "records") {
        recordId = Member(body, "FID");
      } else if (!what.empty() && what != "login") {
        reports[what].Add(us);
      }
      if (code != "1") fail(what, body);
    };
  }
  for (Teacher& t : teachers) {
    t.InFlight = "login";
    pool.Send(t.C, Request("/Account/Login", t.Id, LoginBody(t.Id)));
  }
  if (!pool.RunUntilIdle(NowUs() + 30000000)) {
    std::fprintf(stderr, "teachers could not log in\n");
    return 1;
  }

  std::string everyone, questionList;
  for (const Tablet& t : tablets) everyone += (everyone.empty() ? "" : ",") + t.Id;
  for (int q = 1; q <= questions; ++q) questionList += (q > 1 ? "," : "") + ("bq" + std::to_string(q));

  t0 = NowUs();
  for (size_t i = 0; i < tablets.size(); ++i) {
    tablets[i].InFlight = Tablet::Login;
    pool.Send(pool.All()[i], ask(tablets[i], "/Account/Login", LoginBody(tablets[i].Id)));
    tablets[i].NextPoll = t0 + 1000000 + static_cast<int64_t>(i) * 1000000 / static_cast<int64_t>(tablets.size());
  }

  SlowReader slow;
  std::thread slowThread;
  bool locked = false, started = false, askedRecord = false, allIn = false;
  int64_t inAt = 0, lockAt = 0;
  int64_t startedAt = 0, endAt = 0;
  auto reportRequest = [&](Teacher& t) {
    static const char* kRoutes[] = {"/Exam/GetExamPaperResult", "/Exam/StatisticsExamRecord",
                                    "/Exam/StatisticsExamQuestion", "/Exam/StatisticsExamStudent"};
    const size_t step = t.Step++ % 4;
    std::string body = step < 2 ? "recordid=" + recordId
                                : "recordid=" + recordId + "&list=" + (step == 2 ? questionList : everyone);
    t.InFlight = kRoutes[step];
    pool.Send(t.C, Request(kRoutes[step], t.Id, body));
    if (step == 3) t.NextRound += reportEvery;
  };

  pool.RunWhile([&] {
    const int64_t now = NowUs();
    for (size_t i = 0; i < tablets.size(); ++i) {
      Tablet& t = tablets[i];
      Conn* c = pool.All()[i];
      if (c->Busy || c->Dead || !t.LoggedIn) continue;
      if (!t.ToComplete.empty()) {
        t.InFlight = Tablet::Complete;
        pool.Send(c, ask(t, "/Pad/OrderComplete", "fid=" + t.ToComplete.back()));
        t.ToComplete.pop_back();
      } else if (!t.Paper.empty() && !t.Fetched) {
        t.InFlight = Tablet::Fetch;
        pool.Send(c, ask(t, "/Exam/GetStudentPaper", "id=" + t.Paper));
      } else if (t.Fetched && !t.Submitted && t.SubmitAt && now >= t.SubmitAt) {
        std::string sheet = "resultdata={\"FID\":\"" + t.Paper + "\",\"resultdata\":[";
        for (size_t r = 0; r < t.Rows.size(); ++r)
          sheet += (r ? "," : "") + ("{\"FQuestionID\":\"" + t.Rows[r] + "\",\"FAnswer\":\"" + "ABCD"[(i + r) % 4]) +
                   "\"}";
        sheet += "]}";
        t.InFlight = Tablet::Submit;
        pool.Send(c, ask(t, "/Exam/PostAnswer", sheet));
      } else if (now >= t.NextPoll) {
        t.InFlight = Tablet::Poll;
        pool.Send(c, ask(t, "/Pad/GetOrderList", ""));
        t.NextPoll += 1000000;
      }
    }
    Teacher& front = teachers[0];
    // The teacher locks the class once it is in (at 5 s at the earliest), and
    // starts the exam 5 s later, for everyone.
    if (!allIn) {
      allIn = true;
      for (const Tablet& t : tablets) allIn = allIn && (t.LoggedIn || t.InFlight != Tablet::Login);
      if (allIn) inAt = now;
    }
    if (!locked && allIn && now > t0 + 5000000 && front.InFlight.empty()) {
      lockAt = now;
      front.InFlight = "lock";
      pool.Send(front.C, Request("/Pad/SetIsLocked", front.Id, "userlist=" + everyone + "&islock=true"));
      locked = true;
    }
    if (!started && locked && now > lockAt + 5000000 && front.InFlight.empty()) {
      front.InFlight = "start";
      pool.Send(front.C, Request("/Exam/StartDoTest", front.Id, "paperid=" + paper + "&name=school"));
      started = true;
      startedAt = now;
      writes[0].Sent = now;
    }
    if (started && startMs >= 0 && !askedRecord && front.InFlight.empty()) {
      front.InFlight = "records";
      pool.Send(front.C, Request("/Exam/GetExamRecord", front.Id, "type=0"));
      askedRecord = true;
      std::uniform_int_distribution<int64_t> when(0, submitWindow);
      for (Tablet& t : tablets) t.SubmitAt = startedAt + submitAfter + when(rng);
      endAt = startedAt + submitAfter + submitWindow + 5000000;
      for (size_t i = 0; i < teachers.size(); ++i)
        teachers[i].NextRound = now + static_cast<int64_t>(i) * reportEvery / 3;
    }
    if (!recordId.empty()) {
      if (!slowThread.joinable())
        slowThread = std::thread([&, id = recordId] { slow.Run(port, "bt04", id, slowRate); });
      for (size_t i = 0; i < teachers.size(); ++i) {
        Teacher& t = teachers[i];
        if (!t.InFlight.empty() || now >= endAt) continue;
        if (t.Step % 4 != 0 || now >= t.NextRound) reportRequest(t);
      }
    }
    // After the submissions: end, start again, end again, one after the other.
    if (endAt && now >= endAt && nextWrite < 4 && front.InFlight.empty() && now >= nextWriteAt &&
        (nextWrite == 1 || writes[nextWrite - 1].Answered)) {
      if (nextWrite == 3 && recordId.empty()) {
        front.InFlight = "records again";
        pool.Send(front.C, Request("/Exam/GetExamRecord", front.Id, "type=0"));
      } else {
        LongWrite& w = writes[nextWrite++];
        w.Sent = now;
        front.InFlight = w.Name;
        if (nextWrite == 3) walBeforeAgain = FileMb(wal);
        pool.Send(front.C, nextWrite == 3
                               ? Request("/Exam/StartDoTest", front.Id, "paperid=" + paper + "&name=again")
                               : Request("/Pad/EndExamByRecordId", front.Id, "recordid=" + recordId));
      }
    }
    // A server that never answers the start must not hold the run for ever.
    if (now >= t0 + 300000000) return false;
    if (endAt && now >= endAt && writes[3].Answered) {
      bool busy = false;
      for (Conn* c : pool.All()) busy = busy || (c->Busy && !c->Dead);
      if ((!busy && slow.Done) || now >= endAt + 90000000) return false;
    }
    return !endAt || now < endAt + 120000000;
  });
  if (slowThread.joinable()) slowThread.join();
  // The log once the last end is copied: a checkpoint every 5 s, then the
  // next commit cuts it back; the teacher at the front polls meanwhile.
  const int64_t settleFrom = NowUs();
  double walAtLast = FileMb(wal);
  while (walAtLast > 128.05 && NowUs() < settleFrom + 20000000) {
    Teacher& t = teachers[0];
    if (t.InFlight.empty()) {
      t.InFlight = "settle";
      pool.Send(t.C, Request("/Pad/GetOrderList", t.Id, ""));
    }
    pool.RunFor(NowUs() + 1000000, [] {});
    walAtLast = FileMb(wal);
  }
  const double settleSeconds = (NowUs() - settleFrom) / 1e6;

  size_t unanswered = 0, dead = 0;
  for (Conn* c : pool.All()) {
    unanswered += c->Busy;
    dead += c->Dead;
  }
  int submitted = 0;
  for (const Tablet& t : tablets) submitted += t.Submitted;
  const long peakKb = pid ? StatusKb(pid, "VmHWM:") : 0;
  const double peakMb = (peakKb - idleKb) / 1024.0;
  Spread& results = reports["/Exam/GetExamPaperResult"];
  Spread stats;
  for (auto& [route, s] : reports)
    if (route != "/Exam/GetExamPaperResult")
      for (int64_t us : s.Us) stats.Add(us);

  std::printf("school: %d tablets, %zu polls p50 %.2f ms p99 %.2f ms max %.2f ms; logins p50 %.2f ms max %.2f ms\n",
              accounts, polls.Us.size(), polls.At(0.5), polls.At(0.99), polls.Max(), logins.At(0.5), logins.Max());
  std::printf("  all logged in at %.1f s; lock all %.1f ms; start %.1f ms (%s), sent at %.1f s\n", (inAt - t0) / 1e6,
              lockMs, startMs, startAnswer.c_str(), (startedAt - t0) / 1e6);
  std::string slowPolls;
  for (auto [second, n] : slowBySecond) slowPolls += " " + std::to_string(second) + "s:" + std::to_string(n);
  std::printf("  polls over 100 ms by the second they were sent in:%s\n", slowPolls.empty() ? " none" : slowPolls.c_str());
  std::printf("  papers fetched p50 %.2f ms max %.2f ms; %d submitted, p50 %.2f ms max %.2f ms; completes max %.2f ms\n",
              fetches.At(0.5), fetches.Max(), submitted, submits.At(0.5), submits.Max(), completes.Max());
  for (auto& [route, s] : reports)
    std::printf("  %s x%zu: p50 %.1f ms, max %.1f ms\n", route.c_str(), s.Us.size(), s.At(0.5), s.Max());
  std::printf("  slow reader (%zu B/s): %s, %zu of %zu bytes in %.1f s%s%s\n", slowRate,
              slow.Complete ? "whole" : "CUT", slow.Got, slow.Expected, slow.Seconds, slow.Failure.empty() ? "" : ": ",
              slow.Failure.c_str());
  std::printf("  server memory: idle %.1f MB, peak %.1f MB above idle; errors %d, dead connections %zu, unanswered %zu\n",
              idleKb / 1024.0, peakMb, errors, dead, unanswered);
  if (errors) std::printf("  last error: %s\n", lastError.c_str());
  // Polls sent while each long write ran.
  Spread during[4];
  for (size_t i = 0; i < 4; ++i)
    for (auto [sent, answered] : pollTimes)
      if (writes[i].Sent && sent >= writes[i].Sent && sent < writes[i].Answered) during[i].Add(answered - sent);
  for (size_t i = 0; i < 4; ++i)
    std::printf("  %s: %.1f ms; %zu polls meanwhile p99 %.2f ms max %.2f ms; log %.1f MB after it\n", writes[i].Name,
                writes[i].Answered ? (writes[i].Answered - writes[i].Sent) / 1000.0 : -1.0, during[i].Us.size(),
                during[i].At(0.99), during[i].Max(), writes[i].WalMb);
  std::printf("  log before the second start: %.1f MB; at the last %.1f MB, %.1f s after the last end\n",
              walBeforeAgain, walAtLast, settleSeconds);
  // figures: poll p50 p99 max, start, results p50 max, statistics p50 max, peak MB, errors, unanswered, slow whole
  std::printf("figures %.2f %.2f %.2f %.1f %.1f %.1f %.1f %.1f %.1f %d %zu %d\n", polls.At(0.5), polls.At(0.99),
              polls.Max(), startMs, results.At(0.5), results.Max(), stats.At(0.5), stats.Max(), peakMb,
              errors + static_cast<int>(dead), unanswered, slow.Complete ? 1 : 0);
  // long: for start, end, start again, end again: ms, poll p99, poll max; log MB before the second start and at last
  std::printf("long");
  for (size_t i = 0; i < 4; ++i)
    std::printf(" %.1f %.2f %.2f", writes[i].Answered ? (writes[i].Answered - writes[i].Sent) / 1000.0 : -1.0,
                during[i].At(0.99), during[i].Max());
  std::printf(" %.1f %.1f\n", walBeforeAgain, walAtLast);
  // browsers: how many, poll count p50 p99 max (ms)
  if (browsers)
    std::printf("browsers %d %zu %.2f %.2f %.2f\n", browsers, webPolls.Us.size(), webPolls.At(0.5),
                webPolls.At(0.99), webPolls.Max());
  // logins: how many, ms from sending them all at once until the last was in
  std::printf("logins %d %.1f\n", accounts + browsers + 4, inAt ? (inAt - t0) / 1000.0 : -1.0);
  return 0;
}

}  // namespace bench
