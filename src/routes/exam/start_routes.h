// The exam clock, starting a test, delivering and scoring papers.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleGetNowTime(RouteContext& server, ParsedRequest& req);
void HandleStartDoTest(RouteContext& server, ParsedRequest& req);
void HandleGetStudentPaper(RouteContext& server, ParsedRequest& req);
void HandlePostAnswer(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
