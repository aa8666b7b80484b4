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
    ServerProcess server;
    Client guesser(server.Port());
    std::vector<int64_t> gaps = Guess(guesser, id, 7);
    // Five come free; the sixth waits a second, the seventh two.
    EXPECT_GE(gaps[5], 900);
    EXPECT_GE(gaps[6], 1900);

    // The next one waits four seconds; meanwhile others are not slowed.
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
    EXPECT_GE(MsSince(sent), 3500);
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
