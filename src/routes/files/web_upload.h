// A browser's file for chosen accounts: POST /api/Upload/WebFile?userlist=..&name=..
// whose body is the file itself, streamed to the work folder as it comes.
#pragma once
#include <cstdint>
#include <optional>

namespace mervane {

class RouteContext;
struct ParsedRequest;

// The query comes as req.Body, the body's length as req.ContentLength.
void HandleWebUpload(RouteContext& server, ParsedRequest& req);
// The body's length: it is always known, so a refused file is passed over.
std::optional<int64_t> WebUploadBytes(const RouteContext& server, const ParsedRequest& req);

}  // namespace mervane
