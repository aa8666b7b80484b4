#include "base/json.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/exam/start_routes.h"

namespace mervane {

void HandleGetNowTime(RouteContext&, ParsedRequest& req) {
  SendResponse(req, SuccessEnvelope(0, JsonString(FormatDateW(Now(), kDashPattern))));
}

}  // namespace mervane
