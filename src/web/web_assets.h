// The pages, scripts and styles of the browsers' listener, compiled into the
// executable from src/web/pages (and Chart.js) by the build.
#pragma once
#include <cstddef>
#include <string_view>

namespace mervane {

struct WebAsset {
  const char* Path;         // "/" for index.html, "/console" for console.html, "/app.js"
  const char* ContentType;  // with its charset for text
  const unsigned char* Data;
  size_t Size;
};

// Defined by the generated source.
extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

// The asset at this path (no query part), or null.
const WebAsset* FindWebAsset(std::string_view path);

}  // namespace mervane
