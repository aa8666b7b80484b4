// Placeholder handlers until this area is built: they answer nothing.
#include "routes/classroom/queue_routes.h"

namespace mervane {
void HandleGetOrderList(CMyServer&, ParsedRequest&) {}
void HandleOrderComplete(CMyServer&, ParsedRequest&) {}
void HandleEndOrderComplete(CMyServer&, ParsedRequest&) {}
void HandleQA(CMyServer&, ParsedRequest&) {}
void HandlePostPcCommand(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
