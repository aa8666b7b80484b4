// The class list in the console (browsers only, staff only): the accounts,
// one at a time or a whole spreadsheet at once. Bodies are JSON objects.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

// [{"FUserId","FUserName","FRole","FIsOnline"}] in the order accounts are listed.
void HandleClassList(CMyServer& server, ParsedRequest& req);
// {"id","name","role","password","add"}: adds an account (the password made
// up when none is given, answered once as {"password"}) or changes one's
// name and role.
void HandleClassListSave(CMyServer& server, ParsedRequest& req);
// {"id"}: the account and its sessions go.
void HandleClassListRemove(CMyServer& server, ParsedRequest& req);
// {"id"}: a new password, made up here and answered once as {"password"}.
void HandleClassListNewPassword(CMyServer& server, ParsedRequest& req);
// {"csv","replace"}: the checks and the all-or-nothing write of
// `mervane user import`; a refusal's data lists [{"line","column","text"}].
void HandleClassListImport(CMyServer& server, ParsedRequest& req);
// {"done","total"} of the caller's import while its passwords are hashed.
void HandleClassListImportProgress(CMyServer& server, ParsedRequest& req);
// The accounts as `mervane user export` writes them, as a CSV file.
void HandleClassListExport(CMyServer& server, ParsedRequest& req);

}  // namespace mervane
