// Password guessing: after a few failures for one account from one address,
// each further attempt waits, longer and longer, while other accounts and
// other addresses are served as before. An id that does not exist is treated
// as a wrong password, throttle included. (The waits are asserted from below
// only: a slow machine can only make them longer.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

const char* kWrong = "Wrong accout or password.";
constexpr int kFreeFailures = 5;  // failures that cost no wait
// The first wait the server is told to use; the next ones double it.
constexpr int64_t kFirstWaitMs = 250;
const ServerOptions kShortWaits{true, {"--test-login-wait-ms", std::to_string(kFirstWaitMs)}};

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Sends attempts wrong logins in one write and returns the time each answer
// took after the one before it; every answer must be the refusal.
std::vector<int64_t> Guess(Client& c, const std::string& id, int attempts) {
  std::string all;
  for (int i = 0; i < attempts; ++i) all += Request("/Account/Login", id, "userid=" + id + "&password=guess" + std::to_string(i));
  std::vector<int64_t> gaps;
  auto last = Clock::now();
  c.Send(all);
  for (int i = 0; i < attempts; ++i) {
    Response r = c.Read(std::chrono::seconds(30));
    EXPECT_TRUE(r.Ok) << "attempt " << i;
    EXPECT_EQ(JsonMember(r.Body, "resultMsg"), kWrong) << "attempt " << i;
    gaps.push_back(MsSince(last));
    last = Clock::now();
  }
  return gaps;
}

}  // namespace

TEST(LoginThrottle, FailuresForOneAccountFromOneAddressMakeTheNextAttemptsWait) {
  for (const char* id : {"t1", "nobody-here"}) {
    SCOPED_TRACE(id);
    ServerProcess server(kShortWaits);
    Client guesser(server.Port());
    std::vector<int64_t> gaps = Guess(guesser, id, 7);
    // Five come free; the sixth waits the first wait, the seventh twice that.
    EXPECT_GE(gaps[5], kFirstWaitMs - 10);
    EXPECT_GE(gaps[6], 2 * kFirstWaitMs - 10);

    // The next one waits four times the first; meanwhile others are not slowed.
    guesser.Send(Request("/Account/Login", id, std::string("userid=") + id + "&password=123456"));
    auto sent = Clock::now();
    Client classmate(server.Port());
    EXPECT_EQ(JsonMember(classmate.Login("s3"), "resultCode"), "1") << "another account waited";
    Client elsewhere(server.Port(), "127.0.0.2");
    EXPECT_EQ(JsonMember(elsewhere.Login(id, "wrong"), "resultMsg"), kWrong);
    // Both were answered while the throttled attempt still waits.
    EXPECT_TRUE(guesser.Silent(std::chrono::milliseconds(0))) << "the throttled attempt did not wait";
    Response late = guesser.Read(std::chrono::seconds(30));
    ASSERT_TRUE(late.Ok);
    EXPECT_GE(MsSince(sent), 4 * kFirstWaitMs - 10);
    // The right password still logs in, once its turn has come.
    if (std::string(id) == "t1") {
      EXPECT_EQ(JsonMember(late.Body, "resultCode"), "1") << late.Body;
    } else {
      EXPECT_EQ(JsonMember(late.Body, "resultMsg"), kWrong);
    }
  }
}

TEST(LoginThrottle, AClassWithAFewTyposIsNotHeldUp) {
  ServerProcess server;
  std::vector<std::unique_ptr<Client>> tablets;
  std::string typo;
  for (int i = 1; i <= 30; ++i) {
    tablets.push_back(std::make_unique<Client>(server.Port()));
    const std::string id = "s" + std::to_string(i);
    // Every third tablet mistypes twice first, on its own connection.
    std::string asks;
    if (i % 3 == 0) {
      for (int k = 0; k < 2; ++k) asks += Request("/Account/Login", id, "userid=" + id + "&password=12345" + std::to_string(k));
    }
    asks += Request("/Account/Login", id, "userid=" + id + "&password=123456");
    tablets.back()->Send(asks);
  }
  auto start = Clock::now();
  for (int i = 1; i <= 30; ++i) {
    if (i % 3 == 0) {
      for (int k = 0; k < 2; ++k) EXPECT_EQ(JsonMember(tablets[i - 1]->Read().Body, "resultMsg"), kWrong);
    }
    EXPECT_EQ(JsonMember(tablets[i - 1]->Read().Body, "resultCode"), "1") << "s" << i;
  }
  std::printf("30 logins with 20 typos: %lld ms\n", static_cast<long long>(MsSince(start)));
}

