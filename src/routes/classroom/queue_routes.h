// The command queue: polling, completing, questions and the PC's commands.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleGetOrderList(CMyServer& server, ParsedRequest& req);
void HandleOrderComplete(CMyServer& server, ParsedRequest& req);
void HandleEndOrderComplete(CMyServer& server, ParsedRequest& req);
void HandleQA(CMyServer& server, ParsedRequest& req);
void HandlePostPcCommand(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
