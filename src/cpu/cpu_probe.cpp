#include "cpu/cpu_probe.h"

#include <cstring>

namespace vornix {

CpuProbe::CpuProbe(Processor& cpu, CpuidSnapshot& snapshot) : cpu_(cpu), snapshot_(snapshot) {}

CpuProbe::~CpuProbe() = default;

bool CpuProbe::Probe() {
  // A second call answers from the first and does not retake the snapshot.
  if (probed_ == 0) probed_ = TakeSnapshot(cpu_, snapshot_) == -1 ? -1 : 1;
  return probed_ > 0;
}

std::string CpuProbe::GetVendorId() const {
  // The terminator field right behind the 12 bytes ends a full-length text.
  const char* bytes = reinterpret_cast<const char*>(snapshot_.vendor);
  return std::string(bytes, strnlen(bytes, sizeof snapshot_.vendor));
}

}  // namespace vornix
