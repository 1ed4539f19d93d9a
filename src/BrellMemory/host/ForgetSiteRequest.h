#pragma once
// The popup's "forget what was kept from this site", read from a companion message: the
// site as its canonical origin ("https://" + host [+ ":" + port]). A plain value; `read`
// is pure and gives nothing for a missing, over-long or unusable origin (not https, no
// dotted host, a local or private address).
#include <optional>
#include <string>

#include "util/Json.h"

namespace brell {

struct ForgetSiteRequest {
    std::string origin;

    static std::optional<ForgetSiteRequest> read(const Json& message);

    bool operator==(const ForgetSiteRequest&) const = default;
};

} // namespace brell
