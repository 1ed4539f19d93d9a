#pragma once
// What every brell command shares: the output streams, the locations of the memory and
// the board, and the memory store, opened on first use and kept for the command's life.
// One per run of the application; not thread-safe.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrellMemory/db/SearchIndex.h"
#include "platform/CancelToken.h"
#include "util/Error.h"

namespace brell {

class MemoryStore;

// A failure the user can act on: one sentence, shown on standard error, exit status 1.
class CommandError : public Error {
public:
    explicit CommandError(const std::string& sentence) : Error(sentence) {}
};

class AppContext {
public:
    // `out` and `err` are what commands print to; the application hands in streams that
    // pass through the printable-text filter (PrintableBuffer). `progress` is the raw
    // standard error, for the waiting and progress lines shown on a terminal only
    // (they rewrite their line with a carriage return, which the filter would remove);
    // never print remembered text to it.
    AppContext(std::ostream& out, std::ostream& err, std::ostream& progress);
    ~AppContext();

    std::ostream& out;
    std::ostream& err;
    std::ostream& progress;
    // Whether standard error is a terminal, so progress may be shown.
    bool progressIsTerminal() const;

    // Where matches may be written in colour: the raw standard output (or the text kept
    // for the pager) when it is a terminal that allows colour, else nullptr. Only
    // writeMatches() writes there.
    std::ostream* colorOut = nullptr;
    // Writes `text` to `out`, its words that `terms` match in colour when colorOut is set;
    // every piece still passes the printable-text filter's rules (Highlight::styled).
    void writeMatches(std::string_view text, const std::vector<std::string>& terms);

    // The memory database (BRELL_MEMORY_DB or the default path), opened and migrated.
    // With `purgeWhenDue`, opening it also runs the retention purge when the last one
    // is more than a day old, saying on `err` what it removed (a failing purge is left
    // for the next run).
    MemoryStore& memory();
    // Off unless the application turns it on for a command that writes the memory
    // (CommandTable::purgesWhenDue); a process serving assistants never writes the memory, and the
    // explicit forgetting commands turn it off for themselves.
    bool purgeWhenDue = false;
    std::string memoryPath() const;
    // Has memory() answer `store`, an open memory at memoryPath() the caller keeps open
    // for the life of this context, instead of opening one of its own (a server that
    // answers many commands keeps its connections).
    void lendMemory(MemoryStore& store) { lent_ = &store; }
    // Closes the memory memory() opened, if any (not a lent one).
    void closeMemory();
    // The board file (BRELL_BOARD or the default location).
    std::string boardPath() const;

    // Set by a program that runs commands inside itself (brell web): long calls are
    // stopped with this token instead of by Ctrl-C (CancelScope), and the step a long
    // command is at is told to `onStep` in a few words of the command's own (never
    // remembered text), as a terminal would show it.
    std::optional<CancelToken> cancel;
    std::function<void(const std::string&)> onStep;
    // Tells `onStep`, when set, the step a long command has reached.
    void step(const std::string& words) const {
        if (onStep) {
            onStep(words);
        }
    }

    // The command's standard input, where "-" may name it: set by the command line only.
    // A command run inside another program (brell web) has none, and there a "-" given
    // as a value is that text itself.
    std::istream* input = nullptr;

private:
    // The line that follows indexing the memory's text on a terminal, or nothing.
    SearchIndex::Progress indexing();

    std::unique_ptr<MemoryStore> memory_;
    MemoryStore* lent_ = nullptr;
};

} // namespace brell
