// The database at server start: a work folder that would empty it is refused,
// and a database the server may not write is reported once, not every second.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/harness.h"
#include "scratch_folder.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

struct Scratch {
  std::string Dir, Db;
  Scratch() {
    Dir = NewScratchFolder("dbstart");
    fs::create_directories(Dir + "/data");
    Db = Dir + "/data/TavrinDb.db";
    std::string out;
    if (RunMervane({"db", "init", "--demo", "--db", Db}, &out) != 0) ADD_FAILURE() << out;
    Exec(Db, "PRAGMA journal_mode=WAL");
  }
  ~Scratch() { fs::remove_all(Dir); }
};

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// `mervane serve` with its stderr on a terminal, so that it logs at its
// configured level (info) there, as run by hand.
class TerminalServer {
 public:
  TerminalServer(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::vector<std::string> all = prefix;
      all.push_back(MERVANE_BINARY);
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TerminalServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Reads what it wrote until text shows up or the time is over.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (out_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      out_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& Output() const { return out_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

}  // namespace

TEST(DbStart, WorkFolderThatHoldsTheDatabaseIsRefused) {
  Scratch s;
  // A reader keeps the -wal and -shm files in place, as a running tool would.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(s.Db.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM User_Pad", nullptr, nullptr, nullptr), SQLITE_OK);
  fs::create_symlink(s.Dir + "/data", s.Dir + "/link");
  // The mark that would let the server empty the folder makes no difference.
  std::ofstream(s.Dir + "/data/.mervane-work") << "";
  for (const std::string& work : {s.Dir + "/data", s.Dir, s.Dir + "/link", s.Dir + "/link/", s.Dir + "/data/.."}) {
    std::string out;
    EXPECT_EQ(RunMervane({"serve", "--db", s.Db, "--work-folder", work, "--network", "always", "--port",
                          std::to_string(FreePort()), "--listen", "127.0.0.1"},
                         &out),
              2)
        << work;
    EXPECT_EQ(out, "mervane: work folder " + work + " is or contains the folder of the database " + s.Db +
                       ", and emptying it would delete the database; choose another work-folder\n");
    EXPECT_EQ(out.find(".mervane-work"), std::string::npos) << out;  // no hint to mark it
    for (const char* f : {"", "-wal", "-shm"}) EXPECT_TRUE(fs::exists(s.Db + f)) << f;
    EXPECT_EQ(QueryInt(s.Db, "SELECT count(*) FROM User_Pad"), 32);
  }
  sqlite3_close(reader);
  // A folder beside it, or below it, is fine.
  for (const std::string& work : {s.Dir + "/data/uploads", s.Dir + "/work"}) {
    pid_t pid = SpawnMervane({}, {"serve", "--db", s.Db, "--work-folder", work, "--network", "always", "--port",
                                  std::to_string(FreePort()), "--listen", "127.0.0.1"},
                             s.Dir + "/log");
    for (int i = 0; i < 500 && !fs::exists(work + "/.mervane-work"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(work + "/.mervane-work")) << work;
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(10)), 0);
  }
}

// Permissions do not bind root, so as root the server runs as nobody.
TEST(DbStart, UnwritableDatabaseIsReportedOnceWhetherOrNotItsFolderIsWritable) {
  const bool root = geteuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root this needs setpriv to run as nobody";
  std::vector<std::string> prefix;
  if (root) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  struct Case {
    const char* name;
    bool fileReadOnly, folderReadOnly;
  } cases[] = {{"read-only file", true, false}, {"read-only folder", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    Exec(s.Db, "PRAGMA journal_mode=DELETE");  // no -wal or -shm: they would have to be made
    if (root) {
      for (const auto& e : fs::recursive_directory_iterator(s.Dir))
        ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(s.Dir.c_str(), 65534, 65534), 0);
    }
    if (c.fileReadOnly) {
      ASSERT_EQ(chmod(s.Db.c_str(), 0444), 0);
    }
    if (c.folderReadOnly) {
      ASSERT_EQ(chmod((s.Dir + "/data").c_str(), 0555), 0);
    }
    uint16_t port = FreePort();
    TerminalServer server(prefix, {"serve", "--db", s.Db, "--work-folder", s.Dir + "/work", "--network", "always",
                                   "--port", std::to_string(port), "--listen", "127.0.0.1"});
    ASSERT_TRUE(server.WaitFor("is not writable", std::chrono::seconds(10))) << server.Output();
    // Three more tries, and nothing more in the log.
    server.WaitFor("never", std::chrono::milliseconds(3200));
    EXPECT_EQ(CountOf(server.Output(), "\n"), 2) << server.Output();  // "Service started" and the one line
    EXPECT_NE(server.Output().find("database " + s.Db + " is not writable: "), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("["), std::string::npos) << server.Output();  // no statement text

    // Writable again: it comes up by itself.
    chmod(s.Db.c_str(), 0644);
    chmod((s.Dir + "/data").c_str(), 0755);
    ASSERT_TRUE(server.WaitFor("listening on", std::chrono::seconds(10))) << server.Output();
    Client client(port);
    EXPECT_NE(client.Login("s1").find("\"resultCode\":\"1\""), std::string::npos);
  }
}
