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
  const char* Tag;  // digest of Data: the strong validator, one per encoding
  const unsigned char* Gzip;  // null when not made or not smaller
  size_t GzipSize;
  const unsigned char* Brotli;
  size_t BrotliSize;
  // Also served under /v/<kWebAssetVersion>/, as the pages refer to it.
  bool Versioned;
};

// Defined by the generated source.
extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;
extern const char kWebAssetVersion[];

// The asset at this path (no query part), or null. immutable tells whether
// the path carries the build's version, so the answer may be cached for ever.
const WebAsset* FindWebAsset(std::string_view path, bool* immutable = nullptr);

}  // namespace mervane
