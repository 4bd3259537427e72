/*
 * Finds a built-in asset by exact path, scanning them in turn.
 */
#include "web/web_assets.h"

const WebAsset* FindWebAsset(std::string_view path) {
  for (const WebAsset& asset : WebAssets()) {
    if (asset.path == path)
      return &asset;
  }
  return nullptr;
}
