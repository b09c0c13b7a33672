// Cache and TLB records: the leaf-2 descriptor bytes for Intel parts, the
// bytes of extended leaf 0x80000005 for everyone else.
#include <cstdint>

#include "base/sorted_table.h"

#include "ident/ident.h"

namespace vornix {
namespace {

enum class Cache { L1Code, L1Data, L2, L3 };

struct CacheDescriptor {
  std::uint8_t code;
  Cache level;
  std::int32_t sizeKb, ways, lineBytes;
};

// Sorted by descriptor; elements 0, 1 and 2 of one record.
constexpr CacheDescriptor kCacheDescriptors[] = {
    // code  record       KB   ways  line
    {0x06, Cache::L1Code,    8, 4, 32},
    {0x08, Cache::L1Code,   16, 4, 32},
    {0x0A, Cache::L1Data,    8, 2, 32},
    {0x0C, Cache::L1Data,   16, 4, 32},
    {0x22, Cache::L3,      512, 4, 64},
    {0x23, Cache::L3,     1024, 8, 64},
    {0x25, Cache::L3,     2048, 8, 64},
    {0x29, Cache::L3,     4096, 8, 64},
    {0x41, Cache::L2,      128, 4, 32},
    {0x42, Cache::L2,      256, 4, 32},
    {0x43, Cache::L2,      512, 4, 32},
    {0x44, Cache::L2,     1024, 4, 32},
    {0x66, Cache::L1Data,    8, 4, 64},
    {0x67, Cache::L1Data,   16, 4, 64},
    {0x68, Cache::L1Data,   32, 4, 64},
    {0x79, Cache::L2,      128, 8, 64},
    {0x7A, Cache::L2,      256, 8, 64},
    {0x7B, Cache::L2,      512, 8, 64},
    {0x7C, Cache::L2,     1024, 8, 64},
    {0x82, Cache::L2,      256, 8, 32},
    {0x83, Cache::L2,      512, 8, 32},
    {0x84, Cache::L2,     1024, 8, 32},
    {0x85, Cache::L2,     2048, 8, 32},
};

enum class Tlb { Code, Data };

struct TlbDescriptor {
  std::uint8_t code;
  Tlb which;
  std::int32_t ways, entries, pageKb;  // ways 0: not given; page 0: 4 KB and 2/4 MB alike
};

// Sorted by descriptor; all three elements of one TLB, zeros included.
constexpr TlbDescriptor kTlbDescriptors[] = {
    // code  TLB       ways entries page KB
    {0x01, Tlb::Code, 4,  32,    4},
    {0x02, Tlb::Code, 0,   2, 4096},
    {0x03, Tlb::Data, 4,  64,    4},
    {0x04, Tlb::Data, 4,   8, 4096},
    {0x50, Tlb::Code, 0,  64,    0},
    {0x51, Tlb::Code, 0, 128,    0},
    {0x52, Tlb::Code, 0, 256,    0},
    {0x5B, Tlb::Data, 0,  64,    0},
    {0x5C, Tlb::Data, 0, 128,    0},
    {0x5D, Tlb::Data, 0, 256,    0},
};

constexpr bool Disjoint() {
  for (const auto& c : kCacheDescriptors) {
    for (const auto& t : kTlbDescriptors) {
      if (c.code == t.code) return false;
    }
  }
  return true;
}

static_assert(StrictlySorted(kCacheDescriptors), "cache descriptors must be sorted and unique");
static_assert(StrictlySorted(kTlbDescriptors), "TLB descriptors must be sorted and unique");
static_assert(Disjoint(), "a descriptor is either a cache or a TLB");

}  // namespace

void DescribeCaches(const CpuProbe& probe, CacheRecord& l1Data, CacheRecord& l1Code, CacheRecord& l2,
                    TlbRecord& tlb, CacheRecord& l3) {
  // Zeroed first: whatever is not decoded reads as unknown, never as stale.
  l1Data = l1Code = l2 = l3 = CacheRecord{};
  tlb = TlbRecord{};
  if (probe.GetVendor() != Vendor::Intel) return;

  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(probe.Snapshot().descriptors[i / 4] >> (8 * (i % 4)));
  // Byte 0 counts the CPUID(2) calls needed; only a single round is decoded.
  if (bytes[0] != 1) return;

  // Bit 31 of a word (no descriptors there) is deliberately not looked at.
  for (int i = 1; i < 16; ++i) {
    if (const CacheDescriptor* c = FindCode(kCacheDescriptors, bytes[i])) {
      CacheRecord& record = c->level == Cache::L1Code   ? l1Code
                            : c->level == Cache::L1Data ? l1Data
                            : c->level == Cache::L2     ? l2
                                                        : l3;
      record.element[0] = c->sizeKb;
      record.element[1] = c->ways;
      record.element[2] = c->lineBytes;
    } else if (const TlbDescriptor* t = FindCode(kTlbDescriptors, bytes[i])) {
      const bool code = t->which == Tlb::Code;
      tlb.element[code ? 0 : 2] = t->ways;
      tlb.element[code ? 1 : 3] = t->entries;
      tlb.element[code ? 4 : 5] = t->pageKb;
    }
  }
}

void DescribeCachesExtended(const CpuProbe& probe, CacheRecord& l1Data, CacheRecord& l1Code, TlbRecord& tlb) {
  // Twelve bytes as the processor reports them; nothing else is touched.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t shift = 24 - 8 * static_cast<std::uint32_t>(i);
    l1Data.element[i] = static_cast<std::int32_t>(probe.GetL1DataByte(shift));
    l1Code.element[i] = static_cast<std::int32_t>(probe.GetL1CodeByte(shift));
  }
  tlb.element[2] = static_cast<std::int32_t>(probe.GetTlbByte(24));
  tlb.element[3] = static_cast<std::int32_t>(probe.GetTlbByte(16));
  tlb.element[0] = static_cast<std::int32_t>(probe.GetTlbByte(8));
  tlb.element[1] = static_cast<std::int32_t>(probe.GetTlbByte(0));
}

}  // namespace vornix
