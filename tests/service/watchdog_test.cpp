#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/log.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "front/my_server.h"
#include "service/db_log.h"
#include "service/watchdog.h"
#include "service/work_folder.h"

using namespace mervane;
namespace fs = std::filesystem;

namespace {

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed fd (end of stream or reset) within a few seconds.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return false;
  char c;
  return recv(fd, &c, 1, 0) <= 0;
}

class WatchdogTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    LogSetup(LogLevel::Info, false);
    LogSetStderr(true);
    LogDatabaseReports();
    db.Exec("INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole) VALUES "
            "('1','s1','x','S 1','student'), ('2','t1','x','T 1','teacher')");
    settings.Db = path;
    settings.Listen = "127.0.0.1";
    settings.Port = 0;  // any free port; BoundPort() tells which
    settings.WorkFolder = dir + "/work";
  }
  void TearDown() override {
    WatchdogTick(settings, false);
    DbFixture::TearDown();
  }
  void RaiseFlags() {
    db.Exec("UPDATE User_Pad SET FIsOnline=1, FIsLocked=1, FIsExam=1, FIsBlackScreen=1, FIsSync=1");
  }
  int64_t RaisedFlags() {
    Query q(db.Prepare("SELECT SUM(FIsOnline+FIsLocked+FIsExam+FIsBlackScreen+FIsSync) FROM User_Pad"));
    int64_t n = 0;
    if (q.Next()) n = q->Int64(0);
    return n;
  }
  std::string Tick(bool up, int times = 1) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < times; ++i) WatchdogTick(settings, up);
    return testing::internal::GetCapturedStderr();
  }

  Settings settings;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(WatchdogTest, NetworkUpBuildsOneListeningServerWithFlagsResetAndFolderReady) {
  RaiseFlags();
  std::string log = Tick(true);
  ASSERT_TRUE(TheServer);
  EXPECT_TRUE(TheServer->Running());
  EXPECT_EQ(RaisedFlags(), 0);
  EXPECT_EQ(TheServer->WorkFolder, settings.WorkFolder);
  EXPECT_TRUE(fs::exists(settings.WorkFolder + "/" + kWorkMark));
  EXPECT_EQ(Count(log, "server built"), 1u) << log;

  CMyServer* first = TheServer.get();
  RaiseFlags();
  Tick(true, 3);
  EXPECT_EQ(TheServer.get(), first) << "an existing server is kept";
  EXPECT_EQ(RaisedFlags(), 5 * 2) << "flags are reset only when a server is built";

  int fd = Connect(TheServer->BoundPort());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

TEST_F(WatchdogTest, NetworkDownClosesConnectionsAndTheNextServerStartsAfresh) {
  Tick(true);
  ASSERT_TRUE(TheServer && TheServer->Running());
  uint16_t port = TheServer->BoundPort();
  int a = Connect(port), b = Connect(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  std::string log = Tick(false, 2);
  EXPECT_FALSE(TheServer);
  EXPECT_EQ(Count(log, "server stopped and destroyed"), 1u) << log;
  EXPECT_TRUE(ClosedByPeer(a));
  EXPECT_TRUE(ClosedByPeer(b));
  close(a);
  close(b);
  EXPECT_LT(Connect(port), 0) << "nothing listens while the network is down";

  // While down: flags raised and a file left behind; the next server clears both.
  RaiseFlags();
  std::ofstream(settings.WorkFolder + "/left-over.txt") << "x";
  Tick(true);
  ASSERT_TRUE(TheServer && TheServer->Running());
  EXPECT_EQ(RaisedFlags(), 0);
  EXPECT_FALSE(fs::exists(settings.WorkFolder + "/left-over.txt"));
}

TEST_F(WatchdogTest, FailedBindIsRetriedEverySecondAndLoggedOnce) {
  int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t len = sizeof a;
  getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  settings.Port = ntohs(a.sin_port);

  std::string log = Tick(true, 4);
  ASSERT_TRUE(TheServer) << "the server is built even when it cannot listen yet";
  EXPECT_FALSE(TheServer->Running());
  EXPECT_EQ(Count(log, "cannot listen on 127.0.0.1:" + std::to_string(settings.Port)), 1u) << log;

  close(blocker);
  log = Tick(true);
  ASSERT_TRUE(TheServer);
  EXPECT_TRUE(TheServer->Running());
  EXPECT_EQ(TheServer->BoundPort(), settings.Port);
  EXPECT_EQ(Count(log, "listening on"), 1u) << log;

  // A new failure streak after a rebuild is logged again.
  Tick(false);
  blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  log = Tick(true, 2);
  EXPECT_EQ(Count(log, "cannot listen on"), 1u) << log;
  close(blocker);
}

TEST_F(WatchdogTest, DatabaseThatCannotBeOpenedIsRetriedAndLoggedOnce) {
  std::string missing = dir + "/later.db";
  settings.Db = missing;
  std::string log = Tick(true, 3);
  EXPECT_FALSE(TheServer);
  EXPECT_EQ(Count(log, missing), 1u) << log;

  CDbAccess later;
  std::string error;
  ASSERT_TRUE(later.Open(missing, true, &error)) << error;
  later.Configure();
  CreateSchema(later);
  later.Close();
  Tick(true);
  ASSERT_TRUE(TheServer);
  EXPECT_TRUE(TheServer->Running());
}

std::atomic<bool> g_firstTick{false};

TEST_F(WatchdogTest, ThreadBuildsTheServerAndStopsWhenAsked) {
  settings.Network = "always";
  g_firstTick = false;
  testing::internal::CaptureStderr();
  StartWatchdog(settings, [] { g_firstTick = true; });
  while (!g_firstTick.load()) usleep(1000);
  StopWatchdog();  // wakes the one-second wait instead of sleeping it out
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(RunFlag.load());
  EXPECT_FALSE(WatchdogThread.joinable());
  ASSERT_TRUE(TheServer) << "stopping the watchdog leaves the server to its owner";
  EXPECT_TRUE(TheServer->Running());
}

}  // namespace

// systemctl status shows this line: both listeners, or the tablets' alone.
TEST(ServingStatus, NamesBothPortsOrTheTabletsOnly) {
  Settings s;
  s.Listen = "0.0.0.0";
  s.WebListen = "127.0.0.1";
  EXPECT_EQ(ServingStatus(s, 8060, 8061), "serving tablets on 0.0.0.0:8060, browsers on 127.0.0.1:8061");
  EXPECT_EQ(ServingStatus(s, 8060, 0), "serving tablets on 0.0.0.0:8060");
}
