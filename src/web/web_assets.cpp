#include "web/web_assets.h"

namespace mervane {

const WebAsset* FindWebAsset(std::string_view path, bool* immutable) {
  bool versioned = false;
  if (path.starts_with("/v/")) {
    std::string_view rest = path.substr(3);
    std::string_view version(kWebAssetVersion);
    // An older version's URL (a page loaded before an upgrade) gets today's
    // file, but not for ever.
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return nullptr;
    versioned = rest.substr(0, slash) == version;
    path = rest.substr(slash);
    for (size_t i = 0; i < kWebAssetCount; ++i)
      if (kWebAssets[i].Versioned && path == kWebAssets[i].Path) {
        if (immutable) *immutable = versioned;
        return &kWebAssets[i];
      }
    return nullptr;
  }
  if (immutable) *immutable = false;
  for (size_t i = 0; i < kWebAssetCount; ++i)
    if (path == kWebAssets[i].Path) return &kWebAssets[i];
  return nullptr;
}

}  // namespace mervane
