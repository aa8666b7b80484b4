#include "routes/files/web_upload.h"

#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/values.h"
#include "front/route_context.h"
#include "routes/files/routes.h"
#include "routes/files/transfer_text.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNoSpaceMsg = u"operation failure,not enough disk space";

// Whether the work folder's file system has room for length bytes more. A
// file system that cannot tell is let try: a write that fails is refused too.
bool RoomFor(const std::string& folder, int64_t length) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) return true;
  const unsigned long long room = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return static_cast<unsigned long long>(length) <= room;
}

}  // namespace

void HandleWebUpload(RouteContext& server, ParsedRequest& req) {
  std::string ids, name;
  bool hasIds = false, hasName = false;
  for (std::string_view field : SplitTokens(req.Body, '&')) {
    if (field.starts_with("userlist=")) {
      ids = UrlDecode(field.substr(9));
      hasIds = true;
    } else if (field.starts_with("name=")) {
      name = UrlDecode(field.substr(5));
      hasName = true;
    }
  }
  const std::u16string fileName = Utf8ToWide(name);
  std::vector<std::u16string> recipients = SplitIdList(ids);
  if (!hasIds || !hasName || recipients.empty() || !IsPlainFileName(fileName) || req.ContentLength < 0 ||
      req.ContentLength > server.Config.MaxUploadBytes) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  if (!RoomFor(server.WorkFolder, req.ContentLength)) {
    SendResponse(req, FailureEnvelope(kNoSpaceMsg));
    return;
  }
  StartWebFileUpload(server, req, std::move(recipients), fileName, req.ContentLength);
}

std::optional<int64_t> WebUploadBytes(const RouteContext&, const ParsedRequest& req) {
  return req.ContentLength < 0 ? std::nullopt : std::optional<int64_t>(req.ContentLength);
}

}  // namespace mervane
