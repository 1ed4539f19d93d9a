#pragma once
// One reading of the window in front, as the desktop's accessibility bus describes it:
// which application shows it, its title, the page address when the application exposes
// one, and the text of its objects that are showing, in reading order. A plain value;
// thread-safe as any value; throws nothing but std::bad_alloc.
#include <optional>
#include <string>

namespace brell {

struct FrontWindow {
    std::string appID;                  // the desktop file id, else the process name
    std::string appName;                // the application's name as it reports it
    std::string title;                  // the window title; may be empty
    std::optional<std::string> address; // the page address, when the application exposes one
    std::string text;                   // visible text, joined; empty when it was not read

    bool operator==(const FrontWindow&) const = default;
};

} // namespace brell
