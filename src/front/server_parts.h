// What a server serves, given to it when it is built: the routes of both
// listeners, the areas' timers, the browsers' dialect and the upload's byte
// stream. They stand above the front (table/), which knows none of them.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

#include "front/route_context.h"
#include "front/route_table.h"

namespace mervane {

struct CPeerSlot;
struct Dialect;

struct ServerParts {
  std::span<const RouteEntry> Routes;  // in dispatch order
  std::span<const AreaTimerStart> Timers;
  const Dialect* WebDialect = nullptr;  // of the browsers' listener
  // The bytes of the upload in progress on c: how many belong to its file
  // (the rest are requests again). It answers once the file is whole.
  size_t (*ContinueUpload)(RouteContext& server, CPeerSlot& slot, CConnection* c, std::string_view bytes) = nullptr;
  // The connection carrying the upload went away: its partial file goes.
  void (*AbortUpload)(RouteContext& server, CPeerSlot& slot) = nullptr;
  // Once a long write has ended: what the areas put off while it ran.
  void (*AfterLongWrite)(RouteContext& server) = nullptr;
};

}  // namespace mervane
