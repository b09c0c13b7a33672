#include "clock/clock.h"

#include "cpu/processor.h"
#include "platform/platform.h"

namespace vornix {

std::uint64_t DivideUnsigned(std::uint64_t dividend, std::uint64_t divisor) {
  if (divisor == 0) return 0;
  // Shift and subtract: the i386 has no 64-bit divide, and the DLL brings no
  // compiler support library to do it.
  std::uint64_t quotient = 0, remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((dividend >> bit) & 1u);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  return quotient;
}

std::int64_t DivideTruncating(std::int64_t dividend, std::int64_t divisor) {
  const bool negative = (dividend < 0) != (divisor < 0);
  const auto magnitude = [](std::int64_t v) { return v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); };
  const std::uint64_t q = DivideUnsigned(magnitude(dividend), magnitude(divisor));
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

std::int64_t WindowMicroseconds(std::uint64_t ticks, std::uint64_t frequency) {
  // Without a counter, or with one that did not move, the nominal window.
  if (frequency == 0 || ticks == 0) return kWindowMs * std::int64_t{1000};
  return static_cast<std::int64_t>(DivideUnsigned(ticks * 1'000'000u, frequency));
}

std::int32_t LegacyClockFigure(std::int64_t mhz) {
  if (mhz < -1) mhz = -1;
  if (mhz > kHighestClockMhz + 1) mhz = kHighestClockMhz + 1;
  const std::int32_t snapped = SnapToSpeedGrade(static_cast<std::int32_t>(mhz));
  return snapped < 0 ? 0 : snapped > kHighestClockMhz ? kHighestClockMhz : snapped;
}

std::int32_t MeasureClockMhz(Processor& cpu, Platform& os) {
  const PriorityValue savedProcess = os.GetProcessPriority();
  const PriorityValue savedThread = os.GetThreadPriority();
  os.SetProcessPriority(os.HighestProcessPriority());
  os.SetThreadPriority(os.HighestThreadPriority());

  // The cost of one serialised read; the third measurement is the one kept.
  std::uint64_t overhead = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t a = cpu.SerializedTimestamp();
    const std::uint64_t b = cpu.SerializedTimestamp();
    overhead = b - a;
  }
  // The system's counter is read right after each time-stamp read, so the
  // two windows differ by the same small delay at both ends.
  const std::uint64_t start = cpu.SerializedTimestamp();
  const std::uint64_t counterStart = os.CounterNow();
  os.Sleep(kWindowMs);
  const std::uint64_t end = cpu.SerializedTimestamp();
  const std::uint64_t counterEnd = os.CounterNow();

  os.SetThreadPriority(savedThread);
  os.SetProcessPriority(savedProcess);

  // Full 64-bit differences: 32 bits wrap for every clock from 1074 MHz up.
  // A counter that ran backwards (unsynchronised cores) comes out negative.
  // The divisor is the window the sleep really took: sleeps return late.
  const std::int64_t cycles = static_cast<std::int64_t>(end - start - overhead);
  const std::int64_t window = WindowMicroseconds(counterEnd - counterStart, os.CounterFrequency());
  return LegacyClockFigure(DivideTruncating(cycles, window));
}

}  // namespace vornix
