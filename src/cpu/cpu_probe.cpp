#include "cpu/cpu_probe.h"

#include <cstddef>

namespace vornix {

CpuProbe::CpuProbe(Processor& cpu, CpuidSnapshot& snapshot) : cpu_(cpu), snapshot_(snapshot) {}

CpuProbe::~CpuProbe() = default;

bool CpuProbe::Probe() {
  // A second call answers from the first and does not retake the snapshot.
  if (probed_ == 0) probed_ = TakeSnapshot(cpu_, snapshot_) == -1 ? -1 : 1;
  return probed_ > 0;
}

static_assert(offsetof(CpuidSnapshot, vendorTerminator) == offsetof(CpuidSnapshot, vendor) + 12,
              "the terminator must stand right behind the vendor bytes");

}  // namespace vornix
