#pragma once

#include <cstdint>

namespace vornix {

class Platform;
class Processor;

// Moves a clock one MHz off a common grade (x00, x33, x50, x66, x80) onto it.
constexpr std::int32_t SnapToSpeedGrade(std::int32_t mhz) {
  switch (mhz % 100) {  // truncating: 0 or negative for mhz <= 0
    case 99: case 32: case 49: case 65: case 79: return mhz + 1;
    case 1: case 34: case 51: case 67: case 81: return mhz - 1;
    default: return mhz;
  }
}

// The sleep the cycles are counted across. Cycles per microsecond of the
// window is MHz; 2,000,000 microseconds where the system has no counter.
inline constexpr unsigned kWindowMs = 2000;
// What the caller's six-byte clock buffer holds.
inline constexpr std::int32_t kHighestClockMhz = 99999;

// Whole MHz (truncated) as the caller's clock text holds them: snapped, and
// kept within 0 to kHighestClockMhz.
std::int32_t LegacyClockFigure(std::int64_t mhz);

// The processor's clock in whole MHz, as the caller's clock text holds it:
// its time-stamp counter across a kWindowMs sleep at the highest priority
// the platform grants (given back after). Only where the part has the
// counter: RDTSC faults elsewhere.
std::int32_t MeasureClockMhz(Processor& cpu, Platform& platform);

// 64-bit division done by hand (the i386 has none), truncating toward zero.
std::uint64_t DivideUnsigned(std::uint64_t dividend, std::uint64_t divisor);
std::int64_t DivideTruncating(std::int64_t dividend, std::int64_t divisor);
// The window's length from the system counter's ticks, or the nominal one.
std::int64_t WindowMicroseconds(std::uint64_t ticks, std::uint64_t frequency);

}  // namespace vornix
