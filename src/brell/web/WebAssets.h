#pragma once
// The files of the local page (index.html, its style sheet and its script modules),
// embedded into the program when it is built from the folder web/. Each is served at
// its path under that folder. Read-only data; thread-safe; throws nothing.
#include <optional>
#include <string_view>
#include <vector>

namespace brell::WebAssets {

struct Asset {
    std::string_view path; // "/index.html", "/app.js"
    std::string_view type; // the Content-Type it is served with
    std::string_view bytes;
};

// Every embedded file, by path (defined in the generated WebAssetsData.cpp).
const std::vector<Asset>& all();

// The file served at `path` ("/" is index.html), or nothing.
std::optional<Asset> find(std::string_view path);

} // namespace brell::WebAssets
