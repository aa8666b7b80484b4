#include "routes/accounts/session_end.h"

#include <chrono>
#include <memory>
#include <vector>

#include "front/my_server.h"
#include "front/text.h"
#include "service/log.h"

namespace mervane {

void EndAccountSession(CMyServer& server, const std::u16string& id) {
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    server.Db.Prepare("UPDATE User_Pad SET FIsOnline=0 WHERE FUserId=?").BindAll(id).Run();
  }
  server.Peers.ReleasePeer(id);
  server.Polls.Forget(id);
  server.Sessions.End(server.Db, id);
  server.SessionEnded(id);
}

void EndSessionUnlessFrom(CMyServer& server, std::u16string_view id, std::string_view keepAddress) {
  std::u16string stored;
  std::string address;
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    Query q(server.Db.Prepare("SELECT FUserId, FAddress FROM User_Session WHERE FUserId=?"));
    q->BindAll(id);
    if (!q.Next()) return;
    q->Read("FUserId", stored);
    q->Read("FAddress", address);
  }
  if (!keepAddress.empty() && address == keepAddress) return;
  EndAccountSession(server, stored);
}

void StartSessionWatch(CMyServer& server) {
  // PRAGMA data_version moves only when another connection commits, so the
  // server's own work costs nothing here.
  auto seen = std::make_shared<int64_t>(-1);
  server.AddPeriodic(std::chrono::milliseconds(kSessionWatchMs), [&server, seen] {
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
      const std::vector<std::u16string> gone = server.Sessions.Refresh(server.Db);
      if (gone.empty()) return;
      DbTransaction txn(server.Db);
      for (const std::u16string& id : gone) {
        LogInfo("session of %s ended by a change to the database", WideToUtf8(id).c_str());
        EndAccountSession(server, id);
      }
      txn.Commit();
    } catch (const std::exception& e) {
      LogError("session check failed: %s", e.what());
    }
  });
}

}  // namespace mervane
