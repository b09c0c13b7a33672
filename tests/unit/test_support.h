// Small helpers shared by the unit tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cpu/recorded_processor.h"

namespace vornix::test {

// The three registers of leaf 0 that spell a vendor text: its first 12
// bytes, padded with zero bytes when it is shorter.
inline CpuidRegs VendorLeaf(std::uint32_t highest, std::string_view id) {
  char bytes[12] = {};
  std::memcpy(bytes, id.data(), std::min<std::size_t>(id.size(), sizeof bytes));
  CpuidRegs r;
  r.eax = highest;
  std::memcpy(&r.ebx, bytes, 4);
  std::memcpy(&r.edx, bytes + 4, 4);
  std::memcpy(&r.ecx, bytes + 8, 4);
  return r;
}

// All twelve bytes of an array, inner zero bytes included.
inline CpuidRegs VendorLeaf(std::uint32_t highest, const char (&id)[13]) {
  return VendorLeaf(highest, std::string_view(id, 12));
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
