#include "front/route_table.h"

namespace mervane {

const RouteEntry* FindRoute(std::span<const RouteEntry> routes, std::string_view path, uint8_t listener) {
  for (const RouteEntry& r : routes)
    if ((r.ServedTo & listener) && path == r.Path) return &r;
  return nullptr;
}

RouteIndex::RouteIndex(std::span<const RouteEntry> routes) {
  for (const RouteEntry& r : routes) byPath_[r.Path].push_back(&r);
}

const RouteEntry* RouteIndex::Find(std::string_view path, uint8_t listener) const {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return nullptr;
  for (const RouteEntry* r : it->second)
    if (r->ServedTo & listener) return r;
  return nullptr;
}

}  // namespace mervane
