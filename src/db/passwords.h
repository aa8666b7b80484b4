// Stored passwords: argon2id strings from libsodium. A stored value that is not
// such a string is a plain-text password written by an older tool or by hand.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

// Three passes over 12 MiB, one of the usual argon2id minimums: one
// verification costs about 8 ms on the classroom machine (bench/passwords), which
// keeps a whole class logging in at once well under a second on the one worker.
// Stored strings carry their own parameters, so changing these affects only new
// hashes.
inline constexpr unsigned long long kPwOpsLimit = 3;
inline constexpr size_t kPwMemLimit = 12u << 20;

std::string HashPassword(std::string_view plain);
bool IsPasswordHash(std::string_view stored);
// Exact comparison: against the hash, or byte for byte against plain text.
// A marker matches no password.
bool VerifyPassword(std::string_view stored, std::string_view given);

// A stored value beginning with '!' is a marker, not a password: the account
// signs in some other way. Accounts from the school's directory hold this one.
inline constexpr char kDirectoryPasswordMarker[] = "!directory";
bool IsPasswordMarker(std::string_view stored);

}  // namespace mervane
