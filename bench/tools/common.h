// What every bench tool shares: its options, and the accounts `seed` writes.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

// The value after `name` on the command line, or def.
inline std::string Arg(int argc, char** argv, const char* name, const char* def) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return def;
}

// The i-th seeded student, from 1: b0001, b0002 ...
inline std::string StudentId(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "b%04d", i);
  return b;
}

// Every seeded account has the demo password.
inline std::string LoginBody(const std::string& id) { return "userid=" + id + "&password=123456"; }

}  // namespace bench
