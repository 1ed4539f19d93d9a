#pragma once
// How every command that reports on the browsers (install, install --check, doctor,
// repair) says where each browser stands: one line per browser the user has, in the same
// words everywhere, naming a sandbox that stands between the browser and the host and a
// host program that cannot be started. Reads the file system; throws nothing.
#include <string>

#include "BrellCore/integration/HostManifest.h"

namespace brell::BrowserReport {

// What the person can do where the browser's sandbox stands between it and the host
// (a Snap Chromium that cannot start it, a Flatpak not yet allowed to, a Snap Firefox's
// portal); "" for a browser that starts the host directly.
std::string sandboxNote(const HostManifest::Installed& entry);

// The browser's state: "not installed; run: brell install", "installed, points at this
// build", "installed, but the host program … is missing; …", "found, but cannot be
// linked: …" and so on. Not yet filtered for a terminal.
std::string describe(const HostManifest::Installed& entry);

} // namespace brell::BrowserReport
