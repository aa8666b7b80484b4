// The routes both listeners serve, in dispatch order, and the areas' timers:
// the parts every server is built with. The one place that sees the routes
// and the browsers' floor together.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "front/route_table.h"
#include "front/server_parts.h"

namespace mervane {

// The tablets' rows come first; after them the rows only browsers are served.
inline constexpr size_t kTabletRouteCount = 37;
inline constexpr size_t kRouteCount = kTabletRouteCount + 11 + 7 + 11;
extern const RouteEntry RouteTable[kRouteCount];

// The areas' timers, each started once by every server as it is built.
inline constexpr size_t kAreaTimerCount = 2;
extern const AreaTimerStart AreaTimers[kAreaTimerCount];

// All of them, as CMyServer(settings) takes them.
extern const ServerParts kServerParts;

// The row of path served to that listener in RouteTable.
const RouteEntry* FindRoute(std::string_view path, uint8_t listener);

}  // namespace mervane
