// In place of the real processor, for the host tests: a part whose five
// cache and TLB records differ from one another, field by field, so that a
// record filled into another's place shows (on this machine both level-1
// caches are 32 KB, 8-way). No time-stamp counter: the clock is "0", at once.
#include <cstdint>

#include "cpu/processor.h"

namespace vornix {
namespace {

struct Leaf {
  std::uint32_t leaf;
  CpuidRegs regs;
};

#if defined(VORNIX_FIXTURE_AMD)
// An Athlon's leaves. 0x80000005: the data TLB fully associative with 24
// entries, the code TLB 4-way with 16; L1 data 64 KB, 2-way, 1 line a tag,
// 64-byte lines; L1 code 32 KB, 4-way, 2 lines a tag, 32-byte lines.
constexpr Leaf kLeaves[] = {
    {0x00000000, {1, 0x68747541, 0x444D4163, 0x69746E65}},  // AuthenticAMD
    {0x00000001, {0x00000621, 0, 0, 0}},
    {0x80000000, {0x80000005, 0, 0, 0}},
    {0x80000005, {0, 0xFF180410, 0x40020140, 0x20040220}},
};
#else
// A Pentium III's leaves. Leaf 2: 0x08 L1 code 16 KB, 4-way, 32-byte lines;
// 0x0A L1 data 8 KB, 2-way, 32-byte lines; 0x7C L2 1 MB, 8-way, 64-byte
// lines; 0x29 L3 4 MB, 8-way, 64-byte lines; 0x01 code TLB 4-way, 32
// entries, 4 KB pages; 0x04 data TLB 4-way, 8 entries, 4 MB pages.
constexpr Leaf kLeaves[] = {
    {0x00000000, {2, 0x756E6547, 0x6C65746E, 0x49656E69}},  // GenuineIntel
    {0x00000001, {0x00000673, 0, 0, 0}},
    {0x00000002, {0x7C0A0801, 0x00040129, 0, 0}},
};
#endif

class FixtureProcessor final : public Processor {
 public:
  constexpr FixtureProcessor() = default;
  bool CpuidAvailable() override { return true; }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t) override {
    for (const Leaf& l : kLeaves) {
      if (l.leaf == leaf) return l.regs;
    }
    return {};
  }
  bool GuardedCpuidLeaf0() override { return true; }
  bool TrySse() override { return false; }
  std::uint64_t SerializedTimestamp() override { return 0; }
  int ReadCyrixDir0() override { return -1; }
};

}  // namespace

Processor& RealProcessor() {
  static constinit FixtureProcessor processor;
  return processor;
}

}  // namespace vornix
