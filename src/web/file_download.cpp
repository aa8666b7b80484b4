#include "web/file_download.h"

#include "base/json.h"
#include "front/route_context.h"
#include "routes/files/download_file.h"
#include "web/web_front.h"

namespace mervane {

void HandleWebDownload(RouteContext& server, ParsedRequest& req) {
  std::string requested;
  int64_t size = 0;
  const int fd = OpenRequestedDownload(server, req, requested, size);
  if (fd < 0) return SendResponse(req, FailureEnvelope(u"operation failure,unable to find the file"));
  const size_t slash = requested.rfind('/');
  TypedAnswer answer = BodyAnswer({}, AttachmentHeaders(slash == std::string::npos ? requested : requested.substr(slash + 1)));
  answer.File = fd;
  answer.FileSize = static_cast<uint64_t>(size);
  req.Reply = std::move(answer);
}

}  // namespace mervane
