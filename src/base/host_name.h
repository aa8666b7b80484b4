// Host names as the web-hosts setting lists them and browsers send them.
#pragma once
#include <cstddef>
#include <string_view>

namespace mervane {

inline constexpr size_t kMaxHostName = 253;  // DNS: longer is no name of ours

// True when name could be a Host name as web-hosts lists them.
bool IsHostName(std::string_view name);

}  // namespace mervane
