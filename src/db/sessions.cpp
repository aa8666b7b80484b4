#include "db/sessions.h"

#include "db/values.h"

namespace mervane {

std::u16string SessionKey(std::u16string_view userId) { return NoCaseKey(userId); }

void SessionTable::WatchRollbacks(CDbAccess& db) { db.OnRollback(this, [this] { Clear(); }); }

SessionEntry* SessionTable::Find(CDbAccess& db, std::u16string_view userId, int64_t nowMs) {
  std::u16string key = SessionKey(userId);
  auto it = byKey_.find(key);
  if (it != byKey_.end()) {
    if (it->second.ExpiresMs > nowMs) return &it->second;
    byKey_.erase(it);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  WatchRollbacks(db);
  Query q(db.Prepare(
      "SELECT s.FUserId AS FUserId, s.FAddress AS FAddress, s.FLoginDate AS FLoginDate, p.FRole AS FRole "
      "FROM User_Session s JOIN User_Pad p ON p.FUserId = s.FUserId WHERE s.FUserId=?"));
  q->BindAll(userId);
  if (!q.Next()) return nullptr;
  SessionEntry e;
  DbDate last = DbDate::Invalid();
  q->Read("FUserId", e.UserId);
  q->Read("FAddress", e.Address);
  q->Read("FRole", e.Role);
  q->Read("FLoginDate", last);
  DbDate now = Now();
  if (last.Status != DateStatus::Valid || now.Status != DateStatus::Valid) return nullptr;
  int64_t age = now.Seconds - last.Seconds;
  // A stored time ahead of the clock (the clock was set back) counts as now.
  if (age < 0) age = 0;
  if (age >= kSessionLifetimeSeconds) return nullptr;
  e.ExpiresMs = nowMs + (kSessionLifetimeSeconds - age) * 1000;
  e.StoredMs = nowMs - age * 1000;
  return &byKey_.insert_or_assign(std::move(key), std::move(e)).first->second;
}

void SessionTable::Start(CDbAccess& db, std::u16string_view userId, std::string_view address,
                         std::u16string_view role, int64_t nowMs) {
  {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    WatchRollbacks(db);
    db.Prepare(
          "INSERT INTO User_Session (FUserId, FAddress, FLoginDate) VALUES (?1,?2,?3) "
          "ON CONFLICT (FUserId) DO UPDATE SET FUserId=?1, FAddress=?2, FLoginDate=?3")
        .BindAll(userId, address, Now())
        .Run();
  }
  SessionEntry e;
  e.UserId = userId;
  e.Address = address;
  e.Role = role;
  e.ExpiresMs = nowMs + kSessionLifetimeSeconds * 1000;
  e.StoredMs = nowMs;
  byKey_.insert_or_assign(SessionKey(userId), std::move(e));
}

void SessionTable::End(CDbAccess& db, std::u16string_view userId) {
  byKey_.erase(SessionKey(userId));
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  db.Prepare("DELETE FROM User_Session WHERE FUserId=?").BindAll(userId).Run();
}

std::vector<std::u16string> SessionTable::Refresh(CDbAccess& db) {
  std::vector<std::u16string> gone;
  if (byKey_.empty()) return gone;
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  WatchRollbacks(db);
  struct Stored {
    std::string Address;
    std::u16string Role;
  };
  std::unordered_map<std::u16string, Stored> rows;
  {
    Query q(db.Prepare(
        "SELECT s.FUserId AS FUserId, s.FAddress AS FAddress, p.FRole AS FRole "
        "FROM User_Session s JOIN User_Pad p ON p.FUserId = s.FUserId"));
    while (q.Next()) {
      std::u16string id;
      Stored row;
      q->Read("FUserId", id);
      q->Read("FAddress", row.Address);
      q->Read("FRole", row.Role);
      rows.insert_or_assign(SessionKey(id), std::move(row));
    }
  }
  for (auto it = byKey_.begin(); it != byKey_.end();) {
    auto row = rows.find(it->first);
    if (row == rows.end()) {
      gone.push_back(it->second.UserId);
      it = byKey_.erase(it);
    } else if (row->second.Address != it->second.Address) {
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
    alive = db.Prepare("UPDATE User_Session SET FLoginDate=? WHERE FUserId=? AND FAddress=?")
                .BindAll(Now(), entry.UserId, entry.Address)
                .Run() > 0;
  }
  if (!alive) {
    std::u16string id = entry.UserId;  // entry goes with the cache slot
    End(db, id);
    return false;
  }
  entry.StoredMs = nowMs;
  return true;
}

}  // namespace mervane
