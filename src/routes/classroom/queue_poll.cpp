// The poll and the completion of commands.
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/roles.h"
#include "front/dialect.h"
#include "front/route_context.h"
#include "routes/classroom/queue_presence.h"
#include "routes/classroom/queue_routes.h"
#include "routes/classroom/teacher_message.h"

namespace mervane {

namespace {

bool SentByStaff(CDbAccess& db, std::u16string_view from) {
  std::optional<AccountRow> sender = FindAccount(db, from);
  return sender && !RoleIs(sender->FRole, u"student");
}

}  // namespace

void HandleGetOrderList(RouteContext& server, ParsedRequest& req) {
  std::u16string caller = req.UserId();
  const uint32_t tick = TickCount();
  if (CPeerSlot* slot = server.Peers.FindPeerByUser(caller))
    slot->LastSeen = tick;
  else
    server.Peers.RegisterPeer(req.Connection, caller, u"");
  SweepPresenceIfDue(server, tick);

  // Tablets poll many times a second at times; one stamp a second is enough.
  const int64_t second = Now().Seconds;
  if (!server.Polls.StampFresh(caller, second)) {
    if (server.WritesHeld()) {
      server.Polls.Owe(caller);  // written as soon as the long write is over
    } else {
      StampPoll(server, caller);
      server.Polls.Stamped(caller, second);
    }
  }
  if (server.Polls.KnownEmpty(caller)) {
    SendResponse(req, SuccessEnvelope(0, u"[]"));
    return;
  }

  // Oldest first, so commands run in the order they were given (a quick lock
  // and unlock must not arrive as unlock, lock). Rows without an id could never
  // be completed and would hold up the queue for good.
  // A tablet passes over the kinds only pages know (queued for a page, before
  // the account signed in on a tablet too): it would never complete one, and
  // they stay for the page.
  const bool tablet = DialectOf(req.Connection).Sessions == SessionKind::Tablet;
  static const std::string kTabletNext =
      std::string("SELECT * FROM Order_List WHERE FTargetUser=? AND ifnull(FID,'')<>'' AND trim(FOrderType) NOT IN ") +
      BrowserOnlyKindsSql() + " ORDER BY rowid LIMIT 1";
  static const std::string kLeftForPages =
      std::string("SELECT 1 FROM Order_List WHERE FTargetUser=? AND trim(FOrderType) IN ") + BrowserOnlyKindsSql() +
      " LIMIT 1";
  CommandRow cmd;
  bool found = false;
  bool leftForPages = false;
  {
    std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
    Query q(server.Db.Prepare(
        tablet ? kTabletNext.c_str()
               : "SELECT * FROM Order_List WHERE FTargetUser=? AND ifnull(FID,'')<>'' ORDER BY rowid LIMIT 1"));
    q->BindAll(caller);
    if (q.Next()) {
      cmd = ReadCommandRow(*q);
      found = true;
    } else if (tablet) {
      Query left(server.Db.Prepare(kLeftForPages.c_str()));
      left->BindAll(caller);
      leftForPages = left.Next();
    }
  }
  if (!found) {
    // The queue is not empty for the account's page.
    if (!leftForPages) server.Polls.MarkEmpty(caller);
    SendResponse(req, SuccessEnvelope(0, u"[]"));
    return;
  }
  std::u16string data = u"[";
  JsonObject row(data);
  row.Str(u"FID", cmd.FID)
      .Str(u"FPID", cmd.FPID)
      .Str(u"FFromUser", cmd.FFromUser)
      .Str(u"FTargetUser", cmd.FTargetUser)
      .Str(u"FOrderType", cmd.FOrderType)
      .Str(u"FOrderContent", cmd.FOrderContent)
      .Str(u"FPostDate", FormatDateW(cmd.FPostDate, kSlashPattern));
  // A page lists a file "from the teacher" only when its sender is staff, so
  // a browser is told with each file's notice; every other answer, and every
  // answer on the tablets' port, stays as it always was.
  if (DialectOf(req.Connection).ListsSenderRole && cmd.FOrderType == u"sync_file_tea")
    row.Bool(u"FFromStaff", SentByStaff(server.Db, cmd.FFromUser));
  row.Close();
  data.push_back(u']');
  SendResponse(req, SuccessEnvelope(1, data));
}

void HandleOrderComplete(RouteContext& server, ParsedRequest& req) {
  // A student completes only its own commands; staff may clear anyone's.
  const bool student = RoleIs(req.CallerRole, u"student");
  std::u16string caller = req.UserId();
  std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
  for (const std::u16string& id : SplitIdList(ValueAfterEquals(req.Body))) {
    if (student)
      server.Db.Prepare("DELETE FROM Order_List WHERE FID=? AND FTargetUser=?").BindAll(id, caller).Run();
    else
      server.Db.Prepare("DELETE FROM Order_List WHERE FID=?").BindAll(id).Run();
  }
  SendResponse(req, NullSuccess());
}

void HandleEndOrderComplete(RouteContext& server, ParsedRequest& req) {
  std::lock_guard<std::recursive_mutex> lock(server.Db.DbLock);
  server.Db.Prepare("DELETE FROM Order_List").Run();
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
