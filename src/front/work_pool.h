// A few helper threads for CPU-heavy work (password hashing) that must not
// hold up the one worker thread that serves every connection.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervane {

// The CPUs this process may run on (its affinity, so taskset and cgroups
// count), at least 1: password checks use them all, in helper processes at a
// lower priority, so the worker keeps its CPU when it needs one.
unsigned UsableCpus();

class WorkPool {
 public:
  explicit WorkPool(unsigned threads);
  ~WorkPool();  // finishes the queued jobs, then joins
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  void Run(std::function<void()> job);

 private:
  void Loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mervane
