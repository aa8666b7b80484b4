// The command queue: polling, completing, questions and the PC's commands.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleGetOrderList(RouteContext& server, ParsedRequest& req);
void HandleOrderComplete(RouteContext& server, ParsedRequest& req);
void HandleEndOrderComplete(RouteContext& server, ParsedRequest& req);
void HandleQA(RouteContext& server, ParsedRequest& req);
void HandlePostPcCommand(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
