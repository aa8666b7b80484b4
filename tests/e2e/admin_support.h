// A scratch database for the maintenance sub-commands.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "scratch_folder.h"

namespace e2e {

struct RunResult {
  int Status = -1;
  std::string Output;  // stdout and stderr together
};

class AdminDb {
 public:
  explicit AdminDb(bool demo = true) {
    dir_ = NewScratchFolder("admin");
    db_ = dir_ + "/class.db";
    std::vector<std::string> init = {"db", "init", "--db", db_};
    if (demo) init.push_back("--demo");
    std::string out;
    if (RunMervane(init, &out) != 0) ADD_FAILURE() << out;
  }
  ~AdminDb() { std::filesystem::remove_all(dir_); }
  AdminDb(const AdminDb&) = delete;
  AdminDb& operator=(const AdminDb&) = delete;

  // mervane args... --db this database, with input on standard input.
  RunResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.push_back("--db");
    args.push_back(db_);
    RunResult r;
    r.Status = RunMervane(args, &r.Output, input);
    return r;
  }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& Path() const { return db_; }
  int64_t Count(const std::string& table) const { return QueryInt(db_, "SELECT count(*) FROM " + table); }

 private:
  std::string dir_, db_;
};

// One column of an account's row; "<no row>" without the account.
inline std::string Stored(const AdminDb& db, const std::string& id, const std::string& column) {
  auto rows = QueryRows(db.Path(), "SELECT " + column + " FROM User_Pad WHERE FUserId='" + id + "'");
  return rows.empty() ? "<no row>" : rows[0][0];
}

// A maintenance command whose standard output is a small pipe that nobody
// reads: once the pipe is full the command waits in its write for ever.
class StalledReader {
 public:
  explicit StalledReader(const std::vector<std::string>& args, const std::string& errors = "/dev/null") {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    fcntl(p[0], F_SETPIPE_SZ, 4096);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<std::string> argv = {MERVANE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Launch(argv, -1, p[1], err);
    if (err >= 0) close(err);
    close(p[1]);
    read_ = p[0];
  }
  // Closing the pipe ends the command (SIGPIPE).
  ~StalledReader() {
    close(read_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  StalledReader(const StalledReader&) = delete;
  StalledReader& operator=(const StalledReader&) = delete;

  // True once the pipe holds all it can while the command still runs; false
  // when the command ended first (its output fitted) or never filled it.
  bool WaitStalled() {
    const int capacity = fcntl(read_, F_GETPIPE_SZ);
    for (int i = 0; i < 3000; ++i) {
      int queued = 0;
      ioctl(read_, FIONREAD, &queued);
      if (queued >= capacity) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
};

}  // namespace e2e
