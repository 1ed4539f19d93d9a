/*
 * Holds one run's output streams and opens the memory store lazily, keeping it until closeMemory
 * or the end of the context. memory() prefers a store lent by lendMemory; otherwise it opens its
 * own with the indexing() progress callback, turns any opening failure into a CommandError
 * sentence, and on that first open runs the daily purge when purgeWhenDue was set beforehand.
 */
#include "brell/app/AppContext.h"

#include <ostream>
#include <unistd.h>

#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/PurgeResult.h"
#include "brell/commands/Commands.h"
#include "brell/output/Highlight.h"
#include "platform/FileSystem.h"

namespace brell {

AppContext::AppContext(std::ostream& out, std::ostream& err, std::ostream& progress)
    : out(out), err(err), progress(progress) {}

bool AppContext::progressIsTerminal() const {
    // Tests the standard error descriptor itself rather than the progress stream; isatty gives 1
    // only for a terminal, so a pipe or file turns progress off.
    return isatty(STDERR_FILENO) == 1;
}

AppContext::~AppContext() = default;

void AppContext::writeMatches(std::string_view text, const std::vector<std::string>& terms) {
    if (!colorOut) {
        out << text;
        return;
    }
    // out and colorOut have separate buffers, so out is flushed first; otherwise plain text
    // printed earlier could appear after the coloured text.
    out.flush();
    *colorOut << Highlight::styled(text, Highlight::spans(text, terms));
    colorOut->flush();
}

MemoryStore& AppContext::memory() {
    if (lent_ != nullptr) {
        return *lent_;
    }
    if (!memory_) {
        try {
            memory_ = std::make_unique<MemoryStore>(memoryPath(), MemoryConfig::defaults(), nullptr, indexing());
        } catch (const MemoryKey::Unavailable& e) {
            throw CommandError(e.what());
        } catch (const std::exception& e) {
            try {
                MemoryKey::blameMissingKeyFile(memoryPath());
            } catch (const MemoryKey::Damaged& missing) {
                throw CommandError(missing.what());
            }
            throw CommandError("could not open the memory at " + memoryPath() + " (" + e.what() +
                               "); check that the folder is writable or set BRELL_MEMORY_DB.");
        }
        // Runs only on the call that opened the store; later calls return the kept one without
        // purging.
        if (purgeWhenDue) {
            try {
                auto last = memory_->lastPurge();
                Date now = memory_->now();
                // A last purge in the future means the clock was set back: purge too.
                if (!last || now - *last > 86400 || *last > now) {
                    auto removed = memory_->purgeExpired();
                    if (removed.removedAnything()) {
                        // Forgetting is never silent: the user learns what went, and why.
                        err << "brell: memory keeps what it saw " << retentionText(memory_->state())
                            << "; the daily purge: " << purgeSentence(removed, memory_->state()) << "\n";
                    }
                }
            } catch (const std::exception&) {
                // A busy or unreadable memory is purged on a later run.
            }
        }
    }
    return *memory_;
}

void AppContext::closeMemory() {
    memory_.reset();
}

SearchIndex::Progress AppContext::indexing() {
    if (!progressIsTerminal()) {
        return nullptr;
    }
    // Shown only when an earlier upgrade left the index to be filled: a percentage on one
    // line, cleared when the last row is in.
    return [this, shown = -1](std::size_t done, std::size_t total) mutable {
        // A total of zero counts as done, avoiding division by zero; 3 of 8 rows gives 300 / 8 =
        // 37 percent.
        int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        // shown starts at -1, so the first call always prints; after that the line is rewritten
        // only when the whole percent changes.
        if (percent != shown) {
            shown = percent;
            progress << "\r\x1b[KIndexing the memory's text for search: " << percent << "%" << std::flush;
        }
        if (done >= total) {
            progress << "\r\x1b[K" << std::flush;
        }
    };
}

std::string AppContext::memoryPath() const {
    return MemoryStore::defaultPath();
}

std::string AppContext::boardPath() const {
    return CardStore::defaultURL();
}

} // namespace brell
