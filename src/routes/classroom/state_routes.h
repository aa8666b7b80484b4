// Tablet state commands and drawing-board synchronisation.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleSetIsLocked(RouteContext& server, ParsedRequest& req);
void HandleSetIsSynced(RouteContext& server, ParsedRequest& req);
void HandleSetIsBlackScreen(RouteContext& server, ParsedRequest& req);
void HandleHandupStu(RouteContext& server, ParsedRequest& req);
void HandleExitForeground(RouteContext& server, ParsedRequest& req);
void HandleSyncDrawingBoardLocus(RouteContext& server, ParsedRequest& req);
void HandleStopSyncDrawingBoard(RouteContext& server, ParsedRequest& req);
void HandleLookStuDBLocus(RouteContext& server, ParsedRequest& req);
void HandleDrawingBoardUploadCpLocus(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
