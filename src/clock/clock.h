#pragma once

#include <cstdint>

namespace vornix {

// Moves a clock one MHz off a common grade (x00, x33, x50, x66, x80) onto it.
constexpr std::int32_t SnapToSpeedGrade(std::int32_t mhz) {
  switch (mhz % 100) {  // truncating: 0 or negative for mhz <= 0
    case 99: case 32: case 49: case 65: case 79: return mhz + 1;
    case 1: case 34: case 51: case 67: case 81: return mhz - 1;
    default: return mhz;
  }
}

// The window is 2000 ms, so cycles / 2,000,000 is MHz.
inline constexpr std::int64_t kCyclesPerMhzWindow = 2'000'000;
inline constexpr unsigned kWindowMs = 2000;
// What the caller's six-byte clock buffer holds.
inline constexpr std::int32_t kHighestClockMhz = 99999;

}  // namespace vornix
