// The request paths in dispatch order, each with its handler and who may use it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace mervane {

class CMyServer;
struct ParsedRequest;

using RouteHandler = void (*)(CMyServer& server, ParsedRequest& req);
// For a request that announces raw bytes to follow it (an upload): how many,
// or nothing when the announcement does not say.
using AnnouncedBytesReader = std::optional<int64_t> (*)(const CMyServer& server, const ParsedRequest& req);

enum class RouteAccess {
  Open,     // no session needed
  Account,  // any logged-in account
  Staff,    // logged in, and not a student
};

struct RouteEntry {
  const char* Path;
  RouteHandler Handler;
  RouteAccess Access;
  // Runs inside one database transaction. Every route that checks a session
  // does whatever this says; for an open route it decides.
  bool InTransaction;
  bool RawDownload;  // refusals are the download's filelen=0 block, not an envelope
  // The request is followed by raw bytes on the connection (an upload), which
  // a browser's request cannot send.
  bool RawBytesFollow = false;
  // Set with RawBytesFollow. When the request starts no upload (refused, failed),
  // the announced bytes are passed over, or the connection closed after the
  // answer when their number is unknown: they are never requests.
  AnnouncedBytesReader AnnouncedBytes = nullptr;
  // Served beside a long write (CMyServer::WriteInSlices): writes nothing then.
  bool BesideLongWrites = false;
};

inline constexpr size_t kRouteCount = 37;
extern const RouteEntry RouteTable[kRouteCount];

// Exact, whole, case-sensitive comparison; null when no route matches.
const RouteEntry* FindRoute(std::string_view path);

}  // namespace mervane
