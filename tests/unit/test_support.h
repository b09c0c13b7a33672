// Small helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/recorded_processor.h"

namespace vornix::test {

// The three registers of leaf 0 that spell a 12-byte vendor text.
inline CpuidRegs VendorLeaf(std::uint32_t highest, const char (&id)[13]) {
  CpuidRegs r;
  r.eax = highest;
  std::memcpy(&r.ebx, id, 4);
  std::memcpy(&r.edx, id + 4, 4);
  std::memcpy(&r.ecx, id + 8, 4);
  return r;
}

// A processor with the given vendor bytes, signature and leaf-2 words.
inline RecordedProcessor MakeProcessor(const char (&vendor)[13], std::uint32_t signature,
                                       CpuidRegs leaf2 = {}, std::uint32_t highestExtended = 0) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(2, vendor));
  cpu.Set(1, {signature, 0, 0, 0});
  cpu.Set(2, leaf2);
  if (highestExtended != 0) cpu.Set(0x80000000, {highestExtended, 0, 0, 0});
  return cpu;
}

}  // namespace vornix::test
