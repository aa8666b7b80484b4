#include "routes/accounts/session_end.h"

#include <chrono>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "front/route_context.h"

namespace mervane {

namespace {

void GoOffline(RouteContext& server, const std::u16string& id) {
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    server.Db.Prepare("UPDATE User_Pad SET FIsOnline=0 WHERE FUserId=?").BindAll(id).Run();
  }
  server.Peers.ReleasePeer(id);
  server.Polls.Forget(id);
}

}  // namespace

void EndAccountSession(RouteContext& server, const std::u16string& id, SessionKind kind) {
  server.Sessions.End(server.Db, id, kind);
  const SessionKind other = kind == SessionKind::Tablet ? SessionKind::Browser : SessionKind::Tablet;
  // The account's other session still holds it online (its polls say so).
  if (!server.Sessions.Find(server.Db, id, CIOCPServer::MonotonicMs(), other)) GoOffline(server, id);
  server.SessionEnded(id);
}

void EndAccountSession(RouteContext& server, const std::u16string& id) {
  server.Sessions.EndAll(server.Db, id);
  GoOffline(server, id);
  server.SessionEnded(id);
}

void EndSessionsBut(RouteContext& server, std::u16string_view id, std::optional<SessionKind> keep) {
  for (SessionKind kind : {SessionKind::Tablet, SessionKind::Browser}) {
    if (keep == kind) continue;
    std::u16string stored;
    {
      std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
      Query q(server.Db.Prepare("SELECT FUserId FROM User_Session WHERE FUserId=? AND FKind=?"));
      q->BindAll(id, static_cast<int32_t>(kind));
      if (!q.Next()) continue;
      q->Read("FUserId", stored);
    }
    EndAccountSession(server, stored, kind);
  }
}

void StartSessionWatch(RouteContext& server) {
  // PRAGMA data_version moves only when another connection commits, so the
  // server's own work costs nothing here.
  auto seen = std::make_shared<int64_t>(-1);
  server.AddPeriodic(std::chrono::milliseconds(server.Config.SessionWatchMs), [&server, seen] {
    // Its write must not join a long write's open transaction (a failure here
    // would undo the long write): it looks again once that has ended.
    if (!server.Db.IsOpen() || server.WritesHeld()) return;
    try {
      int64_t version = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
        Query q(server.Db.Prepare("PRAGMA data_version"));
        if (q.Next()) version = q->Int64(0);
      }
      // The first look has nothing to compare with: refresh then too.
      if (version == *seen) return;
      *seen = version;
      // A plain read first: a write transaction only when a session has gone.
      const std::vector<EndedSession> gone = server.Sessions.Refresh(server.Db);
      if (gone.empty()) return;
      DbTransaction txn(server.Db);
      for (const EndedSession& ended : gone) {
        LogInfo("%s session of %s ended by a change to the database",
                ended.Kind == SessionKind::Browser ? "browser" : "tablet", WideToUtf8(ended.UserId).c_str());
        EndAccountSession(server, ended.UserId, ended.Kind);
      }
      txn.Commit();
    } catch (const std::exception& e) {
      LogError("session check failed: %s", e.what());
    }
  });
}

}  // namespace mervane
