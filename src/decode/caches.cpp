// Caches and TLBs from the leaves that describe them, in this order: the
// deterministic leaves (4 and 0x18; AMD's 0x8000001D), the extended leaves
// 0x80000005, 0x80000006 and 0x80000019 of the makers that fill them in AMD's
// layout, and last the descriptor bytes of leaf 2.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/sorted_table.h"
#include "decode/decode.h"

namespace vornix::decode {
namespace {

constexpr unsigned k4K = 4, k2M = 2048, k4M = 4096, k1G = 1048576;

// ---- leaf 4 and 0x8000001D share one layout

std::vector<CacheInfo> DeterministicCaches(const Leaves& leaves, std::uint32_t leaf) {
  std::vector<CacheInfo> caches;
  // Bounded: a part that never answers type 0 still ends.
  for (std::uint32_t sub = 0; sub < 64; ++sub) {
    const CpuidRegs r = leaves.Get(leaf, sub);
    const unsigned type = r.eax & 0x1F;
    if (type == 0) break;
    if (type > 3) continue;  // reserved types
    CacheInfo c;
    c.level = (r.eax >> 5) & 0x7;
    c.type = type == 1 ? CacheType::Data : type == 2 ? CacheType::Instruction : CacheType::Unified;
    c.fullyAssociative = ((r.eax >> 9) & 1) != 0;
    const std::uint64_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
    const std::uint64_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
    const std::uint64_t line = (r.ebx & 0xFFF) + 1;
    const std::uint64_t sets = std::uint64_t{r.ecx} + 1;
    if (!c.fullyAssociative) c.ways = static_cast<unsigned>(ways);
    c.lineBytes = static_cast<unsigned>(line);
    c.sizeKb = static_cast<unsigned>(std::min<std::uint64_t>(ways * partitions * line * sets / 1024, 0xFFFFFFFF));
    c.sharedBy = ((r.eax >> 14) & 0xFFF) + 1;
    caches.push_back(c);
  }
  return caches;
}

// ---- 0x80000005 and 0x80000006 in AMD's layout

// The four-bit associativity of 0x80000006 and 0x80000019: ways, 0 when not
// told (7 is reserved, 9 defers to 0x8000001D). Where a code stands for a
// range (4 to 5 ways), the least.
unsigned AmdWays(unsigned code) {
  constexpr unsigned kWays[16] = {0, 1, 2, 3, 4, 6, 8, 0, 16, 0, 32, 48, 64, 96, 128, 0};
  return kWays[code & 0xF];
}

void SetAmdAssociativity(unsigned code, std::optional<unsigned>& ways, bool& fully) {
  if (code == 0xF) {
    fully = true;
  } else if (const unsigned n = AmdWays(code); n != 0) {
    ways = n;
  }
}

// 0x80000005's layout: size KB, ways byte (0xFF fully associative), lines
// per tag, line size.
void AddL1Layout(std::vector<CacheInfo>& caches, std::uint32_t reg, unsigned level, CacheType type) {
  if ((reg >> 24) == 0) return;
  CacheInfo c;
  c.level = level;
  c.type = type;
  c.sizeKb = reg >> 24;
  const unsigned ways = (reg >> 16) & 0xFF;
  if (ways == 0xFF) {
    c.fullyAssociative = true;
  } else if (ways != 0) {
    c.ways = ways;
  }
  if ((reg & 0xFF) != 0) c.lineBytes = reg & 0xFF;
  caches.push_back(c);
}

// The parts that fill 0x80000005 and 0x80000006 in AMD's layout though their
// maker's others do not: NSC's Geode GX, once the GX2 (family 5 model 5), as
// Linux's init_nsc reads it; its GX1 answers with the MediaGX's own bytes.
struct AmdLayoutPart {
  Vendor vendor;
  unsigned family, model;
};
constexpr AmdLayoutPart kAmdLayoutParts[] = {
    {Vendor::Nsc, 5, 5},
};

bool AmdLayoutLeaves(const Leaves& leaves) {
  if (leaves.Traits().amdCacheLeaves) return true;
  const DisplaySignature s = SignatureOf(leaves.Get(1).eax);
  return std::any_of(std::begin(kAmdLayoutParts), std::end(kAmdLayoutParts), [&](const AmdLayoutPart& p) {
    return p.vendor == leaves.vendor && p.family == s.family && p.model == s.model;
  });
}

std::vector<CacheInfo> ExtendedLeafCaches(const Leaves& leaves) {
  std::vector<CacheInfo> caches;
  if (leaves.Has(0x80000005)) {
    const CpuidRegs l1 = leaves.Get(0x80000005);
    AddL1Layout(caches, l1.ecx, 1, CacheType::Data);
    AddL1Layout(caches, l1.edx, 1, CacheType::Instruction);
  }
  if (!leaves.Has(0x80000006)) return caches;
  const CpuidRegs l2 = leaves.Get(0x80000006);
  const DisplaySignature s = SignatureOf(leaves.Get(1).eax);
  const bool via = leaves.vendor == Vendor::Centaur && s.family == 6;
  if (via && (s.model == 7 || s.model == 8)) {
    // VIA C3 Samuel 2 and Ezra give their L2 in 0x80000005's layout.
    AddL1Layout(caches, l2.ecx, 2, CacheType::Unified);
  } else if (via && s.model == 9 && s.stepping == 1 && (l2.ecx >> 16) == 65) {
    // Nehemiah stepping 1 says 65 KB and no associativity for its 64 KB.
    CacheInfo c;
    c.level = 2;
    c.sizeKb = 64;
    if ((l2.ecx & 0xFF) != 0) c.lineBytes = l2.ecx & 0xFF;
    caches.push_back(c);
  } else if ((l2.ecx >> 16) != 0 && ((l2.ecx >> 12) & 0xF) != 0) {  // associativity 0: no cache
    CacheInfo c;
    c.level = 2;
    c.sizeKb = l2.ecx >> 16;
    SetAmdAssociativity((l2.ecx >> 12) & 0xF, c.ways, c.fullyAssociative);
    if ((l2.ecx & 0xFF) != 0) c.lineBytes = l2.ecx & 0xFF;
    caches.push_back(c);
  }
  if ((l2.edx >> 18) != 0 && ((l2.edx >> 12) & 0xF) != 0) {
    CacheInfo c;
    c.level = 3;
    c.sizeKb = (l2.edx >> 18) * 512;
    SetAmdAssociativity((l2.edx >> 12) & 0xF, c.ways, c.fullyAssociative);
    if ((l2.edx & 0xFF) != 0) c.lineBytes = l2.edx & 0xFF;
    caches.push_back(c);
  }
  return caches;
}

// Two TLBs in one register: data in the high half, instruction in the low.
// 0x80000005 gives a ways byte and an 8-bit count; 0x80000006 and 0x80000019
// a four-bit code and a 12-bit count.
enum class TlbLayout { WaysByte, WaysCode };

void AddExtendedTlbs(std::vector<TlbInfo>& tlbs, std::uint32_t reg, unsigned level, TlbLayout layout,
                     std::vector<unsigned> pages) {
  for (const bool data : {true, false}) {
    const std::uint32_t half = data ? reg >> 16 : reg & 0xFFFF;
    TlbInfo t;
    t.level = level;
    t.type = data ? TlbType::Data : TlbType::Instruction;
    t.pageSizesKb = pages;
    if (layout == TlbLayout::WaysByte) {
      const unsigned ways = half >> 8, entries = half & 0xFF;
      if (entries == 0 || ways == 0) continue;
      t.entries = entries;
      if (ways == 0xFF) {
        t.fullyAssociative = true;
      } else {
        t.ways = ways;
      }
    } else {
      const unsigned code = half >> 12, entries = half & 0xFFF;
      if (entries == 0 || code == 0) continue;
      t.entries = entries;
      SetAmdAssociativity(code, t.ways, t.fullyAssociative);
    }
    tlbs.push_back(t);
  }
}

std::vector<TlbInfo> ExtendedLeafTlbs(const Leaves& leaves) {
  std::vector<TlbInfo> tlbs;
  if (leaves.Has(0x80000005)) {
    const CpuidRegs l1 = leaves.Get(0x80000005);
    AddExtendedTlbs(tlbs, l1.ebx, 1, TlbLayout::WaysByte, {k4K});
    AddExtendedTlbs(tlbs, l1.eax, 1, TlbLayout::WaysByte, {k2M, k4M});
  }
  const CpuidRegs huge = leaves.Get(0x80000019);  // zeros where the part has no such leaf
  AddExtendedTlbs(tlbs, huge.eax, 1, TlbLayout::WaysCode, {k1G});
  if (leaves.Has(0x80000006)) {
    const CpuidRegs l2 = leaves.Get(0x80000006);
    AddExtendedTlbs(tlbs, l2.ebx, 2, TlbLayout::WaysCode, {k4K});
    AddExtendedTlbs(tlbs, l2.eax, 2, TlbLayout::WaysCode, {k2M, k4M});
  }
  AddExtendedTlbs(tlbs, huge.ebx, 2, TlbLayout::WaysCode, {k1G});
  return tlbs;
}

// ---- Intel's leaf 0x18

std::vector<TlbInfo> DeterministicTlbs(const Leaves& leaves) {
  std::vector<TlbInfo> tlbs;
  const std::uint32_t last = std::min<std::uint32_t>(leaves.Get(0x18).eax, 31);
  for (std::uint32_t sub = 0; sub <= last; ++sub) {
    const CpuidRegs r = leaves.Get(0x18, sub);
    const unsigned type = r.edx & 0x1F;
    if (type == 0 || type > 5) continue;  // unused subleaf, or a type not defined
    constexpr TlbType kTypes[] = {TlbType::Data, TlbType::Data, TlbType::Instruction, TlbType::Unified,
                                  TlbType::Load, TlbType::Store};
    TlbInfo t;
    t.level = (r.edx >> 5) & 0x7;
    t.type = kTypes[type];
    constexpr unsigned kPages[] = {k4K, k2M, k4M, k1G};
    for (int i = 0; i < 4; ++i) {
      if ((r.ebx >> i) & 1) t.pageSizesKb.push_back(kPages[i]);
    }
    const std::uint64_t ways = r.ebx >> 16;
    t.fullyAssociative = ((r.edx >> 8) & 1) != 0;
    if (!t.fullyAssociative) t.ways = static_cast<unsigned>(ways);
    t.entries = static_cast<unsigned>(std::min<std::uint64_t>(ways * r.ecx, 0xFFFFFFFF));
    t.sharedBy = ((r.edx >> 14) & 0xFFF) + 1;
    tlbs.push_back(t);
  }
  return tlbs;
}

// ---- leaf 2's descriptor bytes, as Intel's tables give them

struct CacheDescriptor {
  std::uint8_t code;
  unsigned level;
  CacheType type;
  unsigned sizeKb, ways, lineBytes;
};

// Sorted by code (the SDM's "Encoding of CPUID Leaf 2 Descriptors"; 0x70 to
// 0x73 from AP-485). 0x49 is the L3 of family 15 model 6 and an L2 elsewhere.
constexpr CacheDescriptor kCacheDescriptors[] = {
    // code level type                  KB  ways line
    {0x06, 1, CacheType::Instruction,    8,  4, 32},
    {0x08, 1, CacheType::Instruction,   16,  4, 32},
    {0x09, 1, CacheType::Instruction,   32,  4, 64},
    {0x0A, 1, CacheType::Data,           8,  2, 32},
    {0x0C, 1, CacheType::Data,          16,  4, 32},
    {0x0D, 1, CacheType::Data,          16,  4, 64},
    {0x0E, 1, CacheType::Data,          24,  6, 64},
    {0x1D, 2, CacheType::Unified,      128,  2, 64},
    {0x21, 2, CacheType::Unified,      256,  8, 64},
    {0x22, 3, CacheType::Unified,      512,  4, 64},
    {0x23, 3, CacheType::Unified,     1024,  8, 64},
    {0x24, 2, CacheType::Unified,     1024, 16, 64},
    {0x25, 3, CacheType::Unified,     2048,  8, 64},
    {0x29, 3, CacheType::Unified,     4096,  8, 64},
    {0x2C, 1, CacheType::Data,          32,  8, 64},
    {0x30, 1, CacheType::Instruction,   32,  8, 64},
    {0x39, 2, CacheType::Unified,      128,  4, 64},
    {0x3A, 2, CacheType::Unified,      192,  6, 64},
    {0x3B, 2, CacheType::Unified,      128,  2, 64},
    {0x3C, 2, CacheType::Unified,      256,  4, 64},
    {0x3D, 2, CacheType::Unified,      384,  6, 64},
    {0x3E, 2, CacheType::Unified,      512,  4, 64},
    {0x3F, 2, CacheType::Unified,      256,  2, 64},
    {0x41, 2, CacheType::Unified,      128,  4, 32},
    {0x42, 2, CacheType::Unified,      256,  4, 32},
    {0x43, 2, CacheType::Unified,      512,  4, 32},
    {0x44, 2, CacheType::Unified,     1024,  4, 32},
    {0x45, 2, CacheType::Unified,     2048,  4, 32},
    {0x46, 3, CacheType::Unified,     4096,  4, 64},
    {0x47, 3, CacheType::Unified,     8192,  8, 64},
    {0x48, 2, CacheType::Unified,     3072, 12, 64},
    {0x49, 2, CacheType::Unified,     4096, 16, 64},
    {0x4A, 3, CacheType::Unified,     6144, 12, 64},
    {0x4B, 3, CacheType::Unified,     8192, 16, 64},
    {0x4C, 3, CacheType::Unified,    12288, 12, 64},
    {0x4D, 3, CacheType::Unified,    16384, 16, 64},
    {0x4E, 2, CacheType::Unified,     6144, 24, 64},
    {0x60, 1, CacheType::Data,          16,  8, 64},
    {0x66, 1, CacheType::Data,           8,  4, 64},
    {0x67, 1, CacheType::Data,          16,  4, 64},
    {0x68, 1, CacheType::Data,          32,  4, 64},
    // NetBurst's trace cache, sized in thousands of µops; no line size
    {0x70, 1, CacheType::Trace,         12,  8,  0},
    {0x71, 1, CacheType::Trace,         16,  8,  0},
    {0x72, 1, CacheType::Trace,         32,  8,  0},
    {0x73, 1, CacheType::Trace,         64,  8,  0},
    {0x78, 2, CacheType::Unified,     1024,  4, 64},
    {0x79, 2, CacheType::Unified,      128,  8, 64},
    {0x7A, 2, CacheType::Unified,      256,  8, 64},
    {0x7B, 2, CacheType::Unified,      512,  8, 64},
    {0x7C, 2, CacheType::Unified,     1024,  8, 64},
    {0x7D, 2, CacheType::Unified,     2048,  8, 64},
    {0x7F, 2, CacheType::Unified,      512,  2, 64},
    {0x80, 2, CacheType::Unified,      512,  8, 64},
    {0x82, 2, CacheType::Unified,      256,  8, 32},
    {0x83, 2, CacheType::Unified,      512,  8, 32},
    {0x84, 2, CacheType::Unified,     1024,  8, 32},
    {0x85, 2, CacheType::Unified,     2048,  8, 32},
    {0x86, 2, CacheType::Unified,      512,  4, 64},
    {0x87, 2, CacheType::Unified,     1024,  8, 64},
    {0xD0, 3, CacheType::Unified,      512,  4, 64},
    {0xD1, 3, CacheType::Unified,     1024,  4, 64},
    {0xD2, 3, CacheType::Unified,     2048,  4, 64},
    {0xD6, 3, CacheType::Unified,     1024,  8, 64},
    {0xD7, 3, CacheType::Unified,     2048,  8, 64},
    {0xD8, 3, CacheType::Unified,     4096,  8, 64},
    {0xDC, 3, CacheType::Unified,     1536, 12, 64},
    {0xDD, 3, CacheType::Unified,     3072, 12, 64},
    {0xDE, 3, CacheType::Unified,     6144, 12, 64},
    {0xE2, 3, CacheType::Unified,     2048, 16, 64},
    {0xE3, 3, CacheType::Unified,     4096, 16, 64},
    {0xE4, 3, CacheType::Unified,     8192, 16, 64},
    {0xEA, 3, CacheType::Unified,    12288, 24, 64},
    {0xEB, 3, CacheType::Unified,    18432, 24, 64},
    {0xEC, 3, CacheType::Unified,    24576, 24, 64},
};

constexpr unsigned kFully = 0xFFFF;  // ways of a fully associative TLB
constexpr unsigned kAnyWays = 0;     // the descriptor does not say
constexpr unsigned p4K = 1, p2M = 2, p4M = 4, p1G = 8;

struct TlbArray {
  unsigned level;
  TlbType type;
  unsigned pages;  // bits: 4K, 2M, 4M, 1G
  unsigned entries, ways;
};

// One descriptor may name a second array (0x63, 0xC3) or an alternative
// (0xB1); `second.entries` is 0 where it names one. "TLB0" and uTLB are
// level 1, "TLB1", the second-level DTLB of Knights Landing and the shared
// STLB level 2.
struct TlbDescriptor {
  std::uint8_t code;
  TlbArray first, second;
};

// Sorted by code.
constexpr TlbDescriptor kTlbDescriptors[] = {
    // code  level type                pages              entries ways      second array
    {0x01, {1, TlbType::Instruction, p4K,                32,  4},       {}},
    {0x02, {1, TlbType::Instruction, p4M,                 2,  kFully},  {}},
    {0x03, {1, TlbType::Data,        p4K,                64,  4},       {}},
    {0x04, {1, TlbType::Data,        p4M,                 8,  4},       {}},
    {0x05, {2, TlbType::Data,        p4M,                32,  4},       {}},
    {0x0B, {1, TlbType::Instruction, p4M,                 4,  4},       {}},
    {0x4F, {1, TlbType::Instruction, p4K,                32,  kAnyWays}, {}},
    {0x50, {1, TlbType::Instruction, p4K | p2M | p4M,    64,  kAnyWays}, {}},
    {0x51, {1, TlbType::Instruction, p4K | p2M | p4M,   128,  kAnyWays}, {}},
    {0x52, {1, TlbType::Instruction, p4K | p2M | p4M,   256,  kAnyWays}, {}},
    {0x55, {1, TlbType::Instruction, p2M | p4M,           7,  kFully},  {}},
    {0x56, {1, TlbType::Data,        p4M,                16,  4},       {}},
    {0x57, {1, TlbType::Data,        p4K,                16,  4},       {}},
    {0x59, {1, TlbType::Data,        p4K,                16,  kFully},  {}},
    {0x5A, {1, TlbType::Data,        p2M | p4M,          32,  4},       {}},
    {0x5B, {1, TlbType::Data,        p4K | p4M,          64,  kAnyWays}, {}},
    {0x5C, {1, TlbType::Data,        p4K | p4M,         128,  kAnyWays}, {}},
    {0x5D, {1, TlbType::Data,        p4K | p4M,         256,  kAnyWays}, {}},
    {0x61, {1, TlbType::Instruction, p4K,                48,  kFully},  {}},
    {0x63, {1, TlbType::Data,        p2M | p4M,          32,  4},       {1, TlbType::Data, p1G, 4, 4}},
    {0x64, {1, TlbType::Data,        p4K,               512,  4},       {}},
    {0x6A, {1, TlbType::Data,        p4K,                64,  8},       {}},
    {0x6B, {2, TlbType::Data,        p4K,               256,  8},       {}},
    {0x6C, {2, TlbType::Data,        p2M | p4M,         128,  8},       {}},
    {0x6D, {2, TlbType::Data,        p1G,                16,  kFully},  {}},
    {0x76, {1, TlbType::Instruction, p2M | p4M,           8,  kFully},  {}},
    {0xA0, {1, TlbType::Data,        p4K,                32,  kFully},  {}},
    {0xB0, {1, TlbType::Instruction, p4K,               128,  4},       {}},
    {0xB1, {1, TlbType::Instruction, p2M,                 8,  4},       {1, TlbType::Instruction, p4M, 4, 4}},
    {0xB2, {1, TlbType::Instruction, p4K,                64,  4},       {}},
    {0xB3, {1, TlbType::Data,        p4K,               128,  4},       {}},
    {0xB4, {2, TlbType::Data,        p4K,               256,  4},       {}},
    {0xB5, {1, TlbType::Instruction, p4K,                64,  8},       {}},
    {0xB6, {1, TlbType::Instruction, p4K,               128,  8},       {}},
    {0xBA, {2, TlbType::Data,        p4K,                64,  4},       {}},
    {0xC0, {1, TlbType::Data,        p4K | p4M,           8,  4},       {}},
    {0xC1, {2, TlbType::Unified,     p4K | p2M,        1024,  8},       {}},
    {0xC2, {1, TlbType::Data,        p4K | p2M,          16,  4},       {}},
    {0xC3, {2, TlbType::Unified,     p4K | p2M,        1536,  6},       {2, TlbType::Unified, p1G, 16, 4}},
    {0xC4, {1, TlbType::Data,        p2M | p4M,          32,  4},       {}},
    {0xCA, {2, TlbType::Unified,     p4K,               512,  4},       {}},
};

static_assert(StrictlySorted(kCacheDescriptors), "cache descriptors must be sorted and unique");
static_assert(StrictlySorted(kTlbDescriptors), "TLB descriptors must be sorted and unique");

TlbInfo TlbOf(const TlbArray& a) {
  TlbInfo t;
  t.level = a.level;
  t.type = a.type;
  constexpr unsigned kPages[] = {k4K, k2M, k4M, k1G};
  for (int i = 0; i < 4; ++i) {
    if ((a.pages >> i) & 1) t.pageSizesKb.push_back(kPages[i]);
  }
  t.entries = a.entries;
  if (a.ways == kFully) {
    t.fullyAssociative = true;
  } else if (a.ways != kAnyWays) {
    t.ways = a.ways;
  }
  return t;
}

// One CPUID(2): registers with bit 31 set carry no descriptors, and EAX's
// low byte is the call count.
CachesAndTlbs Leaf2(const Leaves& leaves) {
  CachesAndTlbs out;
  if (!leaves.Traits().intelDescriptors || !leaves.Has(2)) return out;
  const DisplaySignature s = SignatureOf(leaves.Get(1).eax);
  const CpuidRegs r = leaves.Get(2);
  const std::uint32_t words[] = {r.eax, r.ebx, r.ecx, r.edx};
  for (int w = 0; w < 4; ++w) {
    if (words[w] >> 31) continue;
    for (int b = w == 0 ? 1 : 0; b < 4; ++b) {
      const auto code = static_cast<std::uint8_t>(words[w] >> (8 * b));
      if (const CacheDescriptor* d = FindCode(kCacheDescriptors, code)) {
        CacheInfo c;
        c.level = code == 0x49 && s.family == 0xF && s.model == 6 ? 3 : d->level;
        c.type = d->type;
        c.sizeKb = d->sizeKb;
        c.ways = d->ways;
        if (d->lineBytes != 0) c.lineBytes = d->lineBytes;
        out.caches.push_back(c);
      } else if (const TlbDescriptor* t = FindCode(kTlbDescriptors, code)) {
        out.tlbs.push_back(TlbOf(t->first));
        if (t->second.entries != 0) out.tlbs.push_back(TlbOf(t->second));
      }
    }
  }
  // The bytes come in no order; first-level TLBs first.
  std::stable_sort(out.tlbs.begin(), out.tlbs.end(), [](const TlbInfo& a, const TlbInfo& b) { return a.level < b.level; });
  return out;
}

void InOrder(std::vector<CacheInfo>& caches) {
  std::stable_sort(caches.begin(), caches.end(), [](const CacheInfo& a, const CacheInfo& b) {
    return a.level != b.level ? a.level < b.level : static_cast<int>(a.type) < static_cast<int>(b.type);
  });
}

}  // namespace

namespace {

unsigned HighestLevel(const std::vector<CacheInfo>& caches) {
  unsigned level = 0;
  for (const CacheInfo& c : caches) level = std::max(level, c.level);
  return level;
}

// Every part with leaf 4 or 0x8000001D lists a cache past level 1 there; a
// list that stops at level 1 was cut short (a dump that kept subleaf 0
// alone), and the next source stands in where it tells more.
template <typename Next>
void FallBackWhereCutShort(std::vector<CacheInfo>& caches, const Next& next) {
  if (caches.empty() || HighestLevel(caches) != 1) return;
  std::vector<CacheInfo> other = next();
  if (HighestLevel(other) > 1) caches = std::move(other);
}

// 0x80000006 describes the L3s of a package's nodes together (10 MB,
// 96-way on a Magny-Cours of two 5 MB, 48-way nodes): each node's is half
// of it, as Linux's amd_cpuid4 takes it.
std::vector<CacheInfo> NodesExtendedLeafCaches(const Leaves& leaves) {
  std::vector<CacheInfo> caches = ExtendedLeafCaches(leaves);
  const unsigned nodes = AmdNodesPerPackage(leaves);
  if (nodes <= 1) return caches;
  for (CacheInfo& c : caches) {
    if (c.level != 3) continue;
    if (c.sizeKb) *c.sizeKb /= nodes;
    if (c.ways) *c.ways /= nodes;
  }
  return caches;
}

}  // namespace

CachesAndTlbs CacheHierarchy(const Leaves& leaves) {
  CachesAndTlbs out;
  const bool extended = AmdLayoutLeaves(leaves);
  std::optional<CachesAndTlbs> descriptors;  // leaf 2, asked once
  const auto leaf2 = [&]() -> const CachesAndTlbs& {
    if (!descriptors) descriptors = Leaf2(leaves);
    return *descriptors;
  };
  if (leaves.Traits().amdTopology) {
    // 0x8000001D only where topology extensions say it is there.
    if (leaves.Has(0x8000001D) && ((leaves.Get(0x80000001).ecx >> 22) & 1)) {
      out.caches = DeterministicCaches(leaves, 0x8000001D);
      FallBackWhereCutShort(out.caches, [&leaves] { return NodesExtendedLeafCaches(leaves); });
    }
  } else {
    if (leaves.Has(4)) {
      out.caches = DeterministicCaches(leaves, 4);
      FallBackWhereCutShort(out.caches, [&leaf2] { return leaf2().caches; });
    }
    if (leaves.Has(0x18)) out.tlbs = DeterministicTlbs(leaves);
  }
  if (extended && out.caches.empty()) out.caches = NodesExtendedLeafCaches(leaves);
  if (extended && out.tlbs.empty()) out.tlbs = ExtendedLeafTlbs(leaves);
  if (out.caches.empty()) out.caches = leaf2().caches;
  if (out.tlbs.empty()) out.tlbs = leaf2().tlbs;
  // Leaf 4 has no type for a trace cache: leaf 2's bytes alone name it.
  const auto trace = [](const CacheInfo& c) { return c.type == CacheType::Trace; };
  if (std::none_of(out.caches.begin(), out.caches.end(), trace)) {
    for (const CacheInfo& c : leaf2().caches) {
      if (trace(c)) out.caches.push_back(c);
    }
  }
  InOrder(out.caches);
  return out;
}

}  // namespace vornix::decode
