#include "admin/admin_io.h"

#include <grp.h>
#include <pwd.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "db/text_checks.h"
#include "base/text.h"
#include "db/schema.h"

namespace mervane {

int Complain(int status, const std::string& line) {
  std::fprintf(stderr, "mervane: %s\n", line.c_str());
  return status;
}

bool ReadWholeFile(const std::string& path, std::string* text, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
    close(fd);
    errno = EFBIG;
    return false;
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return n == 0;
    }
    if (static_cast<size_t>(n) > limit - text->size()) {  // grew meanwhile, or not a regular file
      close(fd);
      text->clear();
      errno = EFBIG;
      return false;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
}

namespace {
std::string g_actingAs;
}

const std::string& ActingAs() { return g_actingAs; }

bool ActAsDatabaseOwner(const std::string& db, std::string* error) {
  if (geteuid() != 0) return true;
  std::filesystem::path p = std::filesystem::absolute(db);
  struct stat st{};
  while (stat(p.c_str(), &st) != 0) {
    if (p == p.root_path()) return true;
    p = p.parent_path();
  }
  if (st.st_uid == 0) return true;
  passwd* pw = getpwuid(st.st_uid);
  std::string name = pw ? pw->pw_name : std::to_string(st.st_uid);
  gid_t gid = pw ? pw->pw_gid : st.st_gid;
  bool ok = (pw ? initgroups(pw->pw_name, gid) : setgroups(0, nullptr)) == 0 && setgid(gid) == 0 &&
            setuid(st.st_uid) == 0;
  if (!ok) {
    *error = "cannot act as " + name + ", the owner of " + p.string() + ": " + std::strerror(errno) +
             " (run the command as that user: sudo -u " + name + " mervane ...)";
    return false;
  }
  g_actingAs = name;
  return true;
}

bool WriteStdout(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

std::string DbReason(const std::exception& e) {
  const auto* db = dynamic_cast<const DbError*>(&e);
  std::string what = db ? db->Reason() : e.what();
  // The next step to take, for the failures a maintainer can do something about.
  if (what.find("locked") != std::string::npos) what += " (another program holds the database; try again later)";
  else if (what.find("readonly") != std::string::npos) what += " (run the command as the database's owner)";
  else if (what.find("disk is full") != std::string::npos) what += " (free some disk space and try again)";
  return what;
}

std::string NoDatabase(const Settings& s) {
  return "no database " + s.Db + " (create it with 'mervane db init', or give the right --db" +
         (s.ConfigFile.empty() ? "" : " or db setting in " + s.ConfigFile) + ")";
}

bool OpenAdminDatabase(const Settings& s, CDbAccess& db) {
  struct stat st{};
  if (stat(s.Db.c_str(), &st) != 0 && errno == ENOENT) {
    Complain(kExitFailure, NoDatabase(s));
    return false;
  }
  std::string error;
  if (OpenServingDatabase(db, s.Db, &error)) return true;
  if (access(s.Db.c_str(), R_OK | W_OK) != 0)
    error += " (run the command as the database's owner, or as root)";
  Complain(kExitFailure, error);
  return false;
}

namespace {

std::string StripLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One line from standard input; on a terminal the prompt goes to stderr and the
// echo is off while typing.
bool ReadLine(const std::string& prompt, std::string* line) {
  bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    } else {
      terminal = false;
    }
  }
  bool got = static_cast<bool>(std::getline(std::cin, *line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  *line = StripLineEnd(*line);
  return got || !line->empty();
}

}  // namespace

bool ObtainPassword(const std::optional<std::string>& given, const std::string& account, std::string* password,
                    std::string* error) {
  if (given) {
    *password = *given;
  } else {
    if (!ReadLine("new password for " + account + ": ", password)) password->clear();
    if (isatty(STDIN_FILENO) == 1 && !password->empty()) {
      std::string again;
      ReadLine("the same password again: ", &again);
      if (again != *password) {
        *error = "the two passwords differ; nothing changed";
        return false;
      }
    }
  }
  if (password->empty()) {
    *error = given ? "the password must not be empty" : "no password on standard input (one line, not empty)";
    return false;
  }
  if (!IsUtf8(*password)) {
    *error = "the password must be UTF-8 text";
    return false;
  }
  return true;
}

bool ReadSecretLine(const std::string& prompt, std::string* line) { return ReadLine(prompt, line); }

}  // namespace mervane
