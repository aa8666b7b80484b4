// Who a command sent to a list of ids reaches. Only accounts can log in and
// collect a command, so ids that name none get nothing; an id listed twice (in
// any letter case) gets one. And since each addressee stores its own copy, the
// copies of one request's content are bounded by the size of that request.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "db/accounts.h"

namespace mervane {

// ListedAccounts (db/accounts.h) says which listed ids name accounts.

// What one request may store in copies of its content: this many times its
// own size, or the floor, whichever is more. A class-sized list of a large
// board fits; a school's worth of it does not.
inline constexpr size_t kFanOutMultiple = 64;
inline constexpr size_t kFanOutFloorBytes = 16u << 20;
bool FanOutFits(size_t copies, size_t contentBytes, size_t requestBytes);

}  // namespace mervane
