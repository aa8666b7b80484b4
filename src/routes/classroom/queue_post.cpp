// Commands that clients post for others: questions and answers, and the
// teacher's commands for the PC client.
#include <json/json.h>

#include <cstring>

#include <memory>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/roles.h"
#include "db/values.h"
#include "base/json_reader.h"
#include "front/route_context.h"
#include "front/access.h"
#include "routes/classroom/fan_out.h"
#include "routes/classroom/queue_routes.h"
#include "routes/classroom/teacher_message.h"

namespace mervane {

namespace {

struct QaItem {
  std::u16string fid, pid, userid, msg, type;
};

// False when the member is there but is not a string.
bool Member(const Json::Value& item, const char* key, std::u16string& out) {
  const Json::Value* v = item.find(key, key + std::strlen(key));
  if (!v) return true;
  if (!v->isString()) return false;
  const char* b = nullptr;
  const char* e = nullptr;
  v->getString(&b, &e);
  out = Utf8ToWide(std::string_view(b, static_cast<size_t>(e - b)));
  return true;
}

bool ParseQaItems(const std::string& text, std::vector<QaItem>& items) {
  Json::Value root;
  if (!ParseClientJson(text, root)) return false;
  if (!root.isArray() || root.empty()) return false;
  for (const Json::Value& element : root) {
    if (!element.isObject()) return false;
    QaItem q;
    if (!Member(element, "fid", q.fid) || !Member(element, "pid", q.pid) || !Member(element, "userid", q.userid) ||
        !Member(element, "msg", q.msg) || !Member(element, "type", q.type))
      return false;
    items.push_back(std::move(q));
  }
  return true;
}

// The kinds a student may not send through /Pad/QA: those only the staff
// routes queue (tablets obey them from anyone), and those the server makes
// itself from other routes (a file's notice, a login, a raised hand), which
// the tablets trust as the server's word. Kinds that join later go here.
bool IsKindStudentsMayNotSend(std::u16string_view kind) {
  static constexpr std::u16string_view kRefused[] = {
      u"lock_stu",        u"unlock_stu",        u"sync_stu",      u"unsync_stu",
      u"blackscreen_stu", u"unblackscreen_stu", u"startdotest",   u"take_up_student_paper",
      u"look_stu_db_locus",
      u"sync_file_tea",   u"student_online",    u"handup_stu",
      kHanddownKind,      kTeacherMessageKind,  kExamTimeKind,
  };
  // Compared as loosely as a role (case and blanks around it ignored): how a
  // tablet reads a kind is not ours to know.
  const std::u16string key = RoleKey(kind);
  for (std::u16string_view k : kRefused)
    if (key == k) return true;
  return false;
}

// The items whose addressee is an account: only accounts collect commands.
// Each item stays its own message, whatever letter case names its addressee.
std::vector<QaItem*> ItemsForAccounts(CDbAccess& db, std::vector<QaItem>& items) {
  std::vector<std::u16string> ids;
  for (const QaItem& item : items) ids.push_back(item.userid);
  std::unordered_set<std::u16string> accounts;
  for (const std::u16string& id : ListedAccounts(db, ids)) accounts.insert(NoCaseKey(id));
  std::vector<QaItem*> out;
  for (QaItem& item : items)
    if (accounts.count(NoCaseKey(item.userid))) out.push_back(&item);
  return out;
}

}  // namespace

void HandleQA(RouteContext& server, ParsedRequest& req) {
  // The value is all of the text after the first "=", so a message may hold "=".
  size_t eq = req.Body.find('=');
  std::u16string value = eq == std::string_view::npos ? std::u16string() : Utf8ToWide(req.Body.substr(eq + 1), req.UrlEncoded);
  std::vector<QaItem> items;
  if (value.empty() || value == u"Response_QA" || !ParseQaItems(WideToAnsi(value), items)) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  if (RoleIs(req.CallerRole, u"student")) {
    for (const QaItem& item : items)
      if (IsKindStudentsMayNotSend(item.type)) {
        SendResponse(req, FailureEnvelope(kNoAuthorityMsg));
        return;
      }
  }
  std::u16string caller = req.UserId();
  for (QaItem* item : ItemsForAccounts(server.Db, items)) {
    if (IsBrowserOnlyKind(item->type) && !BrowserOnlyAccount(server, item->userid)) continue;
    CommandRow c = MakeCommand(caller, item->userid, item->type, Utf8ToWide(UrlEncode(item->msg)));
    if (!item->fid.empty()) c.FID = item->fid;
    c.FPID = item->pid;
    QueueCommand(server.Db, c);
  }
  SendResponse(req, NullSuccess());
}

void HandlePostPcCommand(RouteContext& server, ParsedRequest& req) {
  auto fields = SplitTokens(req.Body, '&');
  std::u16string kind = Utf8ToWide(FieldAfter(fields, 0, 7), req.UrlEncoded);
  std::u16string content = Utf8ToWide(FieldAfter(fields, 1, 11), req.UrlEncoded);
  if (kind.empty()) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  QueueCommand(server.Db, MakeCommand(req.UserId(), kPcAccountId, kind, content));
  SendResponse(req, NullSuccess());
}

}  // namespace mervane
