#include "base/json.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/exam/start_routes.h"

namespace mervane {

void HandleGetNowTime(RouteContext&, ParsedRequest& req) {
  // Asked by every tablet again and again: its bytes are written as they go out.
  std::string now;
  AppendJsonString(now, FormatDate(Now(), kDashPattern));
  SendUtf8Response(req, Utf8SuccessEnvelope(0, now));
}

}  // namespace mervane
