#include "clock/clock.h"

#include <algorithm>

#include "cpu/cpu_probe.h"
#include "platform/platform.h"

namespace vornix {

std::int32_t CpuProbe::MeasureClockMhz(Platform& os) const {
  const PriorityValue savedProcess = os.GetProcessPriority();
  const PriorityValue savedThread = os.GetThreadPriority();
  os.SetProcessPriority(os.HighestProcessPriority());
  os.SetThreadPriority(os.HighestThreadPriority());

  // The cost of one serialised read; the third measurement is the one kept.
  std::uint64_t overhead = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t a = cpu_.SerializedTimestamp();
    const std::uint64_t b = cpu_.SerializedTimestamp();
    overhead = b - a;
  }
  const std::uint64_t start = cpu_.SerializedTimestamp();
  os.Sleep(kWindowMs);
  const std::uint64_t end = cpu_.SerializedTimestamp();

  os.SetThreadPriority(savedThread);
  os.SetProcessPriority(savedProcess);

  // Full 64-bit differences: 32 bits wrap for every clock from 1074 MHz up.
  // A counter that ran backwards (unsynchronised cores) comes out negative.
  const std::int64_t cycles = static_cast<std::int64_t>(end - start - overhead);
  const std::int64_t mhz = std::clamp<std::int64_t>(cycles / kCyclesPerMhzWindow, -1, kHighestClockMhz + 1);
  return std::clamp(SnapToSpeedGrade(static_cast<std::int32_t>(mhz)), 0, kHighestClockMhz);
}

}  // namespace vornix
