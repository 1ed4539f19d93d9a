#pragma once
// Who started the companion host, decided from its command line before anything is
// opened. A Chromium-family browser passes the calling extension's origin
// ("chrome-extension://<id>/"), possibly among arguments of its own; Firefox passes the
// path of the host manifest it read and then the calling add-on's id. The host serves
// our companions only: one of the arguments must be one of their origins or our Firefox
// add-on id, exactly. With no arguments at all only test mode (BRELL_MEMORY_DB set)
// passes. Pure; throws nothing beyond allocation.
#include <optional>
#include <string>
#include <vector>

namespace brell::CallerCheck {

// Nothing when `args` (the arguments after the program's name) name one of our
// companions, or are empty in test mode; otherwise the caller to name in the refusal:
// "(none)" for no arguments, the add-on id when the arguments are Firefox's (an
// absolute path of a ".json" manifest followed by one id), else the first argument.
std::optional<std::string> refusedCaller(const std::vector<std::string>& args, bool testMode);

} // namespace brell::CallerCheck
