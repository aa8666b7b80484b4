// Placeholder handlers until this area is built: they answer nothing.
#include "routes/exam/start_routes.h"

namespace mervane {
void HandleStartDoTest(CMyServer&, ParsedRequest&) {}
void HandleGetStudentPaper(CMyServer&, ParsedRequest&) {}
void HandlePostAnswer(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
