#include "api/identify.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/cpu_probe.h"
#include "platform/platform.h"

namespace vornix {

void IdentifyProcessor(Processor& cpu, CpuidSnapshot& snapshot, Platform* clock,
                       const ProcessorOutputs& out) {
  CpuProbe probe(cpu, snapshot);
  probe.Probe();  // without CPUID every step below reads the zero record

  std::strcpy(out.modelName, probe.ModelName().c_str());
  std::strcpy(out.vendorName, probe.VendorName().c_str());
  std::strcpy(out.vendorId, probe.GetVendorId().c_str());

  // The cache path follows the short name just written, not the vendor ID.
  if (std::strcmp(out.vendorName, "Intel") == 0) {
    probe.DescribeCaches(*out.l1DataCache, *out.l1CodeCache, *out.l2Cache, *out.tlb, *out.l3Cache);
  } else {
    probe.DescribeCachesExtended(*out.l1DataCache, *out.l1CodeCache, *out.tlb);
  }

  out.signature->family = static_cast<std::int32_t>(probe.GetFamily());
  out.signature->model = static_cast<std::int32_t>(probe.GetModel());
  out.signature->stepping = static_cast<std::int32_t>(probe.GetStepping());

  if (clock != nullptr) {
    std::sprintf(out.clockMhz, "%d", static_cast<int>(probe.MeasureClockMhz(*clock)));
  }
}

}  // namespace vornix
