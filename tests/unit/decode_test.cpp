// The decoded view, on processors written down here from published register
// values (and a few built to hit one edge).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "test_support.h"

namespace vornix {

// Field by field, for the expectations below.
bool operator==(const DisplaySignature& a, const DisplaySignature& b) {
  return a.family == b.family && a.model == b.model && a.stepping == b.stepping;
}
bool operator==(const CacheInfo& a, const CacheInfo& b) {
  return a.level == b.level && a.type == b.type && a.sizeKb == b.sizeKb && a.ways == b.ways &&
         a.fullyAssociative == b.fullyAssociative && a.lineBytes == b.lineBytes && a.sharedBy == b.sharedBy;
}
bool operator==(const TlbInfo& a, const TlbInfo& b) {
  return a.level == b.level && a.type == b.type && a.pageSizesKb == b.pageSizesKb && a.entries == b.entries &&
         a.ways == b.ways && a.fullyAssociative == b.fullyAssociative && a.sharedBy == b.sharedBy;
}

namespace {

using test::VendorLeaf;

// ---- the recorded processor's subleaves

TEST(RecordedSubleaves, AnswerAsRealPartsDo) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xD, "GenuineIntel"));
  cpu.Set(1, {0x906A4, 0, 0, 0});
  cpu.Set(4, {0x121, 1, 2, 3});
  cpu.SetSubleaf(4, 1, {0x122, 4, 5, 6});
  cpu.Set(0xB, {1, 2, 0x100, 7});
  struct Case {
    std::uint32_t leaf, subleaf;
    CpuidRegs expected;
  } cases[] = {
      {4, 0, {0x121, 1, 2, 3}},
      {4, 1, {0x122, 4, 5, 6}},
      {4, 2, {}},                    // past the last cache: type 0
      {0xB, 5, {0, 0, 5, 0}},        // past the last level: ECX echoes it
      {1, 3, {0x906A4, 0, 0, 0}},    // a leaf without subleaves ignores ECX
      {0xD, 1, {}},                  // a leaf with subleaves, none recorded
      {0x8000001D, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cpu.Cpuid(c.leaf, c.subleaf), c.expected) << c.leaf << "." << c.subleaf;
}

// ---- signature and microarchitecture

TEST(DisplaySignatureOf, AddsTheExtendedFieldsWhereTheyCount) {
  struct Case {
    std::uint32_t eax;
    DisplaySignature expected;
  } cases[] = {
      {0x00A00F11, {25, 1, 1}},     // Zen 3 EPYC
      {0x00B40F40, {26, 0x44, 0}},  // Zen 5
      {0x00020FB1, {15, 0x2B, 1}},  // K8: extended model, no extended family
      {0x00090672, {6, 0x97, 2}},   // Alder Lake
      {0x00000673, {6, 7, 3}},      // Pentium III
      {0x000107B5, {7, 0x1B, 5}},   // Zhaoxin's family 7
      {0x00010543, {5, 4, 3}},      // below family 6 the extended model is not added
      {0x0FF00F00, {15 + 0xFF, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode::SignatureOf(c.eax), c.expected) << std::hex << c.eax;
}

TEST(MicroarchitectureTable, NamesOnlyWhatItIsSureOf) {
  struct Case {
    const char* vendor;
    unsigned family, model;
    const char* expected;
  } cases[] = {
      {"AuthenticAMD", 25, 0x01, "Zen 3"},
      {"AuthenticAMD", 25, 0x61, "Zen 4"},
      {"AuthenticAMD", 25, 0x30, ""},  // a gap between rows
      {"AuthenticAMD", 26, 0x44, "Zen 5"},
      {"AuthenticAMD", 23, 0x31, "Zen 2"},
      {"AuthenticAMD", 21, 0x02, "Piledriver"},
      {"AuthenticAMD", 15, 0x2B, "K8"},
      {"HygonGenuine", 24, 0x00, ""},
      {"GenuineIntel", 6, 0x97, "Alder Lake"},
      {"GenuineIntel", 6, 0x0F, "Core 2"},
      {"GenuineIntel", 6, 0x9E, "Skylake"},  // Kaby, Coffee and Whiskey Lake: Skylake cores
      {"GenuineIntel", 6, 0x07, ""},  // a Pentium III: the legacy name says it
      {"GenuineIntel", 15, 0x04, "NetBurst"},
      {"GenuineIntel", 25, 0x01, ""},  // the vendor is part of the key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode::Microarchitecture(VendorOf(VendorLeaf(0, c.vendor)), {c.family, c.model, 0}), c.expected)
        << c.vendor << " " << c.family << " " << c.model;
  }
}

// ---- caches and TLBs

RecordedProcessor Intel(std::uint32_t highest, std::uint32_t signature) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(highest, "GenuineIntel"));
  cpu.Set(1, {signature, 0, 0, 0});
  return cpu;
}

