#include "web/file_download.h"

#include "front/json.h"
#include "front/my_server.h"
#include "front/text.h"
#include "routes/files/download_file.h"
#include "routes/files/transfer_text.h"
#include "service/log.h"
#include "web/web_front.h"

namespace mervane {

void HandleWebDownload(CMyServer& server, ParsedRequest& req) {
  const std::string requested = WideToAnsi(FromTravelPath(Utf8ToWide(req.Body)));
  int64_t size = 0;
  int fd = OpenDownload(server.WorkFolder, requested, size);
  if (fd < 0) {
    LogDebug("download refused: %s", requested.c_str());
    return SendResponse(req, FailureEnvelope(u"operation failure,unable to find the file"));
  }
  const size_t slash = requested.rfind('/');
  SendWebFile(server, req.Connection, fd, static_cast<uint64_t>(size),
              slash == std::string::npos ? requested : requested.substr(slash + 1));
}

}  // namespace mervane
