#include "api/identify.h"

#include "base/text.h"
#include "clock/clock.h"
#include "cpu/cpu_probe.h"
#include "ident/ident.h"
#include "platform/platform.h"

namespace vornix {

void IdentifyProcessor(Processor& cpu, CpuidSnapshot& snapshot, Platform* clock,
                       const ProcessorOutputs& out) {
  CpuProbe probe(cpu, snapshot);
  // Without CPUID every naming step below reads the zero record.
  const bool cpuid = probe.Probe();

  CopyText(out.modelName, ModelName(probe));
  CopyText(out.vendorName, VendorName(probe));
  CopyText(out.vendorId, probe.GetVendorId());

  // The cache path follows the short name just written, not the vendor ID.
  if (TextEqual(out.vendorName, "Intel")) {
    DescribeCaches(probe, *out.l1DataCache, *out.l1CodeCache, *out.l2Cache, *out.tlb, *out.l3Cache);
  } else {
    DescribeCachesExtended(probe, *out.l1DataCache, *out.l1CodeCache, *out.tlb);
  }

  out.signature->family = static_cast<std::int32_t>(probe.GetFamily());
  out.signature->model = static_cast<std::int32_t>(probe.GetModel());
  out.signature->stepping = static_cast<std::int32_t>(probe.GetStepping());

  if (clock != nullptr) {
    // The measurement executes CPUID and RDTSC: on a part without either
    // (a 386, a 486DX4) it would fault, so the clock is "0", not measured,
    // and neither the wait nor the priority changes happen.
    const bool counter = cpuid && (snapshot.standardFeatures & kTimestampCounterBit) != 0;
    FormatDecimal(counter ? MeasureClockMhz(cpu, *clock) : 0, out.clockMhz);
  }
}

}  // namespace vornix
