#include "db/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace mervane {

namespace {
void EnsureSodium() {
  static const int rc = sodium_init();
  if (rc < 0) throw std::runtime_error("libsodium cannot start");
}
}  // namespace

std::string HashPassword(std::string_view plain) {
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, plain.data(), plain.size(), kPwOpsLimit, kPwMemLimit, crypto_pwhash_ALG_ARGON2ID13) !=
      0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool IsPasswordHash(std::string_view stored) { return stored.rfind("$argon2id$", 0) == 0 || stored.rfind("$argon2i$", 0) == 0; }

bool IsPasswordMarker(std::string_view stored) { return !stored.empty() && stored[0] == '!'; }

bool VerifyPassword(std::string_view stored, std::string_view given) {
  EnsureSodium();
  if (IsPasswordMarker(stored)) return false;
  if (!IsPasswordHash(stored)) return stored.size() == given.size() && sodium_memcmp(stored.data(), given.data(), given.size()) == 0;
  std::string s(stored);  // needs a terminated string
  return crypto_pwhash_str_verify(s.c_str(), given.data(), given.size()) == 0;
}

}  // namespace mervane
