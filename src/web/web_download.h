// The web-only download: a file sent to a student, as an ordinary HTTP
// attachment. Which files may be read, and by whom, is the tablets' download's
// business; this only changes how the bytes travel.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

class CMyServer;
struct ParsedRequest;
struct RouteEntry;

// POST /api/Download/PostFile: the tablets' route entry (same access and
// transaction) with a browser's handler. The body is the travel path, as the
// tablets send it. Answers the bytes with their length as
// application/octet-stream; a file the tablets could not fetch is answered
// with a failure envelope instead of a zero length.
const RouteEntry& WebDownloadRoute();

void HandleWebDownload(CMyServer& server, ParsedRequest& req);

// Content-Disposition value for this name: a plain ASCII fallback and the
// UTF-8 name (RFC 6266).
std::string AttachmentDisposition(std::string_view utf8Name);

}  // namespace mervane
