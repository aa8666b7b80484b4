#include "db/password_helper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "db/db_report.h"
#include "db/passwords.h"

extern char** environ;

namespace mervane {

namespace {

constexpr int kHelperNice = 10;

std::mutex g_exeMutex;
std::string g_exe;
std::atomic<bool> g_enabled{false};

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Passwords and hashes are short; anything longer is not a request.
constexpr uint32_t kMaxField = 4096;

class HelperProcess {
 public:
  ~HelperProcess() { Close(); }

  // 1 match, 0 no match, -1 the helper failed.
  int Verify(std::string_view stored, std::string_view given) {
    std::string reply;
    if (!Ask('V', stored, given, reply) || reply.size() != 1) return -1;
    return reply[0] == 1 ? 1 : 0;
  }

  // The new hash, or "" when the helper failed.
  std::string Hash(std::string_view plain) {
    std::string reply;
    if (!Ask('H', plain, {}, reply)) return {};
    return reply;
  }

 private:
  // One request: the operation, two fields; the answer is a length and bytes.
  bool Ask(char op, std::string_view a, std::string_view b, std::string& reply) {
    if (fd_ < 0 && !Spawn()) return false;
    uint32_t head[3] = {static_cast<uint32_t>(op), static_cast<uint32_t>(a.size()), static_cast<uint32_t>(b.size())};
    uint32_t length = 0;
    if (!WriteAll(fd_, head, sizeof head) || !WriteAll(fd_, a.data(), a.size()) || !WriteAll(fd_, b.data(), b.size()) ||
        !ReadAll(fd_, &length, sizeof length) || length > kMaxField) {
      Close();
      return false;
    }
    reply.resize(length);
    if (!ReadAll(fd_, reply.data(), length)) {
      Close();
      return false;
    }
    return true;
  }

  bool Spawn() {
    std::string exe;
    {
      std::lock_guard<std::mutex> lock(g_exeMutex);
      exe = g_exe;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The helper must not take the server's stop signals or inherit their blocking.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Named as the server in ps, whatever path it was started by.
    char* argv[] = {const_cast<char*>("mervane"), const_cast<char*>(kPasswordHelperCommand), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(sv[1]);
    if (rc != 0) {
      close(sv[0]);
      DbReport(DbNote::Error, "cannot start the password helper " + exe + ": " + std::strerror(rc));
      return false;
    }
    // A school logging in at once must not starve the worker on a small PC:
    // a login waits a little longer, the tablets' polls do not.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kHelperNice);
    fd_ = sv[0];
    pid_ = pid;
    return true;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);  // the helper ends when its socket closes
    fd_ = -1;
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace

void EnablePasswordHelpers(const std::string& exe) {
  std::lock_guard<std::mutex> lock(g_exeMutex);
  g_exe = exe;
  g_enabled = !exe.empty();
}

static HelperProcess* ThreadHelper() {
  if (!g_enabled.load()) return nullptr;
  thread_local HelperProcess helper;
  return &helper;
}

bool VerifyPasswordIsolated(std::string_view stored, std::string_view given) {
  // Plain-text values need no hashing; helpers only help with real hashes.
  if (IsPasswordHash(stored) && stored.size() <= kMaxField && given.size() <= kMaxField) {
    if (HelperProcess* helper = ThreadHelper()) {
      int r = helper->Verify(stored, given);
      if (r >= 0) return r == 1;
    }
  }
  return VerifyPassword(stored, given);
}

std::string HashPasswordIsolated(std::string_view plain) {
  if (plain.size() <= kMaxField) {
    if (HelperProcess* helper = ThreadHelper()) {
      std::string hash = helper->Hash(plain);
      if (IsPasswordHash(hash)) return hash;
    }
  }
  return HashPassword(plain);
}

int RunPasswordHelper(int fd) {
  std::string a, b, reply;
  while (true) {
    uint32_t head[3];
    if (!ReadAll(fd, head, sizeof head) || head[1] > kMaxField || head[2] > kMaxField) return 0;
    a.resize(head[1]);
    b.resize(head[2]);
    if (!ReadAll(fd, a.data(), a.size()) || !ReadAll(fd, b.data(), b.size())) return 0;
    if (head[0] == 'V') {
      reply.assign(1, VerifyPassword(a, b) ? 1 : 0);
    } else if (head[0] == 'H') {
      reply = HashPassword(a);
    } else {
      return 0;
    }
    uint32_t length = static_cast<uint32_t>(reply.size());
    if (!WriteAll(fd, &length, sizeof length) || !WriteAll(fd, reply.data(), reply.size())) return 0;
  }
}

}  // namespace mervane
