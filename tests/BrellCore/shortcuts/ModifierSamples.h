#pragma once
// Modifier sets the shortcut tests share: each mask alone, and the usual "hyper" chord.
#include <cstdint>

#include "BrellCore/shortcuts/KeyModifiers.h"

namespace brell::test {

inline constexpr uint32_t ctl = KeyModifiers::controlMask;
inline constexpr uint32_t opt = KeyModifiers::optionMask;
inline constexpr uint32_t sft = KeyModifiers::shiftMask;
inline constexpr uint32_t cmd = KeyModifiers::commandMask;

inline const KeyModifiers hyper = KeyModifiers::control() | KeyModifiers::option() | KeyModifiers::command();

} // namespace brell::test
