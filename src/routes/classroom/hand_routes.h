// The raised hands as the staff's pages read and lower them (browsers only).
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

// The students whose hand is up: [{"FUserId":..,"FUserName":..,"FRaisedAt":"YYYY/MM/DD HH:MM:SS"}].
void HandleRaisedHands(CMyServer& server, ParsedRequest& req);
// Body "userid=ID": lowers that student's hand and tells the student's page.
void HandleHandDown(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
