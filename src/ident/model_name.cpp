#include "cpu/cpu_probe.h"

namespace vornix {

std::string CpuProbe::ModelName() const { return "Unknown"; }

}  // namespace vornix
