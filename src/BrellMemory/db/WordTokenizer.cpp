#include "BrellMemory/db/WordTokenizer.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "BrellMemory/db/FTS5API.h"
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

namespace brell::WordTokenizer {
namespace {

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// What registering leaves with the connection: the API that finds unicode61.
struct Module {
    fts5_api* api = nullptr;
};

// One tokenizer of one index: unicode61 for spaced text, ICU's word breaker for the rest.
struct Tokenizer {
    fts5_tokenizer inner{};
    Fts5Tokenizer* innerTokenizer = nullptr;
    std::unique_ptr<icu::BreakIterator> words; // null when ICU could not make one
};

// How a character takes part in a run without spaces.
enum class Kind {
    other,   // spaced scripts, digits, spaces and punctuation: unicode61 reads it
    joining, // a letter or mark of no script of its own (the Japanese long-vowel mark ー)
    word,    // a letter of a script written without spaces between words
};

Kind kindOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status)) {
        return Kind::other;
    }
    switch (script) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
        return Kind::word;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
        return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 ? Kind::joining : Kind::other;
    default:
        return Kind::other;
    }
}

// A byte range [from, to) of the text.
struct Span {
    int from;
    int to;
};

// The runs of scripts without spaces: maximal runs of word and joining characters that
// hold at least one word character. Characters below U+0800 (every Latin, Greek,
// Cyrillic, Hebrew and Arabic letter) are two bytes at most and belong to no such run,
// so most text is passed over byte by byte.
std::vector<Span> unspacedRuns(const char* text, int size) {
    std::vector<Span> runs;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int i = 0;
    int runStart = -1;
    bool runHasWord = false;
    auto close = [&](int at) {
        if (runStart >= 0 && runHasWord) {
            runs.push_back({runStart, at});
        }
        runStart = -1;
        runHasWord = false;
    };
    while (i < size) {
        if (bytes[i] < 0xE0) {
            close(i);
            ++i;
            continue;
        }
        int start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        Kind kind = c < 0 ? Kind::other : kindOf(c);
        if (kind == Kind::other) {
            close(start);
            continue;
        }
        if (runStart < 0) {
            runStart = start;
        }
        runHasWord = runHasWord || kind == Kind::word;
    }
    close(size);
    return runs;
}

// unicode61's tokens of a piece of the text, their offsets counted from the whole text.
struct Shifted {
    void* context;
    TokenCallback token;
    int shift;
};

int forwardShifted(void* context, int flags, const char* token, int size, int start, int end) {
    auto* shifted = static_cast<Shifted*>(context);
    return shifted->token(shifted->context, flags, token, size, start + shifted->shift, end + shifted->shift);
}

int tokenizeSpaced(Tokenizer& tokenizer, void* context, int flags, const char* text, int from, int to,
                   TokenCallback token) {
    if (to <= from) {
        return SQLITE_OK;
    }
    Shifted shifted{context, token, from};
    return tokenizer.inner.xTokenize(tokenizer.innerTokenizer, &shifted, flags, text + from, to - from, forwardShifted);
}

// The words ICU's word breaker finds in a run, each with its byte offsets.
int tokenizeUnspaced(Tokenizer& tokenizer, void* context, const char* text, Span run, TokenCallback token) {
    std::string_view piece(text + run.from, static_cast<std::size_t>(run.to - run.from));
    if (!tokenizer.words) {
        return token(context, 0, piece.data(), static_cast<int>(piece.size()), run.from, run.to);
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())));
    icu::BreakIterator& words = *tokenizer.words;
    words.setText(unicode);
    int at = run.from; // the byte offset of the segment's start
    int rc = SQLITE_OK;
    std::string word;
    int32_t start = words.first();
    for (int32_t end = words.next(); end != icu::BreakIterator::DONE && rc == SQLITE_OK;
         start = end, end = words.next()) {
        word.clear();
        unicode.tempSubStringBetween(start, end).toUTF8String(word);
        int next = at + static_cast<int>(word.size());
        if (words.getRuleStatus() != UBRK_WORD_NONE) {
            rc = token(context, 0, word.data(), static_cast<int>(word.size()), at, next);
        }
        at = next;
    }
    words.setText(icu::UnicodeString());
    return rc;
}

int create(void* userData, const char** arguments, int count, Fts5Tokenizer** out) {
    auto* module = static_cast<Module*>(userData);
    auto tokenizer = std::make_unique<Tokenizer>();
    void* innerData = nullptr;
    int rc = module->api->xFindTokenizer(module->api, "unicode61", &innerData, &tokenizer->inner);
    if (rc != SQLITE_OK) {
        return rc;
    }
    rc = tokenizer->inner.xCreate(innerData, arguments, count, &tokenizer->innerTokenizer);
    if (rc != SQLITE_OK) {
        return rc;
    }
    UErrorCode status = U_ZERO_ERROR;
    tokenizer->words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        tokenizer->words.reset();
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer* handle) {
    auto* tokenizer = reinterpret_cast<Tokenizer*>(handle);
    if (tokenizer->innerTokenizer != nullptr) {
        tokenizer->inner.xDelete(tokenizer->innerTokenizer);
    }
    delete tokenizer;
}

int tokenize(Fts5Tokenizer* handle, void* context, int flags, const char* text, int size, TokenCallback token) {
    auto& tokenizer = *reinterpret_cast<Tokenizer*>(handle);
    try {
        std::vector<Span> runs = unspacedRuns(text, size);
        if (runs.empty()) {
            return tokenizer.inner.xTokenize(tokenizer.innerTokenizer, context, flags, text, size, token);
        }
        int at = 0;
        for (const Span& run : runs) {
            int rc = tokenizeSpaced(tokenizer, context, flags, text, at, run.from, token);
            if (rc == SQLITE_OK) {
                rc = tokenizeUnspaced(tokenizer, context, text, run, token);
            }
            if (rc != SQLITE_OK) {
                return rc;
            }
            at = run.to;
        }
        return tokenizeSpaced(tokenizer, context, flags, text, at, size, token);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

void freeModule(void* module) {
    delete static_cast<Module*>(module);
}

} // namespace

bool install(sqlite3* db) {
    fts5_api* api = FTS5API::of(db);
    if (api == nullptr) {
        return false;
    }
    fts5_tokenizer probe{};
    void* probeData = nullptr;
    if (api->xFindTokenizer(api, "unicode61", &probeData, &probe) != SQLITE_OK) {
        return false;
    }
    auto* module = new Module{api};
    fts5_tokenizer methods{create, destroy, tokenize};
    if (api->xCreateTokenizer(api, name, module, &methods, freeModule) != SQLITE_OK) {
        delete module; // a registration that failed keeps nothing to free later
        return false;
    }
    return true;
}

} // namespace brell::WordTokenizer
