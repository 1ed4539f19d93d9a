#pragma once
// Reads the window in front through the desktop's accessibility bus (AT-SPI, which
// GNOME, KDE, GTK, Qt, Firefox and Chromium speak on X11 and on Wayland): the
// application that shows it, its title, the page address when the application exposes
// one, and its visible text (VisibleText). The one implementation that talks to the
// bus lives in platform/desktop/ and is built on Linux only; elsewhere forThisSystem()
// reports that no reader is available. Tests and the watcher's own logic use this
// interface only.
//
// A reader is used from one thread. forThisSystem() and read() throw Unavailable when
// the bus cannot be reached, with a sentence that says how to turn it on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FrontWindow.h"
#include "platform/VisibleText.h"
#include "util/Error.h"

namespace brell {

class FrontWindowReader {
public:
    class Unavailable : public Error {
    public:
        explicit Unavailable(const std::string& what) : Error(what) {}
    };

    // Whether the text of a window may be read, by the names of its application and its
    // title (the window as read so far: no text, no address).
    using MayRead = std::function<bool(const FrontWindow& window)>;

    virtual ~FrontWindowReader() = default;

    // The window in front, or nothing when no window is active. The text (and the page
    // address) of a window that `mayRead` refuses is not read at all: the
    // reading comes back with both empty.
    virtual std::optional<FrontWindow> read(const MayRead& mayRead, const VisibleText::Limits& limits) = 0;

    // The reader of this computer's accessibility bus.
    static std::unique_ptr<FrontWindowReader> forThisSystem();

    // Whether the accessibility bus can be reached now, without starting anything;
    // nothing on a system without one. Never throws.
    static std::optional<bool> busReachable();
};

} // namespace brell
