/*
 * Formats a date for people with DateFormat and the shared pattern.
 */
#include "brell/output/ShownDate.h"

#include "util/DateFormat.h"

namespace brell::ShownDate {

std::string format(Date date) {
    return DateFormat::format(date, pattern);
}

} // namespace brell::ShownDate
