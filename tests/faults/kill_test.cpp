// SIGKILL at random moments while a class starts exams and hands in papers:
// after each kill the database file is sound, every request is in it whole
// or not at all, and nothing the server acknowledged is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "faults/fault_support.h"
#include "scratch_folder.h"

using namespace faults;

TEST(Faults, KilledAtRandomMomentsLosesNothing) {
  const std::string dir = NewScratchFolder("kill");
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  FolderServer server(dir);
  server.Start();
  ExamClass cls(server.Port(), 8);
  constexpr int kKills = 15;
  int survived = 0;
  for (int cycle = 0; cycle < kKills; ++cycle) {
    SCOPED_TRACE("kill " + std::to_string(cycle + 1));
    std::atomic<bool> killed{false};
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 600)(rng));
    const pid_t pid = server.Pid();
    std::thread killer([&killed, pid, delay] {
      std::this_thread::sleep_for(delay);
      killed = true;  // before the signal: a failure seen without it is real
      kill(pid, SIGKILL);
    });
    bool going = cls.LogIn();
    for (int n = 0; going; ++n) {
      bool acked = false;
      going = cls.Start("kill-" + std::to_string(cycle) + "-" + std::to_string(n), &acked) && cls.AnswerEverything();
    }
    EXPECT_TRUE(killed) << "a request went unanswered while the server was running";
    killer.join();
    server.Kill();  // reaps it

    EXPECT_EQ(IntegrityCheck(server.DbPath()), "ok");
    for (const std::string& p : CheckExamTables(server.DbPath(), cls)) ADD_FAILURE() << p;
    server.Start();
    ++survived;
  }

  // Back to work after the last restart: a whole exam goes through.
  ASSERT_TRUE(cls.LogIn());
  bool acked = false;
  ASSERT_TRUE(cls.Start("after-the-kills", &acked));
  EXPECT_TRUE(acked);
  ASSERT_TRUE(cls.AnswerEverything());
  for (const std::string& p : CheckExamTables(server.DbPath(), cls)) ADD_FAILURE() << p;
  server.Stop();
  std::printf("kills: %d injected, %d survived; %d requests answered, %zu starts and %zu submissions acknowledged, "
              "all found whole (seed %u)\n",
              kKills, survived, cls.Requests, cls.StartsAcked.size(), cls.SubmitsAcked.size(), seed);
  std::filesystem::remove_all(dir);
}
