#pragma once
// The JSON-RPC lines an assistant writes to the connector, one per request.
#include <string>

#include "util/Json.h"

namespace brell::test {

inline std::string rpc(const OrderedJson& id, const std::string& method,
                       const OrderedJson& params = OrderedJson::object()) {
    return OrderedJson{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}

inline std::string toolCall(int id, const std::string& name, const OrderedJson& arguments = OrderedJson::object()) {
    return rpc(id, "tools/call", {{"name", name}, {"arguments", arguments}});
}

} // namespace brell::test
