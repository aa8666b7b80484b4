// The network goes away and comes back while an upload is half sent, tablets
// poll and an exam runs. The server is torn down with the link and built again
// when it returns: the half upload leaves no file and no notice, the database
// is sound with every request whole, and the class carries on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "e2e/service_netns_fixture.h"
#include "faults/fault_support.h"

using namespace e2e::netns;
using namespace std::chrono_literals;

namespace {

class NetworkLoss : public NetnsTest {
 protected:
  // s1 polls through the link until a poll goes unanswered.
  struct Poller {
    explicit Poller(const std::string& address) : client(kPort, "", address) {
      thread = std::thread([this] {
        while (!stop) {
          client.Send(e2e::Request("/Pad/GetOrderList", "s1", ""));
          if (!client.Read(std::chrono::seconds(2)).Ok) return;
          ++answered;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    ~Poller() {
      stop = true;
      thread.join();
    }
    e2e::Client client;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread thread;
  };

  bool HalfUploadLeftAFile() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(work_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == "half.bin") return true;
    return false;
  }
};

}  // namespace

TEST_F(NetworkLoss, UploadsPollsAndExamsSurviveTheLinkGoingAndComing) {
  StartServer();
  ASSERT_TRUE(WaitForLog("Service started", 1, 10s)) << Log();
  constexpr int kLosses = 2;
  faults::ExamClass cls(kPort, 4, nsAddr_);
  int survived = 0;
  for (int loss = 0; loss < kLosses; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss + 1));
    SetLink(true);
    ASSERT_TRUE(HostClientWhenServing(5s)) << "no server with the link up\n" << Log();
    ASSERT_TRUE(cls.LogIn());
    ASSERT_TRUE(cls.AnswerEverything());  // papers of the exam the loss cut short
    bool acked = false;
    ASSERT_TRUE(cls.Start("before-loss-" + std::to_string(loss), &acked));
    EXPECT_TRUE(acked) << cls.LastAnswer;
    ASSERT_TRUE(cls.AnswerEverything());
    ASSERT_TRUE(cls.Start("cut-short-" + std::to_string(loss), &acked));

    // In flight: half a file from s5 to s2, and s1's polls.
    e2e::Client uploader(kPort, "", nsAddr_);
    ASSERT_EQ(e2e::JsonMember(uploader.Login("s5"), "resultCode"), "1");
    uploader.Send(e2e::Request("/Upload/PostFile", "s5", "s2&half.bin&1048576") + std::string(300000, 'h'));
    auto poller = std::make_unique<Poller>(nsAddr_);
    for (int i = 0; i < 200 && poller->answered < 5; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(poller->answered, 5);

    SetLink(false);
    ASSERT_TRUE(WaitForLog("server stopped and destroyed", static_cast<size_t>(loss + 1), 10s)) << Log();
    poller.reset();  // its next poll went unanswered

    // Down: the half upload is gone without a notice; the file is sound.
    EXPECT_FALSE(HalfUploadLeftAFile());
    EXPECT_EQ(e2e::QueryInt(db_, "SELECT COUNT(*) FROM Order_List WHERE FOrderContent LIKE '%half.bin%'"), 0);
    EXPECT_EQ(faults::IntegrityCheck(db_), "ok");
    for (const std::string& p : faults::CheckExamTables(db_, cls)) ADD_FAILURE() << p;
    ++survived;
  }

  // Back for good: the exam cut short is finished and a whole upload goes through.
  SetLink(true);
  ASSERT_TRUE(HostClientWhenServing(5s)) << Log();
  ASSERT_TRUE(cls.LogIn());
  ASSERT_TRUE(cls.AnswerEverything());
  EXPECT_EQ(e2e::QueryInt(db_, "SELECT COUNT(*) FROM Exam_StudentPaper WHERE IFNULL(FIsPost, 0) = 0"), 0)
      << "papers of the exams the losses cut short were not handed in afterwards";
  e2e::Client uploader(kPort, "", nsAddr_);
  ASSERT_EQ(e2e::JsonMember(uploader.Login("s5"), "resultCode"), "1");
  uploader.Send(e2e::Request("/Upload/PostFile", "s5", "s2&whole.bin&65536") + std::string(65536, 'w'));
  EXPECT_EQ(e2e::JsonMember(uploader.Read().Body, "resultCode"), "1");
  EXPECT_EQ(faults::IntegrityCheck(db_), "ok");
  for (const std::string& p : faults::CheckExamTables(db_, cls)) ADD_FAILURE() << p;
  std::printf("network losses: %d injected, %d survived; %zu starts and %zu submissions acknowledged, all whole\n",
              kLosses, survived, cls.StartsAcked.size(), cls.SubmitsAcked.size());
}
