#include "base/json.h"
#include "db/values.h"
#include "front/my_server.h"
#include "routes/exam/start_routes.h"

namespace mervane {

void HandleGetNowTime(CMyServer&, ParsedRequest& req) {
  SendResponse(req, SuccessEnvelope(0, JsonString(FormatDateW(Now(), kDashPattern))));
}

}  // namespace mervane
