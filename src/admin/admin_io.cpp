#include "admin/admin_io.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "admin/admin_text.h"
#include "db/schema.h"

namespace mervane {

int Complain(int status, const std::string& line) {
  std::fprintf(stderr, "mervane: %s\n", line.c_str());
  return status;
}

bool OpenAdminDatabase(const Settings& s, CDbAccess& db) {
  std::string error;
  if (OpenServingDatabase(db, s.Db, &error)) return true;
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

}  // namespace mervane
