// The service host as a whole process: stop signals, the database check at
// start and the work folder rule, on the real executable.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "e2e/harness.h"
#include "scratch_folder.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char kMark[] = ".mervane-work";

bool Answers(Client& c) { return JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode") == "1"; }

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The process's SigIgn mask holds SIGHUP.
bool IgnoresHangup(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGHUP - 1)) & 1;
  return false;
}

}  // namespace

TEST(ServiceHost, StopSignalWithClientsConnectedClosesThemAndExitsZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ServerProcess server;
    Client a(server.Port()), b(server.Port());
    ASSERT_TRUE(Answers(a));
    ASSERT_TRUE(Answers(b));
    EXPECT_EQ(server.Stop(sig), 0);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(b.WaitClosed());
    std::string log = server.Log();
    size_t started = log.find("Service started"), stopped = log.find("Service stopped");
    EXPECT_NE(started, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(started, stopped);
    EXPECT_LT(log.find("server built"), stopped) << log;
  }
}

TEST(ServiceHost, TellsTheServiceManagerWhenReadyAndWhenStopping) {
  std::string dir = NewScratchFolder("e2e");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir + "/notify";
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Everything the server says, up to and including the message that has want.
  auto readUntil = [&](const std::string& want) {
    std::string all;
    pollfd p{sock, POLLIN, 0};
    while (all.find(want) == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[4096];
      ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n > 0) all.append(buf, static_cast<size_t>(n)).append("\n");
    }
    return all;
  };

  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  auto server = std::make_unique<ServerProcess>();
  unsetenv("NOTIFY_SOCKET");
  std::string ready = readUntil("READY=1");
  EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
  EXPECT_NE(ready.find("STATUS=serving tablets on 127.0.0.1:" + std::to_string(server->Port())), std::string::npos) << ready;
  EXPECT_EQ(ready.find("STOPPING=1"), std::string::npos);

  EXPECT_EQ(server->Stop(SIGTERM), 0);
  std::string stopping = readUntil("STOPPING=1");
  EXPECT_NE(stopping.find("STOPPING=1"), std::string::npos) << stopping;
  close(sock);
  fs::remove_all(dir);
}

TEST(ServiceHost, HangupIsIgnored) {
  ServerProcess server;
  Client before(server.Port());
  ASSERT_TRUE(Answers(before));
  // Ignored, the kernel drops the signal as it is sent: nothing to wait for.
  EXPECT_TRUE(IgnoresHangup(server.Pid()));
  ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
  EXPECT_TRUE(server.Alive());
  EXPECT_TRUE(Answers(before));
  Client after(server.Port());
  EXPECT_TRUE(Answers(after));
  EXPECT_EQ(server.Log().find("Service stopped"), std::string::npos);
}

TEST(ServiceHost, UnusableDatabaseExitsOneWithOneLineBeforeListening) {
  std::string dir = NewScratchFolder("e2e");
  struct Case {
    const char* What;
    const char* File;
    const char* Sql;       // run to make the file, or null
    const char* Contents;  // written as the file, or null
    const char* Reason;    // part of the line
  } cases[] = {
      {"missing file", "missing.db", nullptr, nullptr, "cannot open"},
      {"not a database", "garbage.db", nullptr, "this is not a database file, just text\n", "not a database"},
      {"database without tables", "empty.db", "PRAGMA user_version=0", nullptr, "no tables"},
      {"someone else's tables", "foreign.db", "CREATE TABLE Invoices (Id INTEGER)", nullptr, "lacks the schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string db = dir + "/" + c.File, log = dir + "/" + c.File + ".log", work = dir + "/work-" + c.File;
    if (c.Contents) std::ofstream(db) << c.Contents;
    if (c.Sql) {
      std::ofstream(db).close();
      Exec(db, c.Sql);
    }
    pid_t pid = SpawnMervane({}, {"serve", "--db", db, "--work-folder", work, "--network", "always", "--listen",
                                  "127.0.0.1", "--port", "1"},
                             log);
    EXPECT_EQ(WaitExit(pid, 10s), 1);
    std::ifstream f(log);
    std::string first, rest;
    std::getline(f, first);
    std::getline(f, rest, '\0');
    EXPECT_NE(first.find(db), std::string::npos) << first;
    EXPECT_NE(first.find(c.Reason), std::string::npos) << first;
    EXPECT_EQ(rest, "") << "one line only";
    EXPECT_FALSE(fs::exists(work)) << "no server was built";
  }
  fs::remove_all(dir);
}

TEST(ServiceHost, MarkedWorkFolderIsEmptiedAtStartWithoutFollowingLinks) {
  ServerProcess server;
  std::string work = server.WorkFolder(), outside = server.Dir() + "/outside";
  ASSERT_EQ(Entries(work), std::set<std::string>{kMark}) << "a new work folder is created with the mark";
  ASSERT_EQ(server.Stop(SIGTERM), 0);

  Touch(outside + "/homework.pdf");
  Touch(outside + "/sub/notes.txt");
  Touch(work + "/photo.jpg");
  Touch(work + "/a/b/c/deep.txt");
  fs::create_directories(work + "/empty");
  fs::create_directory_symlink(outside, work + "/link-to-outside");
  fs::create_directory_symlink(outside + "/sub", work + "/a/link-to-sub");
  fs::create_symlink(outside + "/homework.pdf", work + "/link-to-file");

  server.Restart();
  EXPECT_EQ(Entries(work), std::set<std::string>{kMark});
  EXPECT_EQ(Entries(outside), (std::set<std::string>{"homework.pdf", "sub", "sub/notes.txt"}));
  // Logged in the order it happens: the server is built, then its folder emptied.
  std::string log = server.Log();
  size_t built = log.rfind("server built"), emptied = log.rfind("emptied");
  ASSERT_NE(emptied, std::string::npos) << log;
  EXPECT_LT(built, emptied) << log;
}

TEST(ServiceHost, UnmarkedWorkFolderIsLeftAloneAndTheServerServes) {
  ServerProcess server;
  std::string work = server.WorkFolder();
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  fs::remove(work + "/" + kMark);
  Touch(work + "/Documents/letter.odt");
  Touch(work + "/budget.ods");
  auto before = Entries(work);

  server.Restart();
  EXPECT_EQ(Entries(work), before);
  std::string log = server.Log();
  EXPECT_NE(log.find("work folder " + work + " is not empty and has no .mervane-work file"), std::string::npos)
      << log;
  Client c(server.Port());
  EXPECT_TRUE(Answers(c));
}

// The password helpers show as the server in ps and top, not as "exe".
TEST(ServiceHost, PasswordHelpersAreNamedMervane) {
  ServerProcess server;
  Client c(server.Port());
  ASSERT_NE(c.Login("s1").find("\"resultCode\":\"1\""), std::string::npos);
  // Helpers are started by the worker thread: the children of every thread.
  const std::vector<int> pids = ChildProcesses(server.Pid());
  ASSERT_FALSE(pids.empty()) << "no helper process";
  for (int pid : pids) {
    std::string comm, cmdline;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/cmdline"), cmdline, '\n');
    EXPECT_EQ(comm, "mervane") << pid;
    EXPECT_EQ(cmdline, std::string("mervane\0password-helper\0", 24)) << pid;
  }
}
