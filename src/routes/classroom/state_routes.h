// Tablet state commands and drawing-board synchronisation.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleSetIsLocked(CMyServer& server, ParsedRequest& req);
void HandleSetIsSynced(CMyServer& server, ParsedRequest& req);
void HandleSetIsBlackScreen(CMyServer& server, ParsedRequest& req);
void HandleHandupStu(CMyServer& server, ParsedRequest& req);
void HandleExitForeground(CMyServer& server, ParsedRequest& req);
void HandleSyncDrawingBoardLocus(CMyServer& server, ParsedRequest& req);
void HandleStopSyncDrawingBoard(CMyServer& server, ParsedRequest& req);
void HandleLookStuDBLocus(CMyServer& server, ParsedRequest& req);
void HandleDrawingBoardUploadCpLocus(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
