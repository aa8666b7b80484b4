#include "front/route_table.h"

namespace mervane {

namespace {
// Compared as the bytes go, without a strlen of every row's path first.
bool SamePath(const char* row, std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i)
    if (row[i] == '\0' || row[i] != path[i]) return false;
  return row[path.size()] == '\0';
}
}  // namespace

const RouteEntry* FindRoute(std::span<const RouteEntry> routes, std::string_view path, uint8_t listener) {
  for (const RouteEntry& r : routes)
    if ((r.ServedTo & listener) && SamePath(r.Path, path)) return &r;
  return nullptr;
}

}  // namespace mervane