// A login kept waiting by the throttle is the server's wait, not a silent
// client's: it is answered even when the wait is longer than the idle time.
TEST(LoginThrottle, AWaitLongerThanTheIdleTimeIsStillAnswered) {
  ServerProcess server(ServerOptions{true, {"--test-idle-timeout-ms", "500"}});
  Client guesser(server.Port());
  std::vector<int64_t> gaps = Guess(guesser, "t1", 6);  // the sixth waits a second
  EXPECT_GE(gaps[5], 900);
}

namespace {

// The waits the server gave throttled logins from 127.0.0.1, in order.
std::vector<int64_t> LoggedWaits(const ServerProcess& server) {
  const std::string marker = "a login from 127.0.0.1 waits ";
  std::vector<int64_t> waits;
  const std::string log = server.Log();
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    waits.push_back(std::stoll(log.substr(at + marker.size())));
  return waits;
}

// One round trip through the server on a new connection: whatever was sent
// or closed before it has been seen.
void RoundTrip(const ServerProcess& server) {
  Client probe(server.Port());
  EXPECT_EQ(JsonMember(probe.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
}

}  // namespace

// Guesses whose clients leave before their answer give their turns back at
// once: the right password then waits only what the answered failures ask.
TEST(LoginThrottle, GuessesWhoseClientsLeftDoNotHoldUpTheRightPassword) {
  ServerProcess server;
  Client first(server.Port());
  Guess(first, "s10", kFreeFailures);
  {
    std::vector<std::unique_ptr<Client>> queued;
    for (int i = 0; i < 10; ++i) {
      queued.push_back(std::make_unique<Client>(server.Port()));
      queued.back()->Send(Request("/Account/Login", "s10", "userid=s10&password=queued" + std::to_string(i)));
    }
    RoundTrip(server);  // all ten wait their turns now
    EXPECT_EQ(LoggedWaits(server).size(), 10u);
  }  // and leave unanswered
  RoundTrip(server);
  const size_t before = LoggedWaits(server).size();

  Client tablet(server.Port());
  tablet.Send(Request("/Account/Login", "s10", "userid=s10&password=123456"));
  Response r = tablet.Read(std::chrono::seconds(30));
  ASSERT_TRUE(r.Ok) << "still queued behind guesses nobody waits for";
  EXPECT_EQ(JsonMember(r.Body, "resultCode"), "1") << r.Body;
  // Five failures ask for the first wait, nothing more.
  std::vector<int64_t> waits = LoggedWaits(server);
  ASSERT_LE(waits.size(), before + 1);
  if (waits.size() == before + 1) {
    EXPECT_LE(waits.back(), 1000);
  }
}

// An id longer than any account's is a wrong password at once: not kept,
// counted or hashed, so a stream of them costs the server no memory.
TEST(LoginThrottle, LongIdsAreRefusedWithoutCostingMemory) {
  ServerProcess server;
  Client c(server.Port());
  for (size_t length : {size_t{256}, size_t{257}, size_t{500000}}) {
    const std::string id(length, 'a');
    c.Send(Request("/Account/Login", "x", "userid=" + id + "&password=123456"));
    EXPECT_EQ(c.Read(std::chrono::seconds(30)).Body, Failure(kWrong)) << length << " bytes";
  }
  const int64_t before = StatusKiB(server.Pid(), "VmRSS");
  for (int i = 0; i < 200; ++i) {
    const std::string id = std::to_string(i) + std::string(500 * 1024, 'x');
    c.Send(Request("/Account/Login", "x", "userid=" + id + "&password=guess"));
    Response r = c.Read(std::chrono::seconds(30));
    ASSERT_TRUE(r.Ok) << "attempt " << i;
    EXPECT_EQ(r.Body, Failure(kWrong));
  }
  const int64_t grown = StatusKiB(server.Pid(), "VmRSS") - before;
  std::printf("200 logins with 500 KB ids: the server grew %lld KiB\n", static_cast<long long>(grown));
  EXPECT_LT(grown, 40 * 1024) << "KiB: the ids were kept";
}
