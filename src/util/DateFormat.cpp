/*
 * Formats a time in seconds as text with an ICU date pattern, locale and optional time zone.
 * Non-finite times give an empty string. Other times are clamped by ISODate and then passed to ICU
 * in milliseconds. Formatters are cached per thread under a key of locale, zone and pattern, and
 * the cache is emptied whole once it holds 32. A pattern ICU cannot compile, or an unknown zone,
 * throws FormatError.
 */
#include "util/DateFormat.h"

#include <cmath>
#include <map>
#include <memory>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "util/ISODate.h"

namespace brell::DateFormat {
namespace {

// Callers use a few fixed patterns; the bound only guards against a caller that keeps
// inventing new ones.
constexpr std::size_t maxCachedFormatters = 32;

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// An empty timeZone leaves the formatter on ICU's default zone.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(std::string_view pattern, std::string_view locale,
                                                     std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        toUnicode(pattern), icu::Locale::createFromName(std::string(locale).c_str()), status);
    if (U_FAILURE(status)) {
        throw FormatError("failed to compile the date pattern \"" + std::string(pattern) +
                          "\": " + u_errorName(status));
    }
    if (!timeZone.empty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(timeZone)));
        // ICU answers an unrecognised id with its Unknown zone rather than null, so both cases are
        // checked.
        if (!zone || *zone == icu::TimeZone::getUnknown()) {
            throw FormatError("unknown time zone \"" + std::string(timeZone) + "\"");
        }
        // adoptTimeZone takes ownership, so the unique_ptr lets go of the zone.
        formatter->adoptTimeZone(zone.release());
    }
    return formatter;
}

icu::SimpleDateFormat& formatter(std::string_view pattern, std::string_view locale, std::string_view timeZone) {
    // thread_local: no locking is needed, and no formatter is shared between threads.
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    // NUL separators keep keys distinct. Locale "a" with zone "bc" cannot collide with "ab" and
    // "c".
    std::string key;
    key.append(locale).push_back('\0');
    key.append(timeZone).push_back('\0');
    key.append(pattern);
    auto found = cache.find(key);
    if (found != cache.end()) {
        return *found->second;
    }
    auto made = makeFormatter(pattern, locale, timeZone);
    // When full, the whole cache is cleared before inserting, so it never exceeds 32 entries. A
    // returned reference lasts until the next clear on this thread.
    if (cache.size() >= maxCachedFormatters) {
        cache.clear();
    }
    return *cache.emplace(std::move(key), std::move(made)).first->second;
}

} // namespace

// The check for non-finite values comes before any formatter is built, so a NaN never throws, even
// with a bad pattern or zone.
std::string format(Date date, std::string_view pattern, std::string_view locale, std::string_view timeZone) {
    if (!std::isfinite(date)) {
        return "";
    }
    icu::UnicodeString text;
    // The years ISO 8601 writes are the years shown: a stored time out of range (a
    // clock gone wild, a damaged row) shows as the nearest one.
    formatter(pattern, locale, timeZone).format(static_cast<UDate>(ISODate::clamp(date) * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace brell::DateFormat