// A leaf-4 entry: type, level, ways, line bytes, sets, sharing.
CpuidRegs Leaf4(unsigned type, unsigned level, unsigned ways, unsigned line, unsigned sets, unsigned shared,
                bool fully = false) {
  return {type | level << 5 | (fully ? 1u << 9 : 0) | (shared - 1) << 14, (ways - 1) << 22 | (line - 1),
          sets - 1, 0};
}

TEST(Leaf4Caches, ListsEachCacheUpToTheFirstOfTypeZero) {
  RecordedProcessor cpu = Intel(4, 0x906A4);
  cpu.Set(4, Leaf4(1, 1, 12, 64, 64, 2));
  cpu.SetSubleaf(4, 1, Leaf4(2, 1, 8, 64, 64, 2));
  cpu.SetSubleaf(4, 2, Leaf4(3, 2, 10, 64, 2048, 2));
  cpu.SetSubleaf(4, 3, Leaf4(7, 3, 4, 64, 8, 1));  // a reserved type is passed over
  cpu.SetSubleaf(4, 4, Leaf4(3, 3, 12, 64, 16384, 16));
  cpu.SetSubleaf(4, 6, Leaf4(3, 4, 16, 64, 65536, 1));  // after the end (5 is type 0)
  const std::vector<CacheInfo> caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 4u);
  EXPECT_EQ(caches[0], (CacheInfo{1, CacheType::Data, 48, 12, false, 64, 2}));
  EXPECT_EQ(caches[1], (CacheInfo{1, CacheType::Instruction, 32, 8, false, 64, 2}));
  EXPECT_EQ(caches[2], (CacheInfo{2, CacheType::Unified, 1280, 10, false, 64, 2}));
  EXPECT_EQ(caches[3], (CacheInfo{3, CacheType::Unified, 12288, 12, false, 64, 16}));
}

TEST(Leaf4Caches, AFullyAssociativeCacheHasNoWays) {
  RecordedProcessor cpu = Intel(4, 0x906A4);
  cpu.Set(4, Leaf4(1, 1, 16, 64, 1, 1, true));
  const std::vector<CacheInfo> caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_TRUE(caches[0].fullyAssociative);
  EXPECT_FALSE(caches[0].ways.has_value());
  EXPECT_EQ(caches[0].sizeKb, 1u);
}

