// The dashboard's page and what it loads (its script, style and the charting library), built into
// the program so that nothing is fetched from elsewhere at run time.
#pragma once

#include <span>
#include <string_view>

struct WebAsset {
  std::string_view path;          // where it is served: "/", "/assets/dashboard.js"
  std::string_view content_type;  // with its charset where it is text
  std::span<const unsigned char> bytes;
};

// Every file built in, in no particular order.
std::span<const WebAsset> WebAssets();

// The file served at path; nullptr for any other path.
const WebAsset* FindWebAsset(std::string_view path);
