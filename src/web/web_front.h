// The browsers' side of the front end: ordinary HTTP/1.1 on a listener of its
// own. Pages are served from the executable; POST /api/<Area>/<Action> runs
// the route /<Area>/<Action> on the same road as a tablet's request, so the
// access check, sessions and answers are the tablets' own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/dialect.h"

namespace mervane {

struct ParsedRequest;

// The browsers' dialect: HTTP/1.1 of ParseHttpRequest, pages and /api/ routes.
extern const Dialect kWebDialect;

// The header lines of a file a browser saves as name.
std::string AttachmentHeaders(std::string_view name);

// The status line and headers every page and answer carries.
std::string WebHead(int status, std::string_view headerLines, uint64_t contentLength, bool keepAlive);
// A whole response with those headers.
std::string WebResponse(int status, std::string_view headerLines, std::string_view body, bool keepAlive,
                        bool withBody = true);

}  // namespace mervane