TEST(Leaf4Caches, AHighestLeafBelowFourMeansLeafTwoDescriptors) {
  // A Pentium III (Katmai): leaf 2 is its highest; a leaf 4 must not be read.
  RecordedProcessor cpu = Intel(2, 0x673);
  cpu.Set(2, {0x03020101, 0, 0, 0x0C040843});
  cpu.Set(4, Leaf4(3, 3, 16, 64, 65536, 1));
  const DecodedProcessor d = Decode(cpu);
  ASSERT_EQ(d.caches.size(), 3u);
  EXPECT_EQ(d.caches[0], (CacheInfo{1, CacheType::Data, 16, 4, false, 32, std::nullopt}));
  EXPECT_EQ(d.caches[1], (CacheInfo{1, CacheType::Instruction, 16, 4, false, 32, std::nullopt}));
  EXPECT_EQ(d.caches[2], (CacheInfo{2, CacheType::Unified, 512, 4, false, 32, std::nullopt}));
  ASSERT_EQ(d.tlbs.size(), 4u);
  EXPECT_EQ(d.tlbs[0], (TlbInfo{1, TlbType::Instruction, {4}, 32, 4, false, std::nullopt}));
  EXPECT_EQ(d.tlbs[1], (TlbInfo{1, TlbType::Instruction, {4096}, 2, std::nullopt, true, std::nullopt}));
  const auto& log = cpu.CpuidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), 4u), 0);
}

