#pragma once
// The one form of a date shown to a person on a terminal: "11 Dec 2026, 17:58", in the
// local zone. Dates in --json answers and in files stay ISO 8601 in UTC (ISODate).
// Thread-safe; throws nothing.
#include <string>

#include "util/Date.h"

namespace brell::ShownDate {

// The pattern of every date a command shows to a person.
inline constexpr const char* pattern = "d MMM yyyy, HH:mm";

std::string format(Date date);

} // namespace brell::ShownDate
