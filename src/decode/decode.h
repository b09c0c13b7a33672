// The decoded view, from any Processor: the real one, a recorded dump or a
// test's. The pieces are separate so tests can reach each table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/processor.h"
#include "cpu/vendor.h"
#include "vornix/decoded.hpp"

namespace vornix {

DecodedProcessor Decode(Processor& cpu);

namespace decode {

// What every decoder starts from: leaf 0 and 0x80000000 read once.
struct Leaves {
  Processor& cpu;
  std::string vendorId;
  Vendor vendor = Vendor::Unknown;
  std::uint32_t highest = 0;          // highest standard leaf
  std::uint32_t highestExtended = 0;  // 0 when 0x80000000 does not answer with one
  explicit Leaves(Processor& processor);
  bool Has(std::uint32_t leaf) const;
  CpuidRegs Get(std::uint32_t leaf, std::uint32_t subleaf = 0) const;
  bool IsAmdLike() const { return vendor == Vendor::Amd || vendor == Vendor::Hygon; }
};

DisplaySignature SignatureOf(std::uint32_t leaf1Eax);
// Empty when the table has no row for the signature.
std::string Microarchitecture(Vendor vendor, const DisplaySignature& s);
std::vector<std::string> Flags(const Leaves& leaves);
// Both at once: leaf 2's bytes describe caches and TLBs alike.
struct CachesAndTlbs {
  std::vector<CacheInfo> caches;
  std::vector<TlbInfo> tlbs;
};
CachesAndTlbs CacheHierarchy(const Leaves& leaves);

}  // namespace decode
}  // namespace vornix
