#include "db/sessions.h"

#include "db/values.h"

namespace mervane {

namespace {

std::u16string CacheKey(std::u16string_view userId, SessionKind kind) {
  std::u16string key(1, static_cast<char16_t>(u'0' + static_cast<int32_t>(kind)));
  key += NoCaseKey(userId);
  return key;
}

SessionKind KindFromColumn(int32_t stored) {
  return stored == static_cast<int32_t>(SessionKind::Browser) ? SessionKind::Browser : SessionKind::Tablet;
}

}  // namespace

std::u16string SessionKey(std::u16string_view userId) { return NoCaseKey(userId); }

int64_t SessionEntry::LastRequestMs() const { return ExpiresMs - kSessionLifetimeSeconds * 1000; }

void SessionTable::WatchRollbacks(CDbAccess& db) { db.OnRollback(this, [this] { Clear(); }); }

SessionEntry* SessionTable::Find(CDbAccess& db, std::u16string_view userId, int64_t nowMs, SessionKind kind) {
  std::u16string key = CacheKey(userId, kind);
  auto it = byKey_.find(key);
  if (it != byKey_.end()) {
    if (it->second.ExpiresMs > nowMs) return &it->second;
    byKey_.erase(it);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  WatchRollbacks(db);
  Query q(db.Prepare(
      "SELECT s.FUserId AS FUserId, s.FAddress AS FAddress, s.FLoginDate AS FLoginDate, s.FCookieHash AS FCookieHash, "
      "p.FRole AS FRole FROM User_Session s JOIN User_Pad p ON p.FUserId = s.FUserId WHERE s.FUserId=? AND s.FKind=?"));
  q->BindAll(userId, static_cast<int32_t>(kind));
  if (!q.Next()) return nullptr;
  SessionEntry e;
  DbDate last = DbDate::Invalid();
  e.Kind = kind;
  q->Read("FUserId", e.UserId);
  q->Read("FAddress", e.Address);
  q->Read("FRole", e.Role);
  q->Read("FCookieHash", e.CookieHash);
  q->Read("FLoginDate", last);
  DbDate now = Now();
  if (last.Status != DateStatus::Valid || now.Status != DateStatus::Valid) return nullptr;
  // A browser's session is nothing without its cookie.
  if (kind == SessionKind::Browser && e.CookieHash.empty()) return nullptr;
  int64_t age = now.Seconds - last.Seconds;
  // A stored time ahead of the clock (the clock was set back) counts as now.
  if (age < 0) age = 0;
  if (age >= kSessionLifetimeSeconds) return nullptr;
  e.ExpiresMs = nowMs + (kSessionLifetimeSeconds - age) * 1000;
  e.StoredMs = nowMs - age * 1000;
  return &byKey_.insert_or_assign(std::move(key), std::move(e)).first->second;
}

void SessionTable::Start(CDbAccess& db, std::u16string_view userId, std::string_view address,
                         std::u16string_view role, int64_t nowMs, SessionKind kind, std::string_view cookieHash) {
  {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    WatchRollbacks(db);
    Statement& s = db.Prepare(
        "INSERT INTO User_Session (FUserId, FAddress, FLoginDate, FKind, FCookieHash) VALUES (?1,?2,?3,?4,?5) "
        "ON CONFLICT (FUserId, FKind) DO UPDATE SET FUserId=?1, FAddress=?2, FLoginDate=?3, FCookieHash=?5");
    s.BindAll(userId, address, Now(), static_cast<int32_t>(kind));
    if (cookieHash.empty()) {
      s.BindNull(5);
    } else {
      s.Bind(5, cookieHash);
    }
    s.Run();
  }
  SessionEntry e;
  e.UserId = userId;
  e.Kind = kind;
  e.CookieHash = cookieHash;
  e.Address = address;
  e.Role = role;
  e.ExpiresMs = nowMs + kSessionLifetimeSeconds * 1000;
  e.StoredMs = nowMs;
  byKey_.insert_or_assign(CacheKey(userId, kind), std::move(e));
}

void SessionTable::End(CDbAccess& db, std::u16string_view userId, SessionKind kind) {
  byKey_.erase(CacheKey(userId, kind));
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  db.Prepare("DELETE FROM User_Session WHERE FUserId=? AND FKind=?").BindAll(userId, static_cast<int32_t>(kind)).Run();
}

void SessionTable::EndAll(CDbAccess& db, std::u16string_view userId) {
  byKey_.erase(CacheKey(userId, SessionKind::Tablet));
  byKey_.erase(CacheKey(userId, SessionKind::Browser));
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  DeleteStoredSessions(db, userId);
}

namespace {
constexpr char kDeleteSessionsSql[] = "DELETE FROM User_Session WHERE FUserId=?";
}

void DeleteStoredSessions(CDbAccess& db, std::u16string_view userId) {
  db.Prepare(kDeleteSessionsSql).BindAll(userId).Run();
}

void DeleteStoredSessions(CDbAccess& db, std::string_view userId) {
  db.Prepare(kDeleteSessionsSql).BindAll(userId).Run();
}

std::u16string SessionTable::BrowserAccount(CDbAccess& db, std::string_view cookieHash) {
  if (cookieHash.empty()) return {};
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT FUserId FROM User_Session WHERE FKind=? AND FCookieHash=?"));
  q->BindAll(static_cast<int32_t>(SessionKind::Browser), cookieHash);
  std::u16string id;
  if (q.Next()) q->Read("FUserId", id);
  return id;
}

std::vector<EndedSession> SessionTable::Refresh(CDbAccess& db) {
  std::vector<EndedSession> gone;
  if (byKey_.empty()) return gone;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  WatchRollbacks(db);
  struct Stored {
    std::string Address;
    std::string CookieHash;
    std::u16string Role;
  };
  std::unordered_map<std::u16string, Stored> rows;
  {
    Query q(db.Prepare(
        "SELECT s.FUserId AS FUserId, s.FKind AS FKind, s.FAddress AS FAddress, s.FCookieHash AS FCookieHash, "
        "p.FRole AS FRole FROM User_Session s JOIN User_Pad p ON p.FUserId = s.FUserId"));
    while (q.Next()) {
      std::u16string id;
      int32_t kind = 0;
      Stored row;
      q->Read("FUserId", id);
      q->Read("FKind", kind);
      q->Read("FAddress", row.Address);
      q->Read("FCookieHash", row.CookieHash);
      q->Read("FRole", row.Role);
      rows.insert_or_assign(CacheKey(id, KindFromColumn(kind)), std::move(row));
    }
  }
  for (auto it = byKey_.begin(); it != byKey_.end();) {
    auto row = rows.find(it->first);
    if (row == rows.end()) {
      gone.push_back({it->second.UserId, it->second.Kind});
      it = byKey_.erase(it);
    } else if (row->second.Address != it->second.Address || row->second.CookieHash != it->second.CookieHash) {
      it = byKey_.erase(it);  // the database knows better; read it again when asked
    } else {
      it->second.Role = std::move(row->second.Role);
      ++it;
    }
  }
  return gone;
}

bool SessionTable::Touch(CDbAccess& db, SessionEntry& entry, int64_t nowMs) {
  entry.ExpiresMs = nowMs + kSessionLifetimeSeconds * 1000;
  if (StoresHeld || nowMs - entry.StoredMs < kSessionStoreIntervalMs) return true;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  bool alive = false;
  {
    Query q(db.Prepare("SELECT FRole FROM User_Pad WHERE FUserId=?"));
    q->BindAll(entry.UserId);
    if (q.Next()) {
      std::u16string role;
      q->Read("FRole", role);
      entry.Role = std::move(role);
      alive = true;
    }
  }
  if (alive) {
    alive = db.Prepare("UPDATE User_Session SET FLoginDate=? WHERE FUserId=? AND FKind=? AND FAddress=?")
                .BindAll(Now(), entry.UserId, static_cast<int32_t>(entry.Kind), entry.Address)
                .Run() > 0;
  }
  if (!alive) {
    // entry goes with the cache slot
    std::u16string id = entry.UserId;
    SessionKind kind = entry.Kind;
    End(db, id, kind);
    return false;
  }
  entry.StoredMs = nowMs;
  return true;
}

}  // namespace mervane
