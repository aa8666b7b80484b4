// Password checks in helper processes. Each check maps and fills megabytes of
// memory; done in the server's own process that takes the address-space lock
// thousands of times a second at a lesson start and stalls the thread that
// serves every connection. A helper process has an address space of its own.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

// From now on VerifyPasswordIsolated uses helper processes running exe.
void EnablePasswordHelpers(const std::string& exe);

// VerifyPassword in this thread's helper process (started on first use, one
// per thread); in-process when helpers are off or the helper cannot be reached.
bool VerifyPasswordIsolated(std::string_view stored, std::string_view given);
// HashPassword, in the same way.
std::string HashPasswordIsolated(std::string_view plain);

// The helper's side: answers checks on fd until it closes.
int RunPasswordHelper(int fd);

inline constexpr const char* kPasswordHelperCommand = "password-helper";

}  // namespace mervane
