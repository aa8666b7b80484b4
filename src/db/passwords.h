// Stored passwords: argon2id strings from libsodium. A stored value that is not
// such a string is a plain-text password written by an older tool or by hand.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

// Parameters sized so that one verification costs about 10 ms.
inline constexpr unsigned long long kPwOpsLimit = 2;
inline constexpr size_t kPwMemLimit = 4u << 20;

std::string HashPassword(std::string_view plain);
bool IsPasswordHash(std::string_view stored);
// Exact comparison: against the hash, or byte for byte against plain text.
bool VerifyPassword(std::string_view stored, std::string_view given);

}  // namespace mervane
