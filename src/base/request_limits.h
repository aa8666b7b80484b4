// The largest request either listener takes (header block and body together).
#pragma once
#include <cstddef>

namespace mervane {

inline constexpr size_t kMaxRequestBytes = 1024000;

}  // namespace mervane
