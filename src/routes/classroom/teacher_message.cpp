#include "routes/classroom/teacher_message.h"

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/roles.h"
#include "db/values.h"
#include "front/route_context.h"

namespace mervane {

namespace {

// Longer texts are no short message; they belong in a file.
constexpr size_t kMaxMessageBytes = 2000;

std::u16string IdArray(const std::vector<std::u16string>& ids) {
  return JsonArray(ids, [](std::u16string& out, const std::u16string& id) { AppendJsonString(out, id); });
}

}  // namespace

bool IsBrowserOnlyKind(std::u16string_view kind) {
  const std::u16string key = RoleKey(kind);
  for (std::u16string_view k : kBrowserOnlyKinds)
    if (key == k) return true;
  return false;
}

const char* BrowserOnlyKindsSql() {
  static const std::string sql = [] {
    std::string list = "(";
    for (std::u16string_view k : kBrowserOnlyKinds) list += (list.size() > 1 ? ",'" : "'") + WideToUtf8(k) + "'";
    return list + ")";
  }();
  return sql.c_str();
}

bool BrowserOnlyAccount(RouteContext& server, std::u16string_view account) {
  const int64_t now = CIOCPServer::MonotonicMs();
  return server.Sessions.Find(server.Db, account, now, SessionKind::Browser) &&
         !server.Sessions.Find(server.Db, account, now, SessionKind::Tablet);
}

void HandleTeacherMessage(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  const std::string ids = UrlDecode(FieldAfter(fields, 0, 9));  // userlist=
  const std::string text = UrlDecode(FieldAfter(fields, 1, 5));  // text=
  if (!req.Body.starts_with("userlist=") || fields.size() < 2 || !fields[1].starts_with("text=") || text.empty() ||
      text.size() > kMaxMessageBytes) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  const std::u16string from = req.CallerId.empty() ? req.UserId() : req.CallerId;
  const std::u16string id = NewIdW();
  std::u16string content;
  JsonObject(content).Str(u"id", id).Str(u"text", Utf8ToWide(text)).Close();
  const std::u16string encoded = Utf8ToWide(UrlEncode(content));
  std::vector<std::u16string> reached, tablets, offline;
  const int64_t now = CIOCPServer::MonotonicMs();
  for (const std::u16string& to : ListedAccounts(server.Db, SplitIdList(ids))) {
    if (BrowserOnlyAccount(server, to)) {
      QueueCommand(server.Db, MakeCommand(from, to, kTeacherMessageKind, encoded));
      reached.push_back(to);
    } else if (server.Sessions.Find(server.Db, to, now, SessionKind::Tablet)) {
      tablets.push_back(to);
    } else {
      offline.push_back(to);
    }
  }
  std::u16string data;
  JsonObject(data)
      .Str(u"id", id)
      .Raw(u"reached", IdArray(reached))
      .Raw(u"tablets", IdArray(tablets))
      .Raw(u"offline", IdArray(offline))
      .Close();
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(reached.size()), data));
}

}  // namespace mervane
