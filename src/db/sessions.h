// Sessions: an account bound to the IPv4 address it logged in from. Stored in
// User_Session so they outlive the server object and the process; cached in
// memory so a request costs no database read for its session.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db_access.h"

namespace mervane {

// A session lapses this long after the account's last request.
inline constexpr int64_t kSessionLifetimeSeconds = 12 * 3600;
// FLoginDate is rewritten at most this often per account.
inline constexpr int64_t kSessionStoreIntervalMs = 60000;

struct SessionEntry {
  std::u16string UserId;  // as stored in User_Pad
  std::string Address;    // dotted IPv4
  std::u16string Role;    // User_Pad.FRole
  int64_t ExpiresMs = 0;  // monotonic
  int64_t StoredMs = 0;   // monotonic time FLoginDate was last written
};

// All times are monotonic milliseconds given by the caller; the stored
// FLoginDate is local wall-clock time.
class SessionTable {
 public:
  // The unexpired session of the account, from the cache or else from the
  // database; null when there is none. The address is not checked here.
  SessionEntry* Find(CDbAccess& db, std::u16string_view userId, int64_t nowMs);
  // Starts (or replaces) the account's session from this address.
  void Start(CDbAccess& db, std::u16string_view userId, std::string_view address, std::u16string_view role,
             int64_t nowMs);
  void End(CDbAccess& db, std::u16string_view userId);
  // A request on the session: renews it, and stores the time when the stored
  // one is a minute old. Also rereads the role then, and ends the session when
  // the account or its row has gone. False when the session has ended.
  bool Touch(CDbAccess& db, SessionEntry& entry, int64_t nowMs);
  // After another program changed the database: rereads the rows of every
  // cached session in one statement. A session whose row is gone (its password
  // changed, its account removed) is dropped and its stored id returned; the
  // others take the role as stored now.
  std::vector<std::u16string> Refresh(CDbAccess& db);
  // Forgets the cache (after a rolled-back transaction the database decides).
  void Clear() { byKey_.clear(); }
  size_t CachedCount() const { return byKey_.size(); }

 private:
  // A rolled-back transaction may have undone what the cache holds.
  void WatchRollbacks(CDbAccess& db);
  std::unordered_map<std::u16string, SessionEntry> byKey_;  // key: the id with ASCII letters folded
};

// The cache key: ids compare as the database's NOCASE columns do.
std::u16string SessionKey(std::u16string_view userId);

}  // namespace mervane
