#include "web/web_assets.h"

namespace mervane {

const WebAsset* FindWebAsset(std::string_view path) {
  for (size_t i = 0; i < kWebAssetCount; ++i)
    if (path == kWebAssets[i].Path) return &kWebAssets[i];
  return nullptr;
}

}  // namespace mervane
