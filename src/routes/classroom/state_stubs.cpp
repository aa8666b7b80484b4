// Placeholder handlers until this area is built: they answer nothing.
#include "routes/classroom/state_routes.h"

namespace mervane {
void HandleSetIsLocked(CMyServer&, ParsedRequest&) {}
void HandleSetIsSynced(CMyServer&, ParsedRequest&) {}
void HandleSetIsBlackScreen(CMyServer&, ParsedRequest&) {}
void HandleHandupStu(CMyServer&, ParsedRequest&) {}
void HandleExitForeground(CMyServer&, ParsedRequest&) {}
void HandleSyncDrawingBoardLocus(CMyServer&, ParsedRequest&) {}
void HandleStopSyncDrawingBoard(CMyServer&, ParsedRequest&) {}
void HandleLookStuDBLocus(CMyServer&, ParsedRequest&) {}
void HandleDrawingBoardUploadCpLocus(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
