// Cost of one stored-password verification, for choosing kPwOpsLimit and
// kPwMemLimit. Prints the configured cost, or a grid of candidates with --grid.
//   mervane_password_cost [--rounds N] [--grid] [--parallel P --checks C]
// --parallel: C checks shared by P processes at once, as a school's logins
// keep every CPU hashing; prints "parallel <P> <C> <wall ms> <ms per check>".
#include <sodium.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/passwords.h"

namespace {

double MillisPerVerify(const std::string& stored, int rounds) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    if (crypto_pwhash_str_verify(stored.c_str(), "123456", 6) != 0) std::fprintf(stderr, "verify failed\n");
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count() / rounds;
}

std::string Hash(unsigned long long ops, size_t mem) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, "123456", 6, ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0) return {};
  return out;
}

// The wall time of checks spread over processes (each check maps memory of
// its own: processes, as the server's helpers are).
double ParallelMillis(const std::string& stored, int processes, int checks) {
  auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = p; i < checks; i += processes)
        if (crypto_pwhash_str_verify(stored.c_str(), "123456", 6) != 0) _exit(1);
      _exit(0);
    }
    if (pid < 0) return -1;
  }
  bool ok = true;
  int status;
  while (wait(&status) > 0) ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return ok ? took.count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  int rounds = 50;
  bool grid = false;
  int processes = 0, checks = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--grid") == 0) grid = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--parallel") == 0 && i + 1 < argc) processes = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--checks") == 0 && i + 1 < argc) checks = std::atoi(argv[++i]);
  }
  if (rounds < 1) rounds = 1;
  // Through the server's own functions, so the figure is what a login pays.
  std::string stored = mervane::HashPassword("123456");
  if (processes > 0 && checks > 0) {
    double ms = ParallelMillis(stored, processes, checks);
    if (ms < 0) {
      std::fprintf(stderr, "a check failed\n");
      return 1;
    }
    std::printf("parallel %d %d %.1f %.2f\n", processes, checks, ms, ms * processes / checks);
    return 0;
  }
  double ms = MillisPerVerify(stored, rounds);
  std::printf("configured: opslimit %llu, memlimit %zu KiB: %.2f ms per verification (%d rounds)\n",
              mervane::kPwOpsLimit, mervane::kPwMemLimit >> 10, ms, rounds);
  if (!grid) return 0;
  for (unsigned long long ops : {1ull, 2ull, 3ull, 4ull})
    for (size_t mib : {1u, 2u, 4u, 8u, 16u, 19u, 32u, 64u}) {
      std::string h = Hash(ops, mib << 20);
      if (h.empty()) continue;
      std::printf("opslimit %llu, memlimit %3zu MiB: %7.2f ms\n", ops, mib, MillisPerVerify(h, rounds));
    }
  return 0;
}
