#pragma once
// Feeds screen memory from the window in front, one reading at a time, as the desktop
// application would: every reading is handed to MemoryStore::recordScreen, so the
// policy there decides what is kept. Before each reading the consent row is read
// afresh: with memory off or paused, or screen memory off, the window is not read at
// all; a raised capture epoch forgets what the watcher remembered of the last window.
// A window whose application is excluded (the store's excluded apps, or a password
// manager or screen locker of this platform by any name its process goes by:
// ScreenPolicy::isNeverRead), and a browser's private window, is not read past its
// title, nor handed in. A page still loading is not handed in until it settles. A mail
// or chat application known by one of its other names is handed in under that name, so
// screen memory tells it is messaging.
//
// An unchanged window (same application, title, address and text digest as the last
// reading) costs that one comparison; it is handed in again only once `refreshAfter`
// has passed, so its "last seen" stays within that of the truth.
//
// Borrows the store, the reader and the stop token (which cuts a reading short: Ctrl-C
// ends a reading of a large page at once) for its lifetime; used from one thread.
// step() throws FrontWindowReader::Unavailable when the bus went away, and the store's
// errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/screen/ScreenPolicy.h"
#include "platform/FrontWindowReader.h"

namespace brell {

class ScreenWatcher {
public:
    // Seconds after which an unchanged window is handed in again.
    static constexpr double refreshAfter = 60;

    enum class Outcome {
        memoryOff, // memory is off: nothing read
        paused,    // memory is paused: nothing read
        screenOff, // screen memory is off: nothing read
        noWindow,  // no window is in front
        excluded,  // the window's application may not be read: only its title was
        loading,   // the page in front is still loading: not handed in
        unchanged, // the same window as the last reading: not handed in
        inserted,  // handed in; a new record
        extended,  // handed in; an existing record refreshed
        skipped,   // handed in; the policy kept nothing
    };

    struct Step {
        Outcome outcome = Outcome::noWindow;
        int64_t id = 0;    // the record, when inserted or extended
        std::string label; // application name and title, when a window was read
    };

    ScreenWatcher(MemoryStore& store, FrontWindowReader& reader, const CancelToken* stop = nullptr);

    Step step();

    // Whether a window of the application of `window` (its id, name and other names)
    // may never be read: a screen locker or a password manager of this platform, or one
    // of `excluded`.
    static bool neverRead(const FrontWindow& window, const ScreenPolicy::BundleSet& excluded);

    // A browser's private window, by the end of its title: Firefox's "… Private
    // Browsing", Chromium's and Chrome's "… (Incognito)", Brave's "… (Private)", Edge's
    // "… InPrivate". Such a window is never read past its title.
    static bool isPrivateBrowsing(std::string_view title);

    // How much text of a window is read: room for ScreenCapture::maxTextCharacters
    // characters of up to four bytes each; the store keeps no more than that. The walk
    // stops when `stop` is cancelled.
    static VisibleText::Limits limits(const CancelToken* stop = nullptr);

private:
    struct Last {
        std::string key; // application, title, address and text digest
        int64_t epoch = 0;
        Date handedIn = 0;
        Step step;
    };

    MemoryStore& store_;
    FrontWindowReader& reader_;
    const CancelToken* stop_;
    std::optional<Last> last_;
};

} // namespace brell