TEST(Leaf2Descriptors, FollowTheRulesOfTheByteLayout) {
  struct Case {
    const char* label;
    std::uint32_t signature;
    CpuidRegs leaf2;
    std::vector<CacheInfo> expected;
  } cases[] = {
      {"0x49 is an L3 on family 15 model 6", 0xF65, {0x00004901, 0, 0, 0},
       {{3, CacheType::Unified, 4096, 16, false, 64, std::nullopt}}},
      {"0x49 is an L2 elsewhere", 0x6FB, {0x00004901, 0, 0, 0},
       {{2, CacheType::Unified, 4096, 16, false, 64, std::nullopt}}},
      {"a register with bit 31 set holds no descriptors", 0x6FB, {0x00000001, 0x80000043, 0, 0}, {}},
      {"the call count is not a descriptor", 0x6FB, {0x00000006, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = Intel(2, c.signature);
    cpu.Set(2, c.leaf2);
    EXPECT_EQ(Decode(cpu).caches, c.expected) << c.label;
  }
}

TEST(Leaf18Tlbs, SkipUnusedSubleavesAndReadPagesAndSharing) {
  RecordedProcessor cpu = Intel(0x18, 0x90672);
  // Subleaf 0: highest subleaf 2, nothing described; 1: a fully associative
  // store TLB for all four page sizes; 2: a 4-way unified L2 TLB of 4 KB.
  cpu.Set(0x18, {2, 0, 0, 0});
  cpu.SetSubleaf(0x18, 1, {0, 0x0010000F, 1, 0x00004125});
  cpu.SetSubleaf(0x18, 2, {0, 0x00080001, 128, 0x0000C063});
  const std::vector<TlbInfo> tlbs = Decode(cpu).tlbs;
  ASSERT_EQ(tlbs.size(), 2u);
  EXPECT_EQ(tlbs[0], (TlbInfo{1, TlbType::Store, {4, 2048, 4096, 1048576}, 16, std::nullopt, true, 2}));
  EXPECT_EQ(tlbs[1], (TlbInfo{3, TlbType::Unified, {4}, 1024, 8, false, 4}));
}

RecordedProcessor Amd(std::uint32_t highestExtended, std::uint32_t ext1Ecx) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
  cpu.Set(1, {0x00A00F11, 0, 0, 0});
  cpu.Set(0x80000000, {highestExtended, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, ext1Ecx, 0});
  return cpu;
}

TEST(AmdCaches, TopologyExtensionsDecideBetweenTheTwoLayouts) {
  constexpr std::uint32_t kTopoext = 1u << 22;
  for (const bool topoext : {true, false}) {
    RecordedProcessor cpu = Amd(0x8000001D, topoext ? kTopoext : 0);
    cpu.Set(0x80000005, {0, 0, 0x20080140, 0x20080140});
    cpu.Set(0x80000006, {0, 0, 0x02006140, 0x0100A140});
    cpu.Set(0x8000001D, {0x00000121, 0x01C0003F, 0x0000003F, 0});
    cpu.SetSubleaf(0x8000001D, 1, {0x00038163, 0x03C0003F, 0x00007FFF, 1});
    const std::vector<CacheInfo> caches = Decode(cpu).caches;
    if (topoext) {
      ASSERT_EQ(caches.size(), 2u);
      EXPECT_EQ(caches[1], (CacheInfo{3, CacheType::Unified, 32768, 16, false, 64, 15}));
    } else {
      ASSERT_EQ(caches.size(), 4u);
      EXPECT_EQ(caches[0], (CacheInfo{1, CacheType::Data, 32, 8, false, 64, std::nullopt}));
      EXPECT_EQ(caches[2], (CacheInfo{2, CacheType::Unified, 512, 8, false, 64, std::nullopt}));
      EXPECT_EQ(caches[3], (CacheInfo{3, CacheType::Unified, 32768, 32, false, 64, std::nullopt}));
    }
  }
}

TEST(AmdCaches, AssociativityCodes) {
  struct Case {
    std::uint32_t l2Ecx;
    std::optional<unsigned> ways;
    bool fully, present;
  } cases[] = {
      {0x02006140, 8, false, true},
      {0x0200F140, std::nullopt, true, true},    // fully associative
      {0x02009140, std::nullopt, false, true},   // "see 0x8000001D": ways not told here
      {0x02000140, std::nullopt, false, false},  // code 0: no L2
      {0x01001140, 1, false, true},              // direct-mapped
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = Amd(0x80000006, 0);
    cpu.Set(0x80000006, {0, 0, c.l2Ecx, 0});
    const std::vector<CacheInfo> caches = Decode(cpu).caches;
    ASSERT_EQ(caches.size(), c.present ? 1u : 0u) << std::hex << c.l2Ecx;
    if (!c.present) continue;
    EXPECT_EQ(caches[0].ways, c.ways) << std::hex << c.l2Ecx;
    EXPECT_EQ(caches[0].fullyAssociative, c.fully) << std::hex << c.l2Ecx;
  }
}

TEST(AmdTlbs, BothLevelsAndBothPageSizes) {
  RecordedProcessor cpu = Amd(0x80000006, 0);
  // K8: 8-entry fully associative large-page TLBs, 32-entry 4 KB ones, and
  // a 512-entry 4-way L2 TLB for 4 KB pages only.
  cpu.Set(0x80000005, {0xFF08FF08, 0xFF20FF20, 0, 0});
  cpu.Set(0x80000006, {0, 0x42004200, 0, 0});
  const std::vector<TlbInfo> tlbs = Decode(cpu).tlbs;
  ASSERT_EQ(tlbs.size(), 6u);
  EXPECT_EQ(tlbs[0], (TlbInfo{1, TlbType::Data, {4}, 32, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(tlbs[3], (TlbInfo{1, TlbType::Instruction, {2048, 4096}, 8, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(tlbs[5], (TlbInfo{2, TlbType::Instruction, {4}, 512, 4, false, std::nullopt}));
}

TEST(AmdTlbs, OneGigabytePagesWhereTheLeafIsThere) {
  for (const std::uint32_t highest : {0x80000019u, 0x80000018u}) {
    RecordedProcessor cpu = Amd(highest, 0);
    // Zen 3: 64-entry fully associative L1 TLBs, and a data-only L2 one.
    cpu.Set(0x80000019, {0xF040F040, 0xF0400000, 0, 0});
    std::vector<TlbInfo> huge;
    for (const TlbInfo& t : Decode(cpu).tlbs) {
      if (t.pageSizesKb == std::vector<unsigned>{1048576}) huge.push_back(t);
    }
    if (highest < 0x80000019) {
      EXPECT_TRUE(huge.empty());
      continue;
    }
    ASSERT_EQ(huge.size(), 3u);
    EXPECT_EQ(huge[1], (TlbInfo{1, TlbType::Instruction, {1048576}, 64, std::nullopt, true, std::nullopt}));
    EXPECT_EQ(huge[2], (TlbInfo{2, TlbType::Data, {1048576}, 64, std::nullopt, true, std::nullopt}));
  }
}

// ---- flags and hypervisor

TEST(Flags, OneNamePerBitInTheListsOrderFromTheLeavesThePartHas) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xD, "GenuineIntel"));
  // EDX fpu, sse2; ECX pni, osxsave (no name in the list), hypervisor.
  cpu.Set(1, {0x906A4, 0, 0x88000001, 0x04000001});
  cpu.Set(7, {0, 0x00000020, 0, 0x00000010});  // avx2; fsrm
  cpu.Set(0xD, {0x7, 0, 0, 0});
  cpu.SetSubleaf(0xD, 1, {0x0000000F, 0, 0, 0});
  cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, 0x00000001, 0x20000000});  // lahf_lm; lm
  EXPECT_EQ(Decode(cpu).flags, (std::vector<std::string>{"fpu", "sse2", "lm", "pni", "hypervisor", "lahf_lm",
                                                         "avx2", "xsaveopt", "xsavec", "xgetbv1", "xsaves",
                                                         "fsrm"}));
  cpu.Set(0, VendorLeaf(6, "GenuineIntel"));  // now leaves 7 and 0xD are beyond the highest
  EXPECT_EQ(Decode(cpu).flags, (std::vector<std::string>{"fpu", "sse2", "lm", "pni", "hypervisor", "lahf_lm"}));
}

TEST(Hypervisor, IsReadOnlyWhereLeafOneSaysOneIsThere) {
  for (const bool present : {true, false}) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
    cpu.Set(1, {0x00A00F11, 0, present ? 0x80000000u : 0u, 0});
    cpu.Set(0x40000000, VendorLeaf(0x40000001, "Microsoft Hv"));
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.hypervisor, present);
    // leaf 0x40000000 spells its text in EBX, ECX, EDX order.
    EXPECT_EQ(d.hypervisorVendor, present ? "Micrt Hvosof" : "");
    const auto& log = cpu.CpuidLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), 0x40000000u), present ? 1 : 0);
  }
}

