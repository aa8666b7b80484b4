#include "routes/classroom/queue_presence.h"

#include <chrono>
#include <string>
#include <vector>

#include "base/log.h"
#include "db/accounts.h"
#include "front/route_context.h"

namespace mervane {

namespace {
void MarkOffline(RouteContext& server, const std::u16string& id) {
  AccountRow row;
  row.FUserId = id;
  MarkPresence(server.Db, row, false);
  server.Polls.Forget(id);
}
}  // namespace

uint32_t PresenceTimeoutMs(const RouteContext& server) { return static_cast<uint32_t>(server.Config.PresenceTimeoutMs); }
uint32_t PresenceSweepMs(const RouteContext& server) { return static_cast<uint32_t>(server.Config.PresenceSweepMs); }

void SweepPresence(RouteContext& server) {
  const uint32_t now = TickCount();
  DbTransaction txn(server.Db);
  std::vector<std::u16string> online;
  {
    Query q(server.Db.Prepare("SELECT FUserId FROM User_Pad WHERE FIsOnline<>0 ORDER BY rowid"));
    while (q.Next()) {
      std::u16string id;
      q->Read("FUserId", id);
      online.push_back(std::move(id));
    }
  }
  for (const std::u16string& id : online) {
    CPeerSlot* slot = server.Peers.FindPeerByUser(id);
    if (!slot) {
      MarkOffline(server, id);
    } else if (static_cast<uint32_t>(now - slot->LastSeen) > PresenceTimeoutMs(server)) {
      MarkOffline(server, id);
      server.Peers.FreeSlot(slot);
    }
  }
  txn.Commit();
}

void SweepPresenceIfDue(RouteContext& server, uint32_t tick) {
  if (static_cast<uint32_t>(tick - server.LastSweepTick) <= PresenceSweepMs(server)) return;
  if (server.WritesHeld()) return;  // it writes; the next poll after the long write sweeps
  SweepPresence(server);
  server.LastSweepTick = tick;
}

void StampPoll(RouteContext& server, const std::u16string& id) {
  AccountRow me;
  me.FUserId = id;
  MarkPresence(server.Db, me, true);
}

void FlushOwedStamps(RouteContext& server) {
  std::vector<std::u16string> owed = server.Polls.TakeOwed();
  if (owed.empty()) return;
  const int64_t second = Now().Seconds;
  DbTransaction txn(server.Db);
  for (const std::u16string& id : owed) StampPoll(server, id);
  txn.Commit();
  for (const std::u16string& id : owed) server.Polls.Stamped(id, second);
}

void StartPresenceTimer(RouteContext& server) {
  server.AddPeriodic(std::chrono::milliseconds(PresenceSweepMs(server)), [&server] {
    if (!server.Db.IsOpen() || server.WritesHeld()) return;
    try {
      server.Polls.Clear();  // rows other programs added are seen within a sweep
      SweepPresence(server);
      server.LastSweepTick = TickCount();
    } catch (const std::exception& e) {
      LogError("presence sweep failed: %s", e.what());
    }
  });
}

}  // namespace mervane
