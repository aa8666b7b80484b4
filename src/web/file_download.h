// A browser's download of a file sent to its account: the file's bytes as an
// ordinary response, confined to the work folder like the tablets' download.
#pragma once

namespace mervane {

class RouteContext;
struct ParsedRequest;

// Body: the file's path as it travels (the "fileurl" of "sync_file_tea").
void HandleWebDownload(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