TEST(Hypervisor, VendorTextIsSpelledFromEbxEcxEdx) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
  cpu.Set(1, {0x00A00F11, 0, 0x80000000, 0});
  cpu.Set(0x40000000, {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D});  // KVM's own answer
  EXPECT_EQ(Decode(cpu).hypervisorVendor, "KVMKVMKVM");
}

// ---- the public entry point

TEST(DecodeProcessorFunction, AnswersAsTheProcessorItDescribes) {
  RecordedProcessor cpu = Intel(2, 0x673);
  cpu.Set(2, {0x03020101, 0, 0, 0x0C040843});
  const DecodedProcessor viaFunction = DecodeProcessor([&cpu](std::uint32_t leaf, std::uint32_t subleaf) {
    const CpuidRegs r = cpu.Cpuid(leaf, subleaf);
    return CpuidAnswer{r.eax, r.ebx, r.ecx, r.edx};
  });
  const DecodedProcessor direct = Decode(cpu);
  EXPECT_EQ(viaFunction.caches, direct.caches);
  EXPECT_EQ(viaFunction.tlbs, direct.tlbs);
  EXPECT_EQ(viaFunction.flags, direct.flags);
  EXPECT_EQ(viaFunction.signature, direct.signature);
  EXPECT_EQ(viaFunction.vendorId, "GenuineIntel");
  EXPECT_TRUE(DecodeProcessor(CpuidFunction{}).vendorId.empty());
}

TEST(DecodeWithoutCpuid, IsEmpty) {
  RecordedProcessor cpu;
  cpu.SetCpuidAvailable(false);
  const DecodedProcessor d = Decode(cpu);
  EXPECT_FALSE(d.signature.has_value());
  EXPECT_TRUE(d.caches.empty() && d.flags.empty() && cpu.CpuidLog().empty());
}

}  // namespace
}  // namespace vornix
