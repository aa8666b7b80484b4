#include "web/web_download.h"

#include "front/json.h"
#include "front/my_server.h"
#include "front/route_table.h"
#include "front/text.h"
#include "routes/files/download_file.h"
#include "routes/files/transfer_text.h"
#include "service/log.h"
#include "web/web_front.h"

namespace mervane {

namespace {

constexpr std::u16string_view kNoFileMsg = u"operation failure,unable to find the file";

}  // namespace

const RouteEntry& WebDownloadRoute() {
  static const RouteEntry entry = [] {
    RouteEntry e = *FindRoute("/Download/PostFile");
    e.Handler = HandleWebDownload;
    e.RawDownload = false;  // refusals are envelopes a page can read
    return e;
  }();
  return entry;
}

std::string AttachmentDisposition(std::string_view utf8Name) {
  std::string plain, encoded;
  for (unsigned char ch : utf8Name) {
    const bool safe = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      ch == '.' || ch == '-' || ch == '_';
    plain += (safe || ch == ' ') ? static_cast<char>(ch) : '_';
    if (safe) {
      encoded += static_cast<char>(ch);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[ch >> 4];
      encoded += kHex[ch & 15];
    }
  }
  if (plain.empty()) plain = "download";
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void HandleWebDownload(CMyServer& server, ParsedRequest& req) {
  // The same reading of the body and the same confinement as the tablets' route.
  const std::u16string path = FromTravelPath(Utf8ToWide(req.Body));
  int64_t size = 0;
  int fd = OpenDownload(server.WorkFolder, WideToAnsi(path), size);
  if (fd < 0) {
    LogDebug("web download refused: %s", WideToAnsi(path).c_str());
    return SendResponse(req, FailureEnvelope(kNoFileMsg));
  }
  const std::u16string_view name = std::u16string_view(path).substr(path.rfind(u'/') + 1);
  std::string headers = "Content-Type: application/octet-stream\r\nCache-Control: no-store\r\n";
  headers += "Content-Disposition: " + AttachmentDisposition(WideToUtf8(name)) + "\r\n";
  SendWebFile(server, req.Connection, fd, static_cast<uint64_t>(size), headers);
}

}  // namespace mervane
