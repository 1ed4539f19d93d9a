#pragma once
// One reading of the window in front, as the desktop's accessibility bus describes it:
// which application shows it (by every name it goes by), its title, the page address
// when the application exposes one, and the text of its objects that are showing, in
// reading order. A plain value; thread-safe as any value; throws nothing but
// std::bad_alloc.
#include <optional>
#include <string>
#include <vector>

namespace brell {

struct FrontWindow {
    std::string appID;   // the process's own desktop file id, else its executable's name
    std::string appName; // the application's name as it reports it
    // Every other name the application's process goes by, none of them cut short: the
    // executable's file name, the program and script its command line names, and the
    // desktop file id it was launched from when that launch was its own.
    std::vector<std::string> names;
    std::string title;                  // the window title; may be empty
    std::optional<std::string> address; // the page address, when the application exposes one
    std::string text;                   // visible text, joined; empty when it was not read
    bool busy = false;                  // the page or window was still loading when read

    bool operator==(const FrontWindow&) const = default;
};

} // namespace brell
