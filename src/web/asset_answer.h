// How a page, script or style is answered: which encoding the browser gets,
// its validator and cache rule, and whether a 304 serves.
#pragma once
#include <string>
#include <string_view>

#include "web/http_parser.h"
#include "web/web_assets.h"

namespace mervane {

struct AssetAnswer {
  int Status = 404;         // 200, 304 or 404
  std::string HeaderLines;  // each ending in CRLF
  std::string_view Body;    // the chosen encoding's bytes (also its length for a 304)
};

AssetAnswer AnswerAsset(const HttpRequest& http, std::string_view path);

// Whether an Accept-Encoding value admits the coding (a q of 0 refuses it).
bool AcceptsEncoding(std::string_view acceptEncoding, std::string_view coding);
// Whether an If-None-Match value names this entity tag (quoted), or is "*".
bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace mervane
