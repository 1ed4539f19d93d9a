/*
 * Finds an embedded file by exact path with a linear search, treating "/" as "/index.html".
 */
#include "brell/web/WebAssets.h"

namespace brell::WebAssets {

std::optional<Asset> find(std::string_view path) {
    if (path == "/") {
        path = "/index.html";
    }
    for (const Asset& asset : all()) {
        if (asset.path == path) {
            return asset;
        }
    }
    return std::nullopt;
}

} // namespace brell::WebAssets
