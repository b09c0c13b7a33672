#include "cpu/cpu_probe.h"
#include "platform/platform.h"

namespace vornix {

std::int32_t CpuProbe::MeasureClockMhz(Platform&) const { return 0; }

}  // namespace vornix
