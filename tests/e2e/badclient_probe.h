// A well-behaved client that keeps asking the time on its own connection
// while a test misbehaves on others, and counts what it got.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace e2e {

class Probe {
 public:
  explicit Probe(uint16_t port) : client_(port), thread_([this] { Run(); }) {}
  ~Probe() { Stop(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Answered() const { return answered_.load(); }
  // The longest wait for one answer, for the test's report (not asserted:
  // machines are shared and noisy).
  int64_t LongestWaitMs() const { return longest_.load(); }
  // Requests that got no whole, valid answer in 10 s, or a closed connection.
  int Failed() const { return failed_.load(); }

  // Waits until n more answers than now have come (false when 30 s pass).
  bool SeesMoreAnswers(int n = 3) const {
    const int target = Answered() + n;
    for (int i = 0; i < 3000 && Answered() < target; ++i) {
      if (Failed() > 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Answered() >= target;
  }

 private:
  void Run() {
    while (!stop_) {
      Response r;
      auto start = std::chrono::steady_clock::now();
      client_.Send(Request("/Exam/GetNowTime", "s1", ""));
      r = client_.Read(std::chrono::seconds(10));
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (waited.count() > longest_.load()) longest_ = waited.count();
      if (r.Ok && JsonMember(r.Body, "resultCode") == "1") {
        ++answered_;
      } else {
        ++failed_;
        return;  // the connection is no good any more
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Client client_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0}, failed_{0};
  std::atomic<int64_t> longest_{0};
  std::thread thread_;
};

}  // namespace e2e
