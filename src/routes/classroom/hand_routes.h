// The raised hands as the staff's pages read and lower them (browsers only).
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

// The students whose hand is up: [{"FUserId":..,"FUserName":..,"FRaisedAt":"YYYY/MM/DD HH:MM:SS"}].
void HandleRaisedHands(RouteContext& server, ParsedRequest& req);
// Body "userid=ID": lowers that student's hand and tells the student's page.
void HandleHandDown(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
