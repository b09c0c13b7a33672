// What each CPUID leaf is, one row per leaf that is more than four words:
// how its subleaves end, whether ECX selects them, which fields differ from
// one logical processor to the next; then which leaves a range lets one
// read (which makers have a range of their own is their traits row's, in
// vendor.h), and named readings of the fields several places read. From Intel's SDM (vol. 2A, CPUID) and AMD's
// APM (vol. 3, appendix E). A new leaf is a new row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/processor.h"
#include "cpu/vendor.h"

namespace vornix {

// How a leaf's subleaves end, as the recording walks them.
enum class SubleafEnd : std::uint8_t {
  None,             // ECX selects nothing: one answer
  NotWalked,        // ECX selects, but the decoding reads subleaf 0 alone
  CacheTypeZero,    // 4, 0x8000001D: up to the first of cache type 0 (at most 64)
  LevelTypeZero,    // 0xB, 0x1F, 0x80000026: up to the first of level type 0 (at most 16)
  CountInEax,       // 7, 0x14, 0x18: subleaf 0's EAX is the highest (at most 31)
  StateComponents,  // 0xD: 1, then one per state component XCR0 or IA32_XSS can enable
  MonitoringFlag,   // 0xF: subleaf 1 where subleaf 0's EDX bit 1 says it is there
  ResourceBits,     // 0x10: one per resource subleaf 0's EBX names (1 to 3)
};

struct LeafRow {
  std::uint32_t leaf;
  SubleafEnd end;
  // The bits kept of EAX, EBX, ECX, EDX when answers of two processors are
  // compared: the others differ from one processor to the next.
  std::uint32_t same[4];

