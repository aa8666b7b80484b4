#include "front/route_table.h"

namespace mervane {

const RouteEntry* FindRoute(std::span<const RouteEntry> routes, std::string_view path, uint8_t listener) {
  for (const RouteEntry& r : routes)
    if ((r.ServedTo & listener) && path == r.Path) return &r;
  return nullptr;
}

}  // namespace mervane
