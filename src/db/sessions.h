// Sessions: an account bound to the IPv4 address it logged in from. Stored in
// User_Session so they outlive the server object and the process; cached in
// memory so a request costs no database read for its session.
//
// An account holds at most one session of each kind: a tablets' one (port
// 8060) and a browser's one (the web port), which also carries the hash of its
// cookie. Neither kind is ever honoured where the other was made.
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

// Stored in User_Session.FKind.
enum class SessionKind : int32_t { Tablet = 0, Browser = 1 };

struct SessionEntry {
  std::u16string UserId;  // as stored in User_Pad
  SessionKind Kind = SessionKind::Tablet;
  std::string CookieHash;  // a browser's: the hash of its cookie, hex
  std::string Address;    // dotted IPv4
  std::u16string Role;    // User_Pad.FRole
  int64_t ExpiresMs = 0;  // monotonic
  int64_t StoredMs = 0;   // monotonic time FLoginDate was last written

  // Monotonic time of the last request on it (its login, at the least).
  int64_t LastRequestMs() const;
};

// A session that a change to the database ended.
struct EndedSession {
  std::u16string UserId;
  SessionKind Kind = SessionKind::Tablet;
};

// All times are monotonic milliseconds given by the caller; the stored
// FLoginDate is local wall-clock time.
class SessionTable {
 public:
  // The unexpired session of the account, from the cache or else from the
  // database; null when there is none. The address is not checked here.
  SessionEntry* Find(CDbAccess& db, std::u16string_view userId, int64_t nowMs,
                     SessionKind kind = SessionKind::Tablet);
  // Starts (or replaces) the account's session of that kind from this address.
  void Start(CDbAccess& db, std::u16string_view userId, std::string_view address, std::u16string_view role,
             int64_t nowMs, SessionKind kind = SessionKind::Tablet, std::string_view cookieHash = {});
  // Ends the account's session of that kind; EndAll ends both.
  void End(CDbAccess& db, std::u16string_view userId, SessionKind kind);
  void EndAll(CDbAccess& db, std::u16string_view userId);
  // The account whose browser session carries this cookie hash ("" for none).
  std::u16string BrowserAccount(CDbAccess& db, std::string_view cookieHash);
  // A request on the session: renews it, and stores the time when the stored
  // one is a minute old. Also rereads the role then, and ends the session when
  // the account or its row has gone. False when the session has ended.
  bool Touch(CDbAccess& db, SessionEntry& entry, int64_t nowMs);
  // After another program changed the database: rereads the rows of every
  // cached session in one statement. A session whose row is gone (its password
  // changed, its account removed) is dropped and returned; the others take
  // the role as stored now.
  std::vector<EndedSession> Refresh(CDbAccess& db);
  // Forgets the cache (after a rolled-back transaction the database decides).
  void Clear() { byKey_.clear(); }
  size_t CachedCount() const { return byKey_.size(); }
  // Set while a long write is open: Touch renews in memory only, and stores
  // at the first request after it.
  bool StoresHeld = false;

 private:
  // A rolled-back transaction may have undone what the cache holds.
  void WatchRollbacks(CDbAccess& db);
  // key: the kind, then the id with ASCII letters folded
  std::unordered_map<std::u16string, SessionEntry> byKey_;
};

// Deletes the account's stored sessions of both kinds (ids compared as the
// column compares them), for programs that keep no SessionTable: a running
// server drops them from its cache at its next look at the database.
void DeleteStoredSessions(CDbAccess& db, std::u16string_view userId);
void DeleteStoredSessions(CDbAccess& db, std::string_view userId);

// The key of an account: ids compare as the database's NOCASE columns do.
std::u16string SessionKey(std::u16string_view userId);

}  // namespace mervane
