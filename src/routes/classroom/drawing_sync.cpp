// Drawing-board synchronisation: the server relays boards and the start, stop
// and request signals as queued commands and never looks inside a drawing.
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "front/route_context.h"
#include "routes/classroom/fan_out.h"
#include "routes/classroom/state_routes.h"

namespace mervane {
namespace {

constexpr std::u16string_view kNoPersonMsg = u"operation failure,no person!";
constexpr std::u16string_view kNoTeacherMsg = u"operation failure,no teacher online";
constexpr std::u16string_view kBlankDataMsg = u"operation failure,data can not be blank";

// The listed accounts, or else every online account but the caller.
std::vector<std::u16string> ListedOrOthersOnline(CDbAccess& db, std::string_view list, std::u16string_view caller) {
  if (!list.empty()) return ListedAccounts(db, SplitIdList(list));
  std::vector<std::u16string> ids;
  for (const AccountRow& a : ListOnlineAccounts(db, caller, u"")) ids.push_back(a.FUserId);
  return ids;
}

void QueueForEach(RouteContext& server, std::u16string_view caller, const std::vector<std::u16string>& to,
                  std::u16string_view kind, std::u16string_view content) {
  for (const std::u16string& id : to) QueueCommand(server.Db, MakeCommand(caller, id, kind, content));
}

}  // namespace

void HandleSyncDrawingBoardLocus(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  const std::u16string caller = req.UserId();
  const std::string_view list = FieldAfter(fields, 0, 9);
  const std::string_view board = FieldAfter(fields, 1, 6);
  auto to = ListedOrOthersOnline(server.Db, list, caller);
  if (to.empty()) {
    SendResponse(req, FailureEnvelope(kNoPersonMsg));
    return;
  }
  // Every addressee gets its own copy; an empty board is a valid board. A list,
  // or everyone online, may not multiply a board past what one request may store.
  if (!FanOutFits(to.size(), board.size(), req.Body.size())) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  QueueForEach(server, caller, to, u"tongbuhuabanlocus", Utf8ToWide(board));
  SendResponse(req, NullSuccess());
}

void HandleStopSyncDrawingBoard(RouteContext& server, ParsedRequest& req) {
  const std::u16string caller = req.UserId();
  auto to = ListedOrOthersOnline(server.Db, ValueAfterEquals(req.Body), caller);
  if (to.empty()) {
    SendResponse(req, FailureEnvelope(kNoPersonMsg));
    return;
  }
  // The content names whose board stops, so a tablet following two boards
  // knows which one ended.
  QueueForEach(server, caller, to, u"tingzhitongbuhuaban", caller);
  SendResponse(req, NullSuccess());
}

void HandleLookStuDBLocus(RouteContext& server, ParsedRequest& req) {
  std::string_view list = ValueAfterEquals(req.Body);
  // Boards are asked of chosen tablets only: unlike the sync routes there is
  // no fall-back to the online accounts.
  if (list.empty()) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  QueueForEach(server, req.UserId(), ListedAccounts(server.Db, SplitIdList(list)), u"look_stu_db_locus", u"");
  SendResponse(req, NullSuccess());
}

void HandleDrawingBoardUploadCpLocus(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  const std::string_view board = FieldAfter(fields, 1, 6);
  const std::u16string data = Utf8ToWide(board);
  if (data.empty()) {
    SendResponse(req, FailureEnvelope(kBlankDataMsg));
    return;
  }
  const std::u16string caller = req.UserId();
  // The addressee is one account id taken whole, commas and all; an id that
  // is no account gets nothing, and the sender is not told.
  const std::u16string target = Utf8ToWide(FieldAfter(fields, 0, 9));
  std::vector<std::u16string> to;
  if (!target.empty()) {
    to = ListedAccounts(server.Db, {target});
  } else {
    for (const AccountRow& a : ListOnlineAccounts(server.Db, caller, u"teacher")) to.push_back(a.FUserId);
    if (to.empty()) {
      SendResponse(req, FailureEnvelope(kNoTeacherMsg));
      return;
    }
  }
  if (!FanOutFits(to.size(), board.size(), req.Body.size())) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  QueueForEach(server, caller, to, u"stu_hb_upload_ok_locus", data);
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
