// A row of the route table: a request path, its handler and who may use it.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mervane {

class RouteContext;
struct ParsedRequest;

using RouteHandler = void (*)(RouteContext& server, ParsedRequest& req);
// For a request that announces raw bytes to follow it (an upload): how many,
// or nothing when the announcement does not say.
using AnnouncedBytesReader = std::optional<int64_t> (*)(const RouteContext& server, const ParsedRequest& req);

enum class RouteAccess {
  Open,     // no session needed
  Account,  // any logged-in account
  Staff,    // logged in, and not a student
};

// The listeners a route is served on (bits, matched against Dialect::Served).
enum : uint8_t {
  kServedToTablets = 1,
  kServedToBrowsers = 2,
  kServedToBoth = kServedToTablets | kServedToBrowsers,
};

struct RouteEntry {
  const char* Path;
  RouteHandler Handler;
  RouteAccess Access;
  // Runs inside one database transaction. A route that checks a session runs
  // in one whatever this says (the check reads and stamps the session); for
  // an open route it decides.
  bool InTransaction;
  bool RawDownload;  // refusals are the download's filelen=0 block, not an envelope
  // The request is followed by raw bytes on the connection (an upload); on
  // the browsers' listener they are its body, streamed rather than held.
  bool RawBytesFollow = false;
  // Set with RawBytesFollow. When the request starts no upload (refused, failed),
  // the announced bytes are passed over, or the connection closed after the
  // answer when their number is unknown: they are never requests.
  AnnouncedBytesReader AnnouncedBytes = nullptr;
  // Served beside a long write (CMyServer::WriteInSlices): writes nothing then.
  bool BesideLongWrites = false;
  // On the other listener the path is unknown. A path may have one row per listener.
  uint8_t ServedTo = kServedToBoth;
};

// The row of path served to that listener (kServedTo...) among routes:
// exact, whole, case-sensitive comparison; null when none matches.
const RouteEntry* FindRoute(std::span<const RouteEntry> routes, std::string_view path, uint8_t listener);

// The same answers for one table, by a hash of the path rather than a walk
// through every row: each request looks its route up.
class RouteIndex {
 public:
  explicit RouteIndex(std::span<const RouteEntry> routes);
  const RouteEntry* Find(std::string_view path, uint8_t listener) const;

 private:
  // The rows of each path in table order (one per listener at most, as a rule).
  std::unordered_map<std::string_view, std::vector<const RouteEntry*>> byPath_;
};

}  // namespace mervane
