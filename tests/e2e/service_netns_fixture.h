// A network namespace of its own for `mervane serve --network auto`, whose
// only link (one end of a veth pair) a test takes up and down. The host
// reaches the server through the pair; the namespace's loopback (which
// never counts as network) shows what happens inside while the link is down.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "scratch_folder.h"

namespace e2e::netns {

namespace fs = std::filesystem;

// Runs a command (no shell), its output into *out; the exit status.
inline int RunCommand(const std::vector<std::string>& args, std::string* out = nullptr) {
  return RunProgram(args, out);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline bool Answers(Client& c) { return JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode") == "1"; }

inline constexpr uint16_t kPort = 8060;  // the namespace is ours: the real port is free there
// The watchdog's round, shortened so that "a few rounds" is a short wait.
inline constexpr std::chrono::milliseconds kWatchdogMs{100};

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root; this test runs as uid " << geteuid();
    int pid = getpid();
    ns_ = "mervane-test-" + std::to_string(pid);
    hostIf_ = "mvh" + std::to_string(pid);
    nsIf_ = "mvn" + std::to_string(pid);
    std::string subnet = "10." + std::to_string(128 + ((pid >> 8) & 0x7f)) + "." + std::to_string(pid & 0xff) + ".";
    hostAddr_ = subnet + "1";
    nsAddr_ = subnet + "2";
    std::string out;
    if (RunCommand({"ip", "netns", "add", ns_}, &out) != 0)
      GTEST_SKIP() << "cannot create a network namespace here ('ip netns add' failed: " << out << ")";
    haveNs_ = true;
    if (RunCommand({"ip", "link", "add", hostIf_, "type", "veth", "peer", "name", nsIf_}, &out) != 0)
      GTEST_SKIP() << "cannot create a veth pair here: " << out;
    haveLink_ = true;
    for (const std::vector<std::string>& cmd : std::vector<std::vector<std::string>>{
             {"ip", "link", "set", nsIf_, "netns", ns_},
             {"ip", "addr", "add", hostAddr_ + "/30", "dev", hostIf_},
             {"ip", "link", "set", hostIf_, "up"},
             {"ip", "-n", ns_, "addr", "add", nsAddr_ + "/30", "dev", nsIf_},
             {"ip", "-n", ns_, "link", "set", "lo", "up"},
         })
      ASSERT_EQ(RunCommand(cmd, &out), 0) << cmd[0] << " " << cmd[1] << " " << cmd[2] << ": " << out;

    dir_ = NewScratchFolder("e2e");
    db_ = dir_ + "/TavrinDb.db";
    work_ = dir_ + "/work";
    log_ = dir_ + "/server.log";
    ASSERT_EQ(RunMervane({"db", "init", "--db", db_, "--demo"}, &out), 0) << out;
  }

  void TearDown() override {
    if (server_ > 0) WaitExit(server_, std::chrono::milliseconds(0));  // kills it
    if (haveNs_) RunCommand({"ip", "netns", "del", ns_});  // takes the namespace end and its peer along
    if (haveLink_) RunCommand({"ip", "link", "del", hostIf_});
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void StartServer() {
    server_ = SpawnMervane({"ip", "netns", "exec", ns_},
                           {"serve", "--db", db_, "--work-folder", work_, "--network", "auto", "--listen", "0.0.0.0",
                            "--port", std::to_string(kPort), "--log-level", "debug", "--test-watchdog-ms",
                            std::to_string(kWatchdogMs.count())},
                           log_);
  }
  void SetLink(bool up) { ASSERT_EQ(RunCommand({"ip", "-n", ns_, "link", "set", nsIf_, up ? "up" : "down"}), 0); }
  std::string Log() const { return ReadAll(log_); }

  bool WaitForLog(const std::string& text, size_t count, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (Count(Log(), text) >= count) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A client whose socket lives in the namespace, talking to its loopback.
  std::unique_ptr<Client> InsideClient() {
    std::unique_ptr<Client> c;
    int nsFd = open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) return c;
    std::thread([&] {
      if (setns(nsFd, CLONE_NEWNET) == 0) c = std::make_unique<Client>(kPort);
    }).join();
    close(nsFd);
    return c;
  }

  // A client from the host through the veth pair, once the server answers.
  std::unique_ptr<Client> HostClientWhenServing(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto c = std::make_unique<Client>(kPort, "", nsAddr_);
      if (c->Connected() && Answers(*c)) return c;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }

  std::string ns_, hostIf_, nsIf_, hostAddr_, nsAddr_;
  std::string dir_, db_, work_, log_;
  bool haveNs_ = false, haveLink_ = false;
  pid_t server_ = -1;
};

}  // namespace e2e::netns
