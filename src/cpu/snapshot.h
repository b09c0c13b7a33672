// The raw CPUID answers one identification pass works from.
#pragma once

#include <cstdint>

#include "cpu/processor.h"

namespace vornix {

// Field order is part of the record's definition; every byte starts at zero.
struct CpuidSnapshot {
  std::uint8_t brand[48];          // leaves 0x80000002..4: EAX, EBX, ECX, EDX
  std::uint8_t vendor[12];         // leaf 0: EBX, EDX, ECX
  std::uint32_t vendorTerminator;  // never written: ends a 12-byte vendor text
  std::uint32_t standardFeatures;  // leaf 1 EDX
  std::uint32_t extendedFeatures;  // leaf 0x80000001 EDX
  std::uint32_t signature;         // leaf 1 EAX
  std::uint32_t l1Info[4];         // leaf 0x80000005
  std::uint32_t l2Info[4];         // leaf 0x80000006
  std::uint32_t descriptors[4];    // leaf 2
};

// The process-wide snapshot the exports use.
CpuidSnapshot& ProcessSnapshot();

// Reads the leaves into the snapshot. -1 when there is no CPUID (the
// snapshot is left as it was); otherwise 1, or the highest extended leaf when
// that is below 0x80000001.
std::int32_t TakeSnapshot(Processor& cpu, CpuidSnapshot& snapshot);

}  // namespace vornix
