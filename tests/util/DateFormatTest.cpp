/*
 * Checks that DateFormat::format turns a Date (seconds since the Unix epoch, as the commented
 * constants show) into text, given a pattern, the British locale and a zone name. The table cases
 * cover pattern letters, daylight-saving shifts and seconds being cut. Separate tests check that
 * NaN and infinity give empty text, that an unknown zone throws FormatError naming it, that four
 * threads with per-thread formatter caches agree, and that out-of-range times show as the nearest
 * ISO 8601 year.
 */
#include "util/DateFormat.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brell {
namespace {

constexpr Date march1 = 1740819907.0; // 2025-03-01T09:05:07Z
constexpr Date july1 = 1751371200.0;  // 2025-07-01T12:00:00Z

// 1740787200 is midnight UTC on 1 March, since march1 is 32707 s (9h05m07s) later. So New York,
// five hours behind, shows 19:00 on 28 February, Tokyo (+9) turns 09:05 into 18:05, and 1740859200
// is 72000 s after midnight, giving 20:00.
TEST(DateFormatTest, PatternsInBritishEnglishInTheGivenZone) {
    struct Case {
        const char* name;
        Date date;
        const char* pattern;
        const char* zone;
        const char* expected;
    } cases[] = {
        {"the stamp pattern in UTC", march1, "d MMM yyyy HH:mm", "UTC", "1 Mar 2025 09:05"},
        {"London in winter is UTC", march1, "d MMM yyyy HH:mm", "Europe/London", "1 Mar 2025 09:05"},
        {"London in summer is an hour ahead", july1, "d MMM yyyy HH:mm", "Europe/London", "1 Jul 2025 13:00"},
        {"Paris in winter", march1, "d MMM yyyy HH:mm", "Europe/Paris", "1 Mar 2025 10:05"},
        {"behind UTC the day changes", 1740787200.0, "d MMM yyyy HH:mm", "America/New_York", "28 Feb 2025 19:00"},
        {"hours and minutes only", march1, "HH:mm", "Asia/Tokyo", "18:05"},
        {"24-hour clock, no day period", 1740859200.0, "HH:mm", "UTC", "20:00"},
        {"month and weekday names", march1, "EEEE d MMMM yyyy", "UTC", "Saturday 1 March 2025"},
        {"seconds are cut, not rounded", march1 + 0.999, "HH:mm:ss", "UTC", "09:05:07"},
        {"quoted literal text", march1, "'at' HH:mm", "UTC", "at 09:05"},
    };
    // SCOPED_TRACE adds the case name to any failure message raised inside this loop iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateFormat::format(c.date, c.pattern, DateFormat::britishLocale, c.zone), c.expected);
    }
}

TEST(DateFormatTest, DatesThatAreNotNumbersGiveNothing) {
    // The two-argument form uses default locale and zone; a date that is not finite must give
    // empty text rather than throw.
    EXPECT_EQ(DateFormat::format(std::numeric_limits<double>::quiet_NaN(), "HH:mm"), "");
    EXPECT_EQ(DateFormat::format(std::numeric_limits<double>::infinity(), "HH:mm"), "");
}

TEST(DateFormatTest, AnUnknownZoneIsRefused) {
    // The call must throw, so reaching FAIL() means nothing was raised; an exception of any other
    // type escapes the catch and fails the test as unhandled.
    try {
        DateFormat::format(march1, "HH:mm", DateFormat::britishLocale, "Mars/Olympus_Mons");
        FAIL() << "no error";
    } catch (const DateFormat::FormatError& e) {
        EXPECT_STREQ(e.what(), "unknown time zone \"Mars/Olympus_Mons\"");
    }
}

TEST(DateFormatTest, FormattersCachedPerThreadAgreeAcrossThreads) {
    // Several patterns and zones in turn on each thread, so each thread's cache holds
    // several formatters and every lookup must pick the right one.
    const std::pair<const char*, const char*> patternsAndZones[] = {
        {"d MMM yyyy HH:mm", "UTC"}, {"HH:mm", "Europe/Paris"}, {"d MMM yyyy HH:mm", "Asia/Tokyo"}};
    const char* expected[] = {"1 Mar 2025 09:05", "10:05", "1 Mar 2025 18:05"};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed, and comparing the whole vector
    // shows which thread went wrong.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Offsetting by t starts each thread at a different pair while each still cycles
                // through all three; thread 2 at i=0 asks for k=2, Tokyo, expecting 18:05.
                int k = (i + t) % 3;
                if (DateFormat::format(march1, patternsAndZones[k].first, DateFormat::britishLocale,
                                       patternsAndZones[k].second) != expected[k]) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The lambdas capture by reference, so every thread must be joined before failures is read or
    // the arrays go out of scope.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Shown dates keep to the years ISO 8601 writes: a time out of range shows as the
// nearest one instead of whatever ICU makes of 1e22 milliseconds.
TEST(DateFormatTest, DatesOutOfRangeShowAsTheNearestWritableOne) {
    const Date first = -62167219200.0; // 0000-01-01T00:00:00Z
    // The low cases take their expected text from this same formatter at the first writable
    // instant, so the test fixes only that those dates show the same as it, not that text itself.
    auto shown = [](Date date) {
        return DateFormat::format(date, "d MMM y G HH:mm", DateFormat::britishLocale, "UTC");
    };
    struct Case {
        const char* name;
        Date date;
        std::string expected;
    } cases[] = {
        {"1e19 seconds", 1e19, "31 Dec 9999 AD 23:59"},
        {"the year 10000", 253402300800.0, "31 Dec 9999 AD 23:59"},
        {"-1e19 seconds", -1e19, shown(first)},
        {"a second before the year 0", first - 1, shown(first)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.date), c.expected);
    }
}

} // namespace
} // namespace brell
