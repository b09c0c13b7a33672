#include "cpu/snapshot.h"

#include "cpu/vendor.h"

namespace vornix {
namespace {

CpuidSnapshot g_snapshot{};

// Registers are stored lowest byte first, whatever the host's byte order.
std::uint8_t* StoreWord(std::uint8_t* out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) *out++ = static_cast<std::uint8_t>(w >> (8 * i));
  return out;
}

}  // namespace

CpuidSnapshot& ProcessSnapshot() { return g_snapshot; }

std::int32_t TakeSnapshot(Processor& cpu, CpuidSnapshot& s) {
  if (!cpu.CpuidAvailable()) return -1;

  const CpuidRegs leaf0 = cpu.Cpuid(0);
  StoreVendorBytes(leaf0, s.vendor);
  if (leaf0.eax == 0) return 1;

  const CpuidRegs leaf1 = cpu.Cpuid(1);
  s.signature = leaf1.eax;
  s.standardFeatures = leaf1.edx;

  // Read even when the highest standard leaf is 1: the record then holds
  // whatever the part answers for leaf 2.
  const CpuidRegs leaf2 = cpu.Cpuid(2);
  s.descriptors[0] = leaf2.eax;
  s.descriptors[1] = leaf2.ebx;
  s.descriptors[2] = leaf2.ecx;
  s.descriptors[3] = leaf2.edx;

  const std::uint32_t highestExtended = cpu.Cpuid(0x80000000).eax;
  if (highestExtended < 0x80000001) return static_cast<std::int32_t>(highestExtended);

  if (highestExtended >= 0x80000006) {
    const CpuidRegs r = cpu.Cpuid(0x80000006);
    s.l2Info[0] = r.eax;
    s.l2Info[1] = r.ebx;
    s.l2Info[2] = r.ecx;
    s.l2Info[3] = r.edx;
  }
  if (highestExtended >= 0x80000005) {
    const CpuidRegs r = cpu.Cpuid(0x80000005);
    s.l1Info[0] = r.eax;
    s.l1Info[1] = r.ebx;
    s.l1Info[2] = r.ecx;
    s.l1Info[3] = r.edx;
  }
  if (highestExtended >= 0x80000004) {
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      const CpuidRegs r = cpu.Cpuid(leaf);
      StoreWord(StoreWord(StoreWord(StoreWord(s.brand + 16 * (leaf - 0x80000002), r.eax), r.ebx), r.ecx), r.edx);
    }
  }
  s.extendedFeatures = cpu.Cpuid(0x80000001).edx;
  return 1;
}

}  // namespace vornix