  constexpr bool EcxSelects() const { return end != SubleafEnd::None; }
  constexpr bool Walked() const { return end != SubleafEnd::None && end != SubleafEnd::NotWalked; }
};

inline constexpr std::uint32_t kAll = 0xFFFFFFFF;

// In leaf order.
inline constexpr LeafRow kLeafCatalogue[] = {
    // leaf       subleaves ending               kept of EAX, EBX, ECX, EDX
    {0x00000001, SubleafEnd::None,            {kAll, 0x00FFFFFF, kAll, kAll}},  // EBX: initial APIC ID
    {0x00000003, SubleafEnd::None,            {0, 0, 0, 0}},                    // the Pentium III's serial number
    {0x00000004, SubleafEnd::CacheTypeZero,   {~(0xFFFu << 14), kAll, kAll, kAll}},  // IDs sharing, as seen here
    {0x00000006, SubleafEnd::None,            {kAll, kAll, kAll, 0x0000FFFF}},  // the hardware feedback table's row
    {0x00000007, SubleafEnd::CountInEax,      {kAll, kAll, kAll, kAll}},
    {0x0000000B, SubleafEnd::LevelTypeZero,   {kAll, 0xFFFF0000, kAll, 0}},     // x2APIC ID, processors at the level
    {0x0000000D, SubleafEnd::StateComponents, {kAll, kAll, kAll, kAll}},
    {0x0000000F, SubleafEnd::MonitoringFlag,  {kAll, kAll, kAll, kAll}},
    {0x00000010, SubleafEnd::ResourceBits,    {kAll, kAll, kAll, kAll}},
    {0x00000012, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x00000014, SubleafEnd::CountInEax,      {kAll, kAll, kAll, kAll}},
    {0x00000017, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x00000018, SubleafEnd::CountInEax,      {kAll, kAll, kAll, kAll}},
    {0x0000001B, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x0000001D, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x0000001E, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x0000001F, SubleafEnd::LevelTypeZero,   {kAll, 0xFFFF0000, kAll, 0}},
    {0x00000020, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x00000023, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x00000024, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x8000001D, SubleafEnd::CacheTypeZero,   {~(0xFFFu << 14), kAll, kAll, kAll}},
    {0x8000001E, SubleafEnd::None,            {0, 0, 0, 0}},                    // extended APIC, core and node IDs
    {0x80000020, SubleafEnd::NotWalked,       {kAll, kAll, kAll, kAll}},
    {0x80000026, SubleafEnd::LevelTypeZero,   {kAll, 0xFFFF0000, kAll, 0}},
    {0xC0000004, SubleafEnd::None,            {0, 0, 0, 0}},                    // Centaur's temperature, voltage, multiplier
};

// The row of a leaf; nullptr for a leaf of four plain words.
constexpr const LeafRow* LeafRowOf(std::uint32_t leaf) {
  for (const LeafRow& row : kLeafCatalogue) {
    if (row.leaf == leaf) return &row;
  }
  return nullptr;
}

// Leaves that tell one kind of processor from another in every bit they
// answer, so that none of it is kept alike: Intel's 0x1A, the core's type
// and native model (the SDM, vol. 2A, CPUID leaf 1AH).
inline constexpr std::uint32_t kKindLeaves[] = {0x0000001A};

// Whether some of a leaf's answer is each logical processor's own: a row
// above that keeps fewer than all its bits, or a leaf that tells the kind.
constexpr bool AnswersPerProcessor(std::uint32_t leaf) {
  if (const LeafRow* row = LeafRowOf(leaf)) {
    for (const std::uint32_t kept : row->same) {
      if (kept != kAll) return true;
    }
  }
  for (const std::uint32_t kind : kKindLeaves) {
    if (kind == leaf) return true;
  }
  return false;
}

// The first leaf of the range `leaf` stands in, whose EAX is that range's
// highest: leaf 0 for the standard leaves.
constexpr std::uint32_t RangeBaseOf(std::uint32_t leaf) { return leaf < 0x80000000 ? 0 : leaf & 0xFFFF0000; }
// Whether `leaf` may be read as `vendor`'s: a range some maker's traits row
// names as its own is that maker's alone; the others are every maker's.
constexpr bool LeafRangeIsFor(std::uint32_t leaf, Vendor vendor) {
  const std::uint32_t base = RangeBaseOf(leaf);
  if (base == 0 || base == 0x80000000) return true;
  for (const VendorTraits& row : kVendorTraits) {
    if (row.ownLeaves == base) return TraitsOf(vendor).ownLeaves == base;
  }
  return true;
}
// Whether `leaf` is within what its range's first leaf answers (`highest`):
// past the standard leaves, only a highest that stands in the range itself
// counts, as parts without a range answer anything there.
constexpr bool LeafInRange(std::uint32_t leaf, std::uint32_t highest) {
  return leaf < 0x80000000 ? leaf <= highest : highest >= leaf && highest <= (leaf | 0xFFFF);
}
// Whether subleaf 0's EAX counts the leaf's subleaves, so that a subleaf
// beyond it is not there to read.
constexpr bool SubleavesCounted(std::uint32_t leaf) {
  const LeafRow* row = LeafRowOf(leaf);
  return row != nullptr && row->end == SubleafEnd::CountInEax;
}

// ---- fields read in more than one place

// Leaf 4 and 0x8000001D: a cache's type (0: no more) and the IDs sharing it.
constexpr unsigned CacheTypeOf(const CpuidRegs& r) { return r.eax & 0x1F; }
constexpr unsigned CacheSharingOf(const CpuidRegs& r) { return ((r.eax >> 14) & 0xFFF) + 1; }
// Leaves 0xB, 0x1F and 0x80000026: a level's type (0: no more) and the shift
// of the x2APIC ID to the next level's ID.
constexpr unsigned LevelTypeOf(const CpuidRegs& r) { return (r.ecx >> 8) & 0xFF; }
constexpr unsigned LevelShiftOf(const CpuidRegs& r) { return r.eax & 0x1F; }
// Leaf 1's OSXSAVE (ECX bit 27): the system has set CR4.OSXSAVE, without
// which XGETBV faults.
constexpr bool OsxsaveOf(const CpuidRegs& leaf1) { return (leaf1.ecx >> 27) & 1; }

}  // namespace vornix
