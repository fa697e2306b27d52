#pragma once

// RandomSource: the system's only source of chance, a linear congruential
// generator with a 24-bit state that starts from a fixed value and is never
// reseeded, so every run draws the same sequence.

#include <cstdint>

namespace velmox::numeric {

inline constexpr std::uint32_t kRandomStart = 327'680;          // 0x050000
inline constexpr std::uint32_t kRandomMultiplier = 16'598'013;  // 0xFD43FD
inline constexpr std::uint32_t kRandomIncrement = 12'820'163;   // 0xC39EC3
inline constexpr std::uint32_t kRandomModulus = 1U << 24;

// Steps the state once and returns it divided by 2^24: a whole multiple of
// 2^-24 from 0 up to 1 - 2^-24.
float NextRandom();

}  // namespace velmox::numeric
