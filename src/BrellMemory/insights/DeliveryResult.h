#pragma once
// What MemoryStore::deliver hands out: one insight to show, or why there is none
// ("off", "snoozed", "no_context", "cooldown", "no_evidence", "stale"). A plain value.
#include <optional>
#include <string>
#include <utility>

#include "BrellMemory/insights/Insight.h"

namespace brell {

struct DeliveryResult {
    enum class Kind { card, none };
    Kind kind = Kind::none;
    std::optional<Insight> insight; // card
    std::string reason;             // none

    static DeliveryResult card(Insight insight) { return {Kind::card, std::move(insight), {}}; }
    static DeliveryResult none(std::string reason) { return {Kind::none, std::nullopt, std::move(reason)}; }

    bool operator==(const DeliveryResult&) const = default;
};

} // namespace brell
