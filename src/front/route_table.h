// The request paths in dispatch order, each with its handler and who may use it.
#pragma once
#include <string_view>

namespace mervane {

class CMyServer;
struct ParsedRequest;

using RouteHandler = void (*)(CMyServer& server, ParsedRequest& req);

enum class RouteAccess {
  Open,     // no session needed
  Account,  // any logged-in account
  Staff,    // logged in, and not a student
};

struct RouteEntry {
  const char* Path;
  RouteHandler Handler;
  RouteAccess Access;
  bool UsesDb;       // runs inside one database transaction
  bool RawDownload;  // refusals are the download's filelen=0 block, not an envelope
  // Served beside a long write (CMyServer::WriteInSlices): writes nothing then.
  bool BesideLongWrites = false;
};

inline constexpr size_t kRouteCount = 37;
extern const RouteEntry RouteTable[kRouteCount];

// Exact, whole, case-sensitive comparison; null when no route matches.
const RouteEntry* FindRoute(std::string_view path);

}  // namespace mervane
