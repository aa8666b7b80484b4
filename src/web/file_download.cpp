#include "web/file_download.h"

#include "base/json.h"
#include "front/my_server.h"
#include "routes/files/download_file.h"
#include "web/web_front.h"

namespace mervane {

void HandleWebDownload(CMyServer& server, ParsedRequest& req) {
  std::string requested;
  int64_t size = 0;
  const int fd = OpenRequestedDownload(server, req, requested, size);
  if (fd < 0) return SendResponse(req, FailureEnvelope(u"operation failure,unable to find the file"));
  const size_t slash = requested.rfind('/');
  SendWebFile(server, req.Connection, fd, static_cast<uint64_t>(size),
              slash == std::string::npos ? requested : requested.substr(slash + 1));
}

}  // namespace mervane
