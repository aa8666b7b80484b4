// The class list in the console (browsers only, staff only): the accounts,
// one at a time or a whole spreadsheet at once. Bodies are JSON objects.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

// [{"FUserId","FUserName","FRole","FIsOnline"}] in the order accounts are listed.
void HandleClassList(RouteContext& server, ParsedRequest& req);
// {"id","name","role","password","add"}: adds an account (the password made
// up when none is given, answered once as {"password"}) or changes one's
// name and role.
void HandleClassListSave(RouteContext& server, ParsedRequest& req);
// {"id"}: the account and its sessions go.
void HandleClassListRemove(RouteContext& server, ParsedRequest& req);
// {"id"}: a new password, made up here and answered once as {"password"}.
void HandleClassListNewPassword(RouteContext& server, ParsedRequest& req);
// {"csv","replace"}: the checks and the all-or-nothing write of
// `mervane user import`; a refusal's data lists [{"line","column","text"}].
void HandleClassListImport(RouteContext& server, ParsedRequest& req);
// {"done","total"} of the caller's import while its passwords are hashed.
void HandleClassListImportProgress(RouteContext& server, ParsedRequest& req);
// The accounts as `mervane user export` writes them, as a CSV file.
void HandleClassListExport(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
