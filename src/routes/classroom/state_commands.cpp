// Tablet state commands: the staff's lock, sync and black-screen switches, and
// the hand-up and leave-foreground signals that tablets send to the teachers.
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "front/route_context.h"
#include "routes/classroom/fan_out.h"
#include "front/raised_hands.h"
#include "routes/classroom/state_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kNoTeacherMsg = u"operation failure,no teacher online";

struct StateSwitch {
  size_t ValueSkip;  // length of the second field's key and "="
  const char* FlagWrite;
  std::u16string_view KindOn;
  std::u16string_view KindOff;
};

// The flag is stored on the account so that the login answer and the roster
// can report the state; the command is what the tablet acts on, queued for
// every listed account, online or not.
void SetState(RouteContext& server, ParsedRequest& req, const StateSwitch& sw) {
  auto fields = SplitTokens(req.Body, '&');
  std::string_view list = FieldAfter(fields, 0, 9);
  // Only the exact text "true" switches on; "True" and anything else is off.
  const bool on = Utf8ToWide(FieldAfter(fields, 1, sw.ValueSkip)) == u"true";
  const std::u16string caller = req.UserId();
  for (const std::u16string& id : ListedAccounts(server.Db, SplitIdList(list))) {
    server.Db.Prepare(sw.FlagWrite).BindAll(static_cast<int32_t>(on ? 1 : 0), id).Run();
    QueueCommand(server.Db, MakeCommand(caller, id, on ? sw.KindOn : sw.KindOff, u""));
  }
  SendResponse(req, NullSuccess());
}

std::vector<std::u16string> OnlineTeacherIds(CDbAccess& db, std::u16string_view caller) {
  std::vector<std::u16string> ids;
  for (const AccountRow& a : ListOnlineAccounts(db, caller, u"teacher")) ids.push_back(a.FUserId);
  return ids;
}

// True when it queued.
bool QueueForEach(RouteContext& server, ParsedRequest& req, const std::vector<std::u16string>& to,
                  std::u16string_view kind) {
  if (to.empty()) {
    SendResponse(req, FailureEnvelope(kNoTeacherMsg));
    return false;
  }
  const std::u16string caller = req.UserId();
  for (const std::u16string& id : to) QueueCommand(server.Db, MakeCommand(caller, id, kind, u""));
  SendResponse(req, NullSuccess());
  return true;
}

}  // namespace

void HandleSetIsLocked(RouteContext& server, ParsedRequest& req) {
  static const StateSwitch sw{7, "UPDATE User_Pad SET FIsLocked=? WHERE FUserId=?", u"lock_stu", u"unlock_stu"};
  SetState(server, req, sw);
}

void HandleSetIsSynced(RouteContext& server, ParsedRequest& req) {
  static const StateSwitch sw{7, "UPDATE User_Pad SET FIsSync=? WHERE FUserId=?", u"sync_stu", u"unsync_stu"};
  SetState(server, req, sw);
}

void HandleSetIsBlackScreen(RouteContext& server, ParsedRequest& req) {
  static const StateSwitch sw{14, "UPDATE User_Pad SET FIsBlackScreen=? WHERE FUserId=?", u"blackscreen_stu",
                              u"unblackscreen_stu"};
  SetState(server, req, sw);
}

void HandleHandupStu(RouteContext& server, ParsedRequest& req) {
  std::string_view list = ValueAfterEquals(req.Body);
  // A list addresses exactly its accounts; without one the hand goes up to
  // every online teacher.
  const bool told =
      QueueForEach(server, req,
                   list.empty() ? OnlineTeacherIds(server.Db, req.UserId()) : ListedAccounts(server.Db, SplitIdList(list)),
                   u"handup_stu");
  // Every staff page shows it, whomever the commands reached.
  if (told) RaiseHand(server.Hands, req.UserId(), Now());
}

void HandleExitForeground(RouteContext& server, ParsedRequest& req) {
  QueueForEach(server, req, OnlineTeacherIds(server.Db, req.UserId()), u"exitforeground");
}

}  // namespace mervane
