// Support for the fault tests: a server in a folder of the test's choosing
// (a small tmpfs, say), a class that runs exams through the protocol, and the
// check that the exam tables hold only whole requests.
#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace faults {

using namespace e2e;

// `mervane serve` on a demo database in dir (made if missing), on a free
// loopback port with --network always.
class FolderServer {
 public:
  explicit FolderServer(const std::string& dir, std::vector<std::string> extraArgs = {});
  ~FolderServer();  // kills the server; the folder stays (the test owns it)
  FolderServer(const FolderServer&) = delete;
  // Runs the server through prefix (e.g. setpriv to another user).
  void SetPrefix(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }
  void Launch();  // starts it without waiting
  bool WaitListening(std::chrono::milliseconds timeout);
  FolderServer& operator=(const FolderServer&) = delete;

  void Start();  // waits until it accepts connections
  void Kill();   // SIGKILL and reap
  int Stop();    // SIGTERM; the exit status
  bool Alive();
  pid_t Pid() const { return pid_; }
  uint16_t Port() const { return port_; }
  const std::string& DbPath() const { return db_; }
  const std::string& WorkFolder() const { return work_; }
  std::string Log() const;

 private:
  std::string dir_, db_, work_, log_;
  std::vector<std::string> extra_, prefix_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A tmpfs of the given size mounted on a fresh folder, unmounted (and the
// folder removed) at the end. Mounting needs privileges: Ok() says whether it
// worked and Error() why not.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool Ok() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_, error_;
  bool mounted_ = false;
};

// Writes path until the file system is full; the bytes written.
size_t FillUp(const std::string& path);

// A teacher and some students, each on a connection of their own, running
// exams on "arith-1" through the protocol. Every call returns false when a
// request got no answer (the server went away).
class ExamClass {
 public:
  ExamClass(uint16_t port, int students, std::string address = "127.0.0.1");
  bool LogIn();
  // Starts an exam named name; *acked when the server answered success.
  bool Start(const std::string& name, bool* acked);
  // Each student works off its commands: a start command is acknowledged,
  // its paper fetched and answered ("B" everywhere). Papers whose submission
  // was answered success go to SubmitsAcked.
  bool AnswerEverything();

  std::set<std::string> StartsAcked, StartsRefused;    // exam names
  std::set<std::string> SubmitsAcked, SubmitsRefused;  // student paper ids
  int Requests = 0;                                     // requests answered so far
  std::map<std::string, int> Refusals;                  // failure messages and how often
  std::string LastAnswer;

 private:
  bool Send(size_t who, const std::string& path, const std::string& body, std::string* answer);
  uint16_t port_;
  std::string address_;
  std::vector<std::string> ids_;  // [0] the teacher
  std::vector<std::unique_ptr<Client>> clients_;
};

// Every way the exam tables could show half a request, as readable lines:
// records whose paper count is off, papers without all their answer rows,
// rows or commands pointing at nothing, submissions half-written, counts of
// submitted papers that disagree, acknowledged work that is missing and
// refused work that is there.
std::vector<std::string> CheckExamTables(const std::string& dbPath, const ExamClass& cls);

// PRAGMA integrity_check: "ok" when the file is sound.
std::string IntegrityCheck(const std::string& dbPath);

}  // namespace faults
