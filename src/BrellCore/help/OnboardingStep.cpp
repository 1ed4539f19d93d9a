/*
 * Describes the six onboarding steps through one table indexed by the enum value. Raw names,
 * titles and the permission and optional flags all come from stepRows. number, next and previous
 * do arithmetic on the enum value, so they depend on its cases running 0 to 5 in step order,
 * matching the table rows.
 */
#include "BrellCore/help/OnboardingStep.h"

namespace brell::OnboardingSteps {
namespace {

// One step's fixed facts. `permission` marks steps that ask for a system permission, and
// `optional` marks those that can be left out.
struct StepRow {
    const char* raw;
    const char* title;
    bool permission;
    bool optional;
};

// In step order, so a step's row is stepRows[step].
constexpr std::array<StepRow, 6> stepRows = {{
    {"welcome", "Welcome", false, false},
    {"capture", "Read your selection", true, false},
    {"browser", "Keep the page address", true, true},
    {"screen", "Remember your screen", true, true},
    {"chrome", "Add BRELL to Chrome", false, false},
    {"finish", "Done", false, false},
}};

// Requires `step` to be one of the six cases, because it indexes stepRows directly with the enum
// value.
const StepRow& row(OnboardingStep step) {
    return stepRows[static_cast<std::size_t>(step)];
}

} // namespace

const std::array<OnboardingStep, 6>& allCases() {
    static constexpr std::array<OnboardingStep, 6> cases = {OnboardingStep::welcome, OnboardingStep::capture,
                                                            OnboardingStep::browser, OnboardingStep::screen,
                                                            OnboardingStep::chrome,  OnboardingStep::finish};
    return cases;
}

std::string rawValue(OnboardingStep step) {
    return row(step).raw;
}

// Uses an exact, case-sensitive comparison against each raw name, so "Chrome" or " chrome" gives
// nullopt.
std::optional<OnboardingStep> fromRaw(std::string_view text) {
    for (auto step : allCases()) {
        if (text == row(step).raw) {
            return step;
        }
    }
    return std::nullopt;
}

// One-based for display: welcome is 1, capture is 2, finish is 6.
int number(OnboardingStep step) {
    return static_cast<int>(step) + 1;
}

// Steps forward by adding one to the enum value. For example, screen (3) gives chrome (4). finish,
// the last case, has no next step.
std::optional<OnboardingStep> next(OnboardingStep step) {
    if (step == OnboardingStep::finish) {
        return std::nullopt;
    }
    return static_cast<OnboardingStep>(static_cast<int>(step) + 1);
}

// welcome, the first case, has no previous step.
std::optional<OnboardingStep> previous(OnboardingStep step) {
    if (step == OnboardingStep::welcome) {
        return std::nullopt;
    }
    return static_cast<OnboardingStep>(static_cast<int>(step) - 1);
}

std::string title(OnboardingStep step) {
    return row(step).title;
}

bool isPermission(OnboardingStep step) {
    return row(step).permission;
}

bool isOptional(OnboardingStep step) {
    return row(step).optional;
}

} // namespace brell::OnboardingSteps
