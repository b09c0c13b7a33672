// The machine from every logical processor's answers: where each sits, how
// they group, their core types and the caches they share. Hand-built
// processors show each rule; the shared dumps of real machines (skipped by
// name where ../shared is absent) show them together.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <string>
#include <vector>

#include "cpu/dump.h"
#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "test_support.h"

namespace vornix {
namespace {

using test::VendorLeaf;

std::string SharedDump(const char* folder, const char* name) {
  return std::string(VORNIX_SHARED_DIR) + "/" + folder + "/" + name;
}

// The dump's every block, or empty (and the test skipped) where it is absent.
std::vector<CpuidRecord> Blocks(const char* folder, const char* name) {
  const DumpResult read = ReadDump(SharedDump(folder, name));
  if (!read.dump) return {};
  return read.dump->processors;
}

#define SKIP_WITHOUT(records) \
  if ((records).empty()) GTEST_SKIP() << "no shared dump here"

// ---- where a processor sits

// A topology level of leaf 0xB, 0x1F or 0x80000026.
CpuidRegs Level(unsigned shift, unsigned count, unsigned type, unsigned index, std::uint32_t apic) {
  return {shift, count, type << 8 | index, apic};
}

TEST(PlaceOf, ReadsTheLeavesEachMakerStatesItIn) {
  struct Case {
    const char* what;
    RecordedProcessor cpu;
    decode::Place expected;
  };
  std::vector<Case> cases;
  {
    RecordedProcessor cpu;  // Meteor Lake's P-core thread: SMT, module, then the package
    cpu.Set(0, VendorLeaf(0x23, "GenuineIntel")).Set(1, {0xA06A4, 0x21000000, 0, 0});
    cpu.Set(0x1F, Level(1, 2, 1, 0, 0x21)).SetSubleaf(0x1F, 1, Level(3, 2, 2, 1, 0x21));
    cpu.SetSubleaf(0x1F, 2, Level(7, 22, 3, 2, 0x21));
    cpu.Set(0xB, Level(1, 2, 1, 0, 0x21)).SetSubleaf(0xB, 1, Level(6, 22, 2, 1, 0x21));
    cases.push_back({"leaf 0x1F before 0xB", cpu, {0x21, 1, 7}});
  }
  {
    RecordedProcessor cpu;  // leaf 0x1F there, but empty: 0xB counts
    cpu.Set(0, VendorLeaf(0x1F, "GenuineIntel")).Set(1, {0x906A4, 0, 0, 0});
    cpu.Set(0xB, Level(1, 2, 1, 0, 9)).SetSubleaf(0xB, 1, Level(7, 24, 2, 1, 9));
    cases.push_back({"leaf 0xB", cpu, {9, 1, 7}});
  }
  {
    RecordedProcessor cpu;  // Strix Point's dense core: 0x80000026 over 0xB
    cpu.Set(0, VendorLeaf(0x10, "AuthenticAMD")).Set(1, {0xB20F40, 0x10000000, 0, 0});
    cpu.Set(0x80000000, {0x80000028, 0, 0, 0});
    cpu.Set(0x80000026, Level(1, 2, 1, 0, 0x10)).SetSubleaf(0x80000026, 1, Level(4, 16, 2, 1, 0x10));
    cpu.SetSubleaf(0x80000026, 2, Level(5, 24, 3, 2, 0x10)).SetSubleaf(0x80000026, 3, Level(5, 24, 4, 3, 0x10));
    cpu.Set(0xB, Level(1, 2, 1, 0, 0x77));
    cases.push_back({"AMD's 0x80000026", cpu, {0x10, 1, 5}});
  }
  {
    RecordedProcessor cpu;  // Zen without leaf 0xB: 0x8000001E and 0x80000008
    cpu.Set(0, VendorLeaf(0xD, "AuthenticAMD")).Set(1, {0x800F12, 0x05400800, 0, 1u << 28});
    cpu.Set(0x80000000, {0x8000001F, 0, 0, 0}).Set(0x80000001, {0, 0, 1u << 22, 0});
    cpu.Set(0x80000008, {0x3030, 0, 0x603F, 0}).Set(0x8000001E, {0x25, 0x0112, 0, 0});
    cases.push_back({"AMD's 0x8000001E", cpu, {0x25, 1, 6}});
  }
  {
    RecordedProcessor cpu;  // a Ryzen 5 3600 dump with 0xB's subleaf 0 alone: 0x8000001E and 0x80000008
    cpu.Set(0, VendorLeaf(0x10, "AuthenticAMD")).Set(1, {0x870F10, 0x090C0800, 0, 1u << 28});
    cpu.Set(0x80000000, {0x80000020, 0, 0, 0}).Set(0x80000001, {0, 0, 1u << 22, 0});
    cpu.Set(0x80000008, {0x3030, 0, 0x700B, 0}).Set(0x8000001E, {9, 0x0104, 0, 0});
    cpu.Set(0xB, Level(1, 2, 1, 0, 9));
    cases.push_back({"AMD's 0xB cut short", cpu, {9, 1, 7}});
  }
  {
    RecordedProcessor cpu;  // an Intel dump with 0xB's subleaf 0 alone: leaves 1 and 4
    cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x206A7, 0x05080800, 0, 1u << 28});
    cpu.Set(4, {0x0C000121, 0, 0, 0}).Set(0xB, Level(1, 2, 1, 0, 5));
    cases.push_back({"Intel's 0xB cut short", cpu, {5, 1, 3}});
  }
  {
    RecordedProcessor cpu;  // Bulldozer: a compute unit's two cores are cores
    cpu.Set(0, VendorLeaf(0xD, "AuthenticAMD")).Set(1, {0x600F12, 0x13060800, 0, 1u << 28});
    cpu.Set(0x80000000, {0x8000001E, 0, 0, 0}).Set(0x80000001, {0, 0, 1u << 22, 0});
    cpu.Set(0x80000008, {0x3030, 0, 0x4005, 0}).Set(0x8000001E, {0x13, 0x0101, 0, 0});
    cases.push_back({"family 0x15", cpu, {0x13, 0, 4}});
  }
  {
    RecordedProcessor cpu;  // a K8 dual core: 0x80000008's count, no size
    cpu.Set(0, VendorLeaf(1, "AuthenticAMD")).Set(1, {0x20FB1, 0x01020800, 0, 1u << 28});
    cpu.Set(0x80000000, {0x80000018, 0, 0, 0}).Set(0x80000008, {0x3028, 0, 0x0001, 0});
    cases.push_back({"AMD before topology extensions", cpu, {1, 0, 1}});
  }
  {
    RecordedProcessor cpu;  // a Core 2 Quad: leaf 1's 4 IDs, leaf 4's 4 cores
    cpu.Set(0, VendorLeaf(0xA, "GenuineIntel")).Set(1, {0x10676, 0x03040800, 0, 1u << 28});
    cpu.Set(4, {0x0C000121, 0, 0, 0});
    cases.push_back({"leaves 1 and 4", cpu, {3, 0, 2}});
  }
  {
    RecordedProcessor cpu;  // a Pentium 4 with Hyper-Threading: no leaf 4
    cpu.Set(0, VendorLeaf(2, "GenuineIntel")).Set(1, {0xF29, 0x01020800, 0, 1u << 28});
    cases.push_back({"leaf 1 alone", cpu, {1, 1, 1}});
  }
  {
    RecordedProcessor cpu;  // HTT clear: leaf 1's count means nothing
    cpu.Set(0, VendorLeaf(2, "GenuineIntel")).Set(1, {0x683, 0x00FF0000, 0, 0});
    cases.push_back({"no HTT", cpu, {0, 0, 0}});
  }
  for (Case& c : cases) {
    const decode::Leaves leaves(c.cpu);
    const decode::Place p = decode::PlaceOf(leaves);
    EXPECT_EQ(p.apicId, c.expected.apicId) << c.what;
    EXPECT_EQ(p.threadBits, c.expected.threadBits) << c.what;
    EXPECT_EQ(p.coreBits, c.expected.coreBits) << c.what;
    // As --dump and the walk record it: every level the leaf reports kept.
    RecordedProcessor recorded(RecordProcessor(c.cpu));
    const decode::Place again = decode::PlaceOf(decode::Leaves(recorded));
    EXPECT_EQ(again.threadBits, c.expected.threadBits) << c.what << ", recorded";
    EXPECT_EQ(again.coreBits, c.expected.coreBits) << c.what << ", recorded";
  }
}

// ---- a small hybrid machine, built to show each rule

// Leaf 4: type, level, sharing.
CpuidRegs Cache(unsigned type, unsigned level, unsigned shared, unsigned sets) {
  return {type | level << 5 | (shared - 1) << 14, (8 - 1) << 22 | (64 - 1), sets - 1, 0};
}

// One logical processor of a part with two P-core threads at APIC IDs 0
// and 1, two E-cores at 8 and 10 sharing an L2, and a low-power E-core at
// 16 without L3. P-cores: 48 KB L1, 1 MB L2; E-cores 32 KB and 2 MB.
CpuidRecord Hybrid(std::uint32_t apic, std::uint8_t coreType, bool l3, std::uint32_t leaf7Ebx) {
  const bool p = coreType == 0x40;
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0x1F, "GenuineIntel")).Set(1, {0x906A2, apic << 24, 0, 0});
  cpu.Set(4, Cache(1, 1, p ? 2 : 1, p ? 96 : 64));
  cpu.SetSubleaf(4, 1, Cache(3, 2, p ? 2 : 4, p ? 2048 : 4096));
  if (l3) cpu.SetSubleaf(4, 2, Cache(3, 3, 32, 16384));
  cpu.Set(7, {0, leaf7Ebx, 0, 0});
  cpu.Set(0xB, Level(1, p ? 2 : 1, 1, 0, apic)).SetSubleaf(0xB, 1, Level(5, 5, 2, 1, apic));
  cpu.Set(0x16, {2100, p ? 5400u : 4300u, 100, 0});
  cpu.Set(0x1A, {static_cast<std::uint32_t>(coreType) << 24, 0, 0, 0});
  return {cpu.Leaves(), cpu.Subleaves()};
}

std::vector<CpuidRecord> SmallHybrid() {
  constexpr std::uint32_t kAvx2 = 1u << 5, kBmi2 = 1u << 8;
  return {Hybrid(0, 0x40, true, kAvx2 | kBmi2), Hybrid(1, 0x40, true, kAvx2 | kBmi2),
          Hybrid(8, 0x20, true, kAvx2), Hybrid(10, 0x20, true, kAvx2), Hybrid(16, 0x20, false, kAvx2)};
}

TEST(Machine, EachTypeWithItsCountsCachesAndTheFlagsOthersLack) {
  const DecodedProcessor d = Decode(SmallHybrid(), 3);
  EXPECT_EQ(d.logicalProcessors, 5u);
  EXPECT_EQ(d.skippedProcessors, 3u);
  EXPECT_EQ(d.topology.packages, 1u);
  EXPECT_EQ(d.topology.cores, 4u);
  EXPECT_EQ(d.topology.threads, 5u);
  ASSERT_EQ(d.coreTypes.size(), 3u);
  const CoreType& p = d.coreTypes[0];
  const CoreType& e = d.coreTypes[1];
  const CoreType& lp = d.coreTypes[2];
  EXPECT_EQ(p.type, CoreKind::Performance);
  EXPECT_EQ(e.type, CoreKind::Efficiency);
  EXPECT_EQ(lp.type, CoreKind::LowPowerEfficiency);
  EXPECT_EQ(p.microarchitecture, "Golden Cove");
  EXPECT_EQ(e.microarchitecture, "Gracemont");
  EXPECT_EQ(lp.microarchitecture, "Gracemont");
  EXPECT_EQ((std::vector<unsigned>{p.cores, p.threads, e.cores, e.threads, lp.cores, lp.threads}),
            (std::vector<unsigned>{1, 2, 2, 2, 1, 1}));
  EXPECT_EQ(p.flags, std::vector<std::string>{"bmi2"});
  EXPECT_TRUE(e.flags.empty());
  // The L2 of the E-cores: one of it, shared by the two; the L3 by the four
  // processors that have one, whatever the leaf's 32.
  ASSERT_EQ(e.caches.size(), 3u);
  EXPECT_EQ(e.caches[1].instances, 1u);
  EXPECT_EQ(e.caches[1].sharedBy, 2u);
  EXPECT_EQ(e.caches[2].sharedBy, 4u);
  ASSERT_EQ(lp.caches.size(), 2u);
  EXPECT_EQ(lp.caches[1].sharedBy, 1u);
  // The machine's own list counts every L1 data cache, of each kind: the
  // P-core's (its two threads on one) and the three E-cores'.
  ASSERT_EQ(d.caches.size(), 3u);
  const CacheInfo& l1 = d.caches[0];
  EXPECT_EQ(l1.instances, 4u);
  EXPECT_FALSE(l1.sizeKb.has_value()) << "no one size for all";
  EXPECT_FALSE(l1.sharedBy.has_value());
  EXPECT_EQ(l1.lineBytes, 64u) << "one line size for all";
  ASSERT_EQ(l1.variants.size(), 2u);
  EXPECT_EQ(l1.variants[0].sizeKb, 48u);
  EXPECT_EQ(l1.variants[0].instances, 1u);
  EXPECT_EQ(l1.variants[0].sharedBy, 2u);
  EXPECT_EQ(l1.variants[0].processors, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(l1.variants[1].sizeKb, 32u);
  EXPECT_EQ(l1.variants[1].instances, 3u);
  EXPECT_EQ(l1.variants[1].processors, (std::vector<unsigned>{2, 3, 4}));
  // L2: the P-core's 1 MB and the E-cores' two 2 MB (one shared by two).
  EXPECT_EQ(d.caches[1].instances, 3u);
  ASSERT_EQ(d.caches[1].variants.size(), 3u);
  EXPECT_EQ(d.caches[1].variants[1].sharedBy, 2u);
  EXPECT_EQ(d.caches[1].variants[2].processors, (std::vector<unsigned>{4}));
  // L3: one, of one kind, on the four processors that have it.
  EXPECT_EQ(d.caches[2].instances, 1u);
  EXPECT_TRUE(d.caches[2].variants.empty());
  EXPECT_EQ(d.caches[2].sharedBy, 4u);
  // Within a type, one kind each.
  EXPECT_TRUE(p.caches[0].variants.empty());
  EXPECT_EQ(e.caches[0].instances, 2u);
}

// Kinds of one cache that differ in their lines alone: the machine's line
// gives no size, each kind and each type of core its own.
TEST(Machine, ALineSizeAboveTheKindsOnlyWhereEveryKindHasIt) {
  std::vector<CpuidRecord> records = SmallHybrid();
  for (std::size_t i = 2; i < records.size(); ++i) records[i].subleaves.at({4, 1}).ebx = (8 - 1) << 22 | (128 - 1);
  const DecodedProcessor d = Decode(records);
  ASSERT_EQ(d.caches.size(), 3u);
  const CacheInfo& l2 = d.caches[1];
  EXPECT_FALSE(l2.lineBytes.has_value()) << *l2.lineBytes;
  ASSERT_EQ(l2.variants.size(), 3u);
  EXPECT_EQ((std::vector<std::optional<unsigned>>{l2.variants[0].lineBytes, l2.variants[1].lineBytes,
                                                   l2.variants[2].lineBytes}),
            (std::vector<std::optional<unsigned>>{64u, 128u, 128u}));
  EXPECT_EQ(d.caches[0].lineBytes, 64u);  // the L1s' lines are one size
  ASSERT_EQ(d.coreTypes.size(), 3u);
  EXPECT_EQ(d.coreTypes[0].caches[1].lineBytes, 64u);
  EXPECT_EQ(d.coreTypes[1].caches[1].lineBytes, 128u);
}

// A chiplet with stacked cache: one type of core, two kinds of L3, each in
// the machine's list and its type's with its own count and sharing.
TEST(Machine, ACacheThatDiffersWithinOneTypeOfCore) {
  std::vector<CpuidRecord> records;
  for (const std::uint32_t apic : {0u, 1u, 8u, 9u}) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x50654, apic << 24, 0, 0});
    cpu.Set(4, Cache(1, 1, 1, 64)).SetSubleaf(4, 1, Cache(3, 3, 8, apic < 8 ? 49152 : 16384));
    cpu.Set(0xB, Level(0, 1, 1, 0, apic)).SetSubleaf(0xB, 1, Level(4, 16, 2, 1, apic));
    records.push_back({cpu.Leaves(), cpu.Subleaves()});
  }
  const DecodedProcessor d = Decode(records);
  ASSERT_EQ(d.coreTypes.size(), 1u);
  for (const std::vector<CacheInfo>* caches : {&d.caches, &d.coreTypes[0].caches}) {
    ASSERT_EQ(caches->size(), 2u);
    const CacheInfo& l3 = (*caches)[1];
    EXPECT_EQ(l3.instances, 2u);
    EXPECT_FALSE(l3.sizeKb.has_value());
    EXPECT_EQ(l3.sharedBy, 2u);
    ASSERT_EQ(l3.variants.size(), 2u);
    EXPECT_EQ(l3.variants[0].sizeKb, 24u * 1024);
    EXPECT_EQ(l3.variants[1].sizeKb, 8u * 1024);
    EXPECT_EQ(l3.variants[1].processors, (std::vector<unsigned>{2, 3}));
    EXPECT_TRUE((*caches)[0].variants.empty());
    EXPECT_EQ((*caches)[0].instances, 4u);
  }
}

// One block of a package whose levels state five: the package as they
// state it, and the one recorded said so.
TEST(Machine, OneTypeIsUniformAndOneBlockIsThePackageItsLeavesState) {
  std::vector<CpuidRecord> same = {Hybrid(8, 0x20, true, 0), Hybrid(10, 0x20, true, 0)};
  const DecodedProcessor two = Decode(same);
  ASSERT_EQ(two.coreTypes.size(), 1u);
  EXPECT_EQ(two.coreTypes[0].type, CoreKind::Uniform);
  EXPECT_EQ(two.coreTypes[0].cores, 2u);
  EXPECT_EQ(two.coreTypes[0].threads, 2u);
  EXPECT_EQ(two.caches[2].sharedBy, 2u);
  EXPECT_EQ(two.coreTypes[0].caches[2].sharedBy, 2u);

  EXPECT_FALSE(two.recordedProcessors);
  ASSERT_EQ(two.warnings.size(), 1u) << "two of the five: counted as recorded, and said so";
  EXPECT_NE(two.warnings[0].find("holds 2 of the 5"), std::string::npos) << two.warnings[0];

  same.resize(1);
  const DecodedProcessor one = Decode(same);
  EXPECT_EQ(one.recordedProcessors, 1u);
  EXPECT_EQ(one.logicalProcessors, 5u);
  EXPECT_EQ(one.topology.cores, 5u);
  EXPECT_EQ(one.topology.threads, 5u);
  EXPECT_EQ(one.caches[0].instances, 5u);
  EXPECT_EQ(one.caches[2].sharedBy, 5u) << "the leaf's 32 IDs hold the package's five";
  EXPECT_EQ(one.caches[2].instances, 1u);
  ASSERT_EQ(one.coreTypes.size(), 1u);
  EXPECT_EQ(one.coreTypes[0].threads, 5u);
  ASSERT_EQ(one.warnings.size(), 1u);
  EXPECT_NE(one.warnings[0].find("holds 1 of the 5"), std::string::npos) << one.warnings[0];
  const DecodedProcessor none = Decode(std::vector<CpuidRecord>{});
  EXPECT_EQ(none.logicalProcessors, 0u);
  EXPECT_TRUE(none.coreTypes.empty());
}

// One logical processor recorded of a package its leaves state as larger:
// the package as they state it, by each maker's rule, and the L2 or L3
// instances among its cores; where the leaves give widths of IDs, not
// counts, or the package is what was recorded, the record as it is.
TEST(Machine, OneRecordedProcessorIsThePackageItsLeavesState) {
  constexpr std::uint32_t kHtt = 1u << 28, kTopologyExtensions = 1u << 22;
  struct Case {
    const char* what;
    RecordedProcessor cpu;
    unsigned logical, cores;  // 1 and 1: not extrapolated
    unsigned lastLevelInstances;
  };
  std::vector<Case> cases;
  {
    RecordedProcessor cpu;  // a Core i7-920: leaf 1 says 16 IDs, leaf 4 8 cores; 0xB's levels 2 and 8
    cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x106A5, 0x00100800, 0, kHtt});
    cpu.Set(4, {Cache(1, 1, 2, 64).eax | 7u << 26, 0, 0, 0}).SetSubleaf(4, 1, Cache(3, 2, 2, 512));
    cpu.SetSubleaf(4, 2, Cache(3, 3, 16, 8192));
    cpu.Set(0xB, Level(1, 2, 1, 0, 0)).SetSubleaf(0xB, 1, Level(4, 8, 2, 1, 0));
    cases.push_back({"Hyper-Threading, 0xB's counts over leaf 1's widths", cpu, 8, 4, 1});
  }
  {
    RecordedProcessor cpu;  // the same with 0xB's subleaf 0 alone: leaves 1 and 4 are widths there
    cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x106A5, 0x00100800, 0, kHtt});
    cpu.Set(4, {Cache(1, 1, 2, 64).eax | 7u << 26, 0, 0, 0}).Set(0xB, Level(1, 2, 1, 0, 0));
    cases.push_back({"0xB cut short", cpu, 1, 1, 1});
  }
  {
    RecordedProcessor cpu;  // a Pentium 4 with Hyper-Threading: leaf 1 alone
    cpu.Set(0, VendorLeaf(2, "GenuineIntel")).Set(1, {0xF29, 0x00020800, 0, kHtt});
    cases.push_back({"leaf 1's two threads", cpu, 2, 1, 1});
  }
  {
    RecordedProcessor cpu;  // a Core 2 Quad: two dies, each L2 shared by two cores
    cpu.Set(0, VendorLeaf(0xA, "GenuineIntel")).Set(1, {0x10677, 0x00040800, 0, kHtt});
    cpu.Set(4, {Cache(1, 1, 1, 64).eax | 3u << 26, 0, 0, 0}).SetSubleaf(4, 1, Cache(3, 2, 2, 4096));
    cases.push_back({"leaves 1 and 4", cpu, 4, 4, 2});
  }
  {
    RecordedProcessor cpu;  // a Phenom II X3: 0x80000008's three cores
    cpu.Set(0, VendorLeaf(5, "AuthenticAMD")).Set(1, {0x100F42, 0x00030800, 0, kHtt});
    cpu.Set(0x80000000, {0x8000001B, 0, 0, 0}).Set(0x80000006, {0, 0, 0x02008140, 0x0030B140});
    cpu.Set(0x80000008, {0x3030, 0, 0x2002, 0});
    cases.push_back({"AMD's cores", cpu, 3, 3, 1});
  }
  {
    RecordedProcessor cpu;  // a Ryzen 7 5700U without 0xB: 0x80000008's 16 threads, 0x8000001E's 2 a core
    cpu.Set(0, VendorLeaf(0xD, "AuthenticAMD")).Set(1, {0x860F81, 0x00100800, 0, kHtt});
    cpu.Set(0x80000000, {0x8000001E, 0, 0, 0}).Set(0x80000001, {0, 0, kTopologyExtensions, 0});
    cpu.Set(0x80000008, {0x3030, 0, 0x400F, 0}).Set(0x8000001E, {0, 0x0100, 0, 0});
    cpu.Set(0x8000001D, Cache(1, 1, 2, 64)).SetSubleaf(0x8000001D, 1, Cache(3, 2, 2, 1024));
    cpu.SetSubleaf(0x8000001D, 2, Cache(3, 3, 8, 8192));
    cases.push_back({"Zen's threads", cpu, 16, 8, 2});
  }
  {
    RecordedProcessor cpu;  // a VM of one vCPU that says so
    cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x50654, 0x00010800, 1u << 31, kHtt});
    cpu.Set(0xB, Level(0, 1, 1, 0, 0)).SetSubleaf(0xB, 1, Level(0, 1, 2, 1, 0));
    cases.push_back({"one vCPU", cpu, 1, 1, 1});
  }
  {
    RecordedProcessor cpu;  // a hybrid part's P-core: its leaves do not tell the mix
    cpu.Set(0, VendorLeaf(0x1F, "GenuineIntel")).Set(1, {0x90672, 0x00800800, 0, kHtt});
    cpu.Set(7, {0, 0, 0, 1u << 15}).Set(0xB, Level(1, 2, 1, 0, 0)).SetSubleaf(0xB, 1, Level(7, 24, 2, 1, 0));
    cases.push_back({"hybrid", cpu, 1, 1, 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedProcessor d = Decode(std::vector<CpuidRecord>{{c.cpu.Leaves(), c.cpu.Subleaves()}});
    EXPECT_EQ(d.logicalProcessors, c.logical);
    EXPECT_EQ(d.topology.packages, 1u);
    EXPECT_EQ(d.topology.cores, c.cores);
    EXPECT_EQ(d.topology.threads, c.logical);
    ASSERT_EQ(d.coreTypes.size(), 1u);
    EXPECT_EQ(d.coreTypes[0].cores, c.cores);
    const bool extrapolated = c.logical > 1;
    EXPECT_EQ(d.recordedProcessors, extrapolated ? std::optional<unsigned>(1) : std::nullopt);
    EXPECT_EQ(d.warnings.size(), extrapolated ? 1u : 0u);
    if (!d.caches.empty()) EXPECT_EQ(d.caches.back().instances, c.lastLevelInstances);
    if (extrapolated && !d.caches.empty()) EXPECT_EQ(d.caches.front().instances, c.cores) << "an L1 a core";
  }
}

// The collections' 12-core Opteron 6200: two nodes of six cores, each
// with its 6 MB L3, whole and from its first block alone; and a NetBurst
// Xeon's one block, whose leaf 1 states two threads.
TEST(Machine, TheCollectionsPackagesAsTheirLeavesStateThem) {
  std::vector<CpuidRecord> opteron = Blocks("cpuid-dumps-more", "AuthenticAMD0600F12_K15_Interlagos_CPUID3.txt");
  SKIP_WITHOUT(opteron);
  const DecodedProcessor whole = Decode(opteron);
  ASSERT_EQ(whole.caches.size(), 4u);
  EXPECT_TRUE(whole.caches[3].variants.empty());
  EXPECT_EQ(whole.caches[3].instances, 2u);
  EXPECT_EQ(whole.caches[3].sharedBy, 6u);
  EXPECT_EQ(whole.caches[3].sizeKb, 6u * 1024);
  opteron.resize(1);
  const DecodedProcessor one = Decode(opteron);
  EXPECT_EQ(one.recordedProcessors, 1u);
  EXPECT_EQ(one.topology.cores, whole.topology.cores);
  EXPECT_EQ(one.caches[3].instances, 2u);
  EXPECT_EQ(one.caches[1].instances, 6u) << "an L1 instruction cache a compute unit";

  const std::vector<CpuidRecord> xeon = Blocks("cpuid-dumps", "libcpuid-intel-xeon-cpu-2.40ghz.txt");
  SKIP_WITHOUT(xeon);
  const DecodedProcessor ht = Decode(xeon);
  EXPECT_EQ(ht.recordedProcessors, 1u);
  EXPECT_EQ(ht.topology.cores, 1u);
  EXPECT_EQ(ht.topology.threads, 2u);
}

TEST(Machine, ProcessorsWithOneApicIdAreEachAPackage) {
  // Parts before the Pentium 4 leave leaf 1's APIC ID zero: a dual Pentium III.
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(2, "GenuineIntel")).Set(1, {0x683, 0, 0, 0}).Set(2, {0x03020101, 0, 0, 0x0C040882});
  const CpuidRecord record{cpu.Leaves(), cpu.Subleaves()};
  const DecodedProcessor d = Decode(std::vector<CpuidRecord>{record, record});
  EXPECT_EQ(d.topology.packages, 2u);
  EXPECT_EQ(d.topology.cores, 2u);
  EXPECT_TRUE(d.warnings.empty()) << "no IDs at all is no fault of the dump";
  ASSERT_FALSE(d.caches.empty());
  for (const CacheInfo& c : d.caches) {
    EXPECT_EQ(c.instances, 2u) << c.level;
    EXPECT_EQ(c.sharedBy, 1u) << c.level;
  }
}

// One logical processor of a Ryzen 5 3600 (two CCXs of 3 cores, 2 threads
// each: APIC IDs 0 to 5 and 8 to 13) as a dump that kept only subleaf 0 of
// leaf 0xB records it.
CpuidRecord Matisse(std::uint32_t apic) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0x10, "AuthenticAMD")).Set(1, {0x870F10, apic << 24 | 0x0C0800, 0, 1u << 28});
  cpu.Set(0x80000000, {0x80000020, 0, 0, 0}).Set(0x80000001, {0, 0, 1u << 22, 0});
  cpu.Set(0x80000008, {0x3030, 0, 0x700B, 0}).Set(0x8000001E, {apic, 0x0100 | apic >> 1, 0, 0});
  cpu.Set(0xB, Level(1, 2, 1, 0, apic));
  return {cpu.Leaves(), cpu.Subleaves()};
}

TEST(Machine, ATopologyLeafCutShortGivesWayToTheNextSource) {
  std::vector<CpuidRecord> records;
  for (const std::uint32_t apic : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}) records.push_back(Matisse(apic));
  const DecodedProcessor d = Decode(records);
  EXPECT_EQ(d.topology.packages, 1u);
  EXPECT_EQ(d.topology.cores, 6u);
  EXPECT_EQ(d.topology.threads, 12u);
  EXPECT_TRUE(d.warnings.empty());
}

// A 4-core part without Hyper-Threading, at the APIC ID given.
CpuidRecord QuadCore(std::uint32_t apic) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x50654, apic << 24 | 0x040800, 0, 1u << 28});
  cpu.Set(4, Cache(1, 1, 1, 64)).SetSubleaf(4, 1, Cache(3, 2, 1, 2048)).SetSubleaf(4, 2, Cache(3, 3, 4, 16384));
  cpu.Set(0xB, Level(0, 1, 1, 0, apic)).SetSubleaf(0xB, 1, Level(2, 4, 2, 1, apic));
  return {cpu.Leaves(), cpu.Subleaves()};
}

TEST(Machine, RepeatedApicIdsAreCountedOnceAndSaidSo) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> ids;
    unsigned cores;
    const char* warning;
  } cases[] = {
      {"one block twice", {0, 1, 2, 3, 1}, 4,
       "1 of the 5 processors recorded repeats APIC ID 0x1 of an earlier one; the machine is counted from the 4 "
       "distinct IDs"},
      {"one ID in many blocks", {0, 1, 2, 3, 3, 3, 3}, 4,
       "3 of the 7 processors recorded repeat APIC ID 0x3 of an earlier one; the machine is counted from the 4 "
       "distinct IDs"},
      {"two IDs repeated", {0, 1, 0, 2, 1}, 3,
       "2 of the 5 processors recorded repeat the APIC IDs of earlier ones (2 different IDs); the machine is "
       "counted from the 3 distinct IDs"},
      // Only zeros in every block are a part before APIC IDs (each block a
      // package); one other ID in every block is one processor recorded again.
      {"one non-zero ID in every block", {2, 2, 2, 2}, 1,
       "3 of the 4 processors recorded repeat APIC ID 0x2 of an earlier one; the machine is counted from the 1 "
       "distinct IDs"},
  };
  for (const Case& c : cases) {
    std::vector<CpuidRecord> records;
    for (const std::uint32_t id : c.ids) records.push_back(QuadCore(id));
    const DecodedProcessor d = Decode(records, 2);
    EXPECT_EQ(d.logicalProcessors, c.cores) << c.what;
    EXPECT_EQ(d.skippedProcessors, 2u) << c.what;
    EXPECT_EQ(d.topology.packages, 1u) << c.what;
    EXPECT_EQ(d.topology.cores, c.cores) << c.what;
    EXPECT_EQ(d.warnings, std::vector<std::string>{c.warning}) << c.what;
    ASSERT_EQ(d.caches.size(), 3u) << c.what;
    EXPECT_EQ(d.caches[0].instances, c.cores) << c.what;
    // One processor kept keeps its leaf's sharing.
    EXPECT_EQ(d.caches[2].sharedBy, c.cores > 1 ? c.cores : 4u) << c.what;
  }
}

TEST(Machine, EfficiencyCoresAreLowPowerOnlyBesideAnL3TheyLack) {
  // No core has an L3 (as on parts whose L3 the leaf does not describe):
  // the E-cores are plain E-cores.
  const DecodedProcessor d = Decode(std::vector<CpuidRecord>{Hybrid(0, 0x40, false, 0), Hybrid(8, 0x20, false, 0),
                                                             Hybrid(10, 0x20, false, 0)});
  ASSERT_EQ(d.coreTypes.size(), 2u);
  EXPECT_EQ(d.coreTypes[0].type, CoreKind::Performance);
  EXPECT_EQ(d.coreTypes[1].type, CoreKind::Efficiency);
  EXPECT_EQ(d.coreTypes[1].cores, 2u);
}

TEST(Machine, ModernProcessorsWithOneApicIdShareNothingTheLeafSays) {
  // A dump put together by hand from one P-core, twice: its leaf 4 says two
  // threads share the L1 and L2 and 32 the L3, but each copy is a package.
  const CpuidRecord one = Hybrid(0, 0x40, true, 0);
  const DecodedProcessor d = Decode(std::vector<CpuidRecord>{one, one, one});
  EXPECT_EQ(d.topology.packages, 3u);
  EXPECT_EQ(d.topology.cores, 3u);
  ASSERT_EQ(d.caches.size(), 3u);
  for (const CacheInfo& c : d.caches) {
    EXPECT_EQ(c.instances, 3u) << c.level;
    EXPECT_EQ(c.sharedBy, 1u) << c.level;
  }
}

// ---- each processor's row

TEST(PlaceEveryProcessor, NumbersPackagesCoresThreadsAndCacheInstancesInTheirOrder) {
  const std::vector<ProcessorPlace> rows = PlaceEveryProcessor(SmallHybrid());
  ASSERT_EQ(rows.size(), 5u);
  struct Want {
    std::uint32_t apic;
    unsigned core, thread;
    CoreKind type;
    std::vector<unsigned> caches;  // L1 data, L2, L3 instance numbers
  } want[] = {
      {0, 0, 0, CoreKind::Performance, {0, 0, 0}},
      {1, 0, 1, CoreKind::Performance, {0, 0, 0}},
      {8, 1, 0, CoreKind::Efficiency, {1, 1, 0}},  // the two E-cores share an L2, not an L1
      {10, 2, 0, CoreKind::Efficiency, {2, 1, 0}},
      {16, 3, 0, CoreKind::LowPowerEfficiency, {3, 2}},  // no L3
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].apicId, want[i].apic);
    EXPECT_EQ(rows[i].package, 0u);
    EXPECT_EQ(rows[i].core, want[i].core);
    EXPECT_EQ(rows[i].thread, want[i].thread);
    EXPECT_EQ(rows[i].type, want[i].type);
    std::vector<unsigned> caches;
    for (const CacheUse& c : rows[i].caches) caches.push_back(c.index);
    EXPECT_EQ(caches, want[i].caches);
    ASSERT_FALSE(rows[i].caches.empty());
    EXPECT_EQ(rows[i].caches[0].level, 1u);
    EXPECT_EQ(rows[i].caches[0].type, CacheType::Data);
  }
  EXPECT_TRUE(PlaceEveryProcessor({}).empty());
}

TEST(PlaceEveryProcessor, ProcessorsWithOneApicIdAreEachAPackageOfTheirOwn) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(2, "GenuineIntel")).Set(1, {0x683, 0, 0, 0}).Set(2, {0x03020101, 0, 0, 0x0C040882});
  const CpuidRecord record{cpu.Leaves(), cpu.Subleaves()};
  const std::vector<ProcessorPlace> rows = PlaceEveryProcessor({record, record});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::vector<unsigned>{rows[0].package, rows[0].core, rows[1].package, rows[1].core}),
            (std::vector<unsigned>{0, 0, 1, 1}));
  ASSERT_FALSE(rows[1].caches.empty());
  for (const CacheUse& c : rows[1].caches) EXPECT_EQ(c.index, 1u) << c.level;
}

TEST(PlaceEveryProcessor, DiesWhereTheLeavesStateThemAndNoneWhereNoLeafDoes) {
  // The shifts of each level from the threads up, and the level type that
  // is the die. AMD's 0x80000026 lists core, complex, CCD, socket, each
  // shift its own level's; Intel's 0x1F lists SMT, core, die, each shift
  // the next level's. Where the die's shift and the one below it differ,
  // only one of them numbers the dies.
  struct Case {
    const char* what;
    std::uint32_t leaf, signature;
    std::vector<unsigned> shifts, types;
    std::vector<std::uint32_t> apics;
    std::vector<unsigned> dies;
  } cases[] = {
      {"a Zen 5 of two CCDs, one complex each", 0x80000026, 0xB40F40, {1, 4, 4, 5}, {1, 2, 3, 4},
       {0, 1, 16, 18}, {0, 0, 1, 1}},
      {"Bergamo: two complexes on each CCD", 0x80000026, 0xAA0F01, {1, 4, 5, 8}, {1, 2, 3, 4},
       {0, 16, 32, 48, 50}, {0, 0, 1, 1, 1}},
      {"Strix Point: two complexes on its one die", 0x80000026, 0xB20F40, {1, 4, 5, 5}, {1, 2, 3, 4},
       {0, 2, 16, 30}, {0, 0, 0, 0}},
      {"Intel: two dies of eight cores", 0x1F, 0xA06F0, {1, 4, 5}, {1, 2, 5},
       {0, 2, 16, 30}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<CpuidRecord> records;
    for (const std::uint32_t apic : c.apics) {
      RecordedProcessor cpu;
      const bool amd = c.leaf == 0x80000026;
      cpu.Set(0, VendorLeaf(0x1F, amd ? "AuthenticAMD" : "GenuineIntel")).Set(1, {c.signature, apic << 24, 0, 0});
      cpu.Set(0x80000000, {amd ? 0x80000028u : 0x80000008u, 0, 0, 0});
      for (std::uint32_t sub = 0; sub < c.shifts.size(); ++sub) {
        const unsigned count = 1u << c.shifts[sub];
        const CpuidRegs level = Level(c.shifts[sub], count, c.types[sub], sub, apic);
        if (sub == 0) cpu.Set(c.leaf, level);
        else cpu.SetSubleaf(c.leaf, sub, level);
      }
      records.push_back({cpu.Leaves(), cpu.Subleaves()});
    }
    const std::vector<ProcessorPlace> rows = PlaceEveryProcessor(records);
    ASSERT_EQ(rows.size(), c.apics.size()) << c.what;
    std::vector<unsigned> dies, packages;
    for (const ProcessorPlace& r : rows) {
      ASSERT_TRUE(r.die.has_value()) << c.what;
      dies.push_back(*r.die);
      packages.push_back(r.package);
      EXPECT_EQ(r.type, CoreKind::Uniform) << c.what;  // one type throughout is none
    }
    EXPECT_EQ(dies, c.dies) << c.what;
    EXPECT_EQ(packages, std::vector<unsigned>(c.apics.size(), 0)) << c.what;
  }
  // Leaf 0x1F without a die level, and leaf 0xB, say nothing of dies.
  for (const ProcessorPlace& r : PlaceEveryProcessor(SmallHybrid())) EXPECT_FALSE(r.die.has_value());
}

TEST(PlaceEveryProcessor, MeteorLakesTypesAndTheL3TheLowPowerCoresLack) {
  const std::vector<CpuidRecord> blocks = Blocks("cpuid-dumps-more", "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt");
  SKIP_WITHOUT(blocks);
  const std::vector<ProcessorPlace> rows = PlaceEveryProcessor(blocks);
  ASSERT_EQ(rows.size(), 22u);
  unsigned p = 0, e = 0, lp = 0, l3 = 0;
  for (const ProcessorPlace& r : rows) {
    p += r.type == CoreKind::Performance;
    e += r.type == CoreKind::Efficiency;
    lp += r.type == CoreKind::LowPowerEfficiency;
    for (const CacheUse& c : r.caches) l3 += c.level == 3;
  }
  EXPECT_EQ((std::vector<unsigned>{p, e, lp, l3}), (std::vector<unsigned>{12, 8, 2, 20}));
  EXPECT_EQ(rows.back().core, 15u);  // 16 cores
}

TEST(StatedFrequencies, LeafSixteenWhereItStatesThem) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0x16, "GenuineIntel")).Set(1, {0x906A2, 0, 0, 0}).Set(0x16, {2100, 4900, 100, 0});
  const auto f = StatedFrequenciesOf(cpu);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ((std::vector<unsigned>{*f->baseMhz, *f->maxMhz, *f->busMhz}), (std::vector<unsigned>{2100, 4900, 100}));
  cpu.Set(0x16, {0, 0, 100, 0});
  EXPECT_FALSE(StatedFrequenciesOf(cpu)->baseMhz.has_value());
  cpu.Set(0x16, {});
  EXPECT_FALSE(StatedFrequenciesOf(cpu).has_value());
  cpu.Set(0, VendorLeaf(0x15, "GenuineIntel")).Set(0x16, {2100, 4900, 100, 0});  // past the highest leaf
  EXPECT_FALSE(StatedFrequenciesOf(cpu).has_value());
}

TEST(Machine, AddressSizesFromLeaf0x80000008) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, "AuthenticAMD")).Set(0x80000000, {0x80000008, 0, 0, 0});
  cpu.Set(0x80000008, {0x00003028, 0, 0, 0});
  const auto sizes = Decode(cpu).addressSizes;
  ASSERT_TRUE(sizes.has_value());
  EXPECT_EQ(sizes->physicalBits, 40u);
  EXPECT_EQ(sizes->virtualBits, 48u);
  cpu.Set(0x80000000, {0x80000004, 0, 0, 0});
  EXPECT_FALSE(Decode(cpu).addressSizes.has_value());
}

// ---- the machine beyond the processors read

// Two packages of 4 cores with 2 threads each, as Linux's /sys describes
// them: processor n is thread n / 8 of core n % 4 in package (n / 4) % 2.
std::vector<OnlineProcessor> TwoPackages() {
  std::vector<OnlineProcessor> online;
  for (unsigned cpu = 0; cpu < 16; ++cpu) {
    OnlineProcessor p;
    p.cpu = cpu;
    p.package = static_cast<int>((cpu / 4) % 2);
    p.core = std::to_string(cpu % 8) + "," + std::to_string(cpu % 8 + 8);
    const std::string package = p.package == 0 ? "0-3,8-11" : "4-7,12-15";
    p.caches = {{1, 'D', 32, p.core, 2}, {1, 'I', 32, p.core, 2}, {2, 'U', 1024, p.core, 2},
                {3, 'U', 16384, package, 8}};
    online.push_back(p);
  }
  return online;
}

TEST(Machine, UnderAMaskTheSystemCountsEveryOnlineProcessor) {
  // Processors 0 and 8 read (two threads of one core): one L3 shared by 2.
  std::vector<CpuidRecord> two = {QuadCore(0), QuadCore(1)};
  DecodedProcessor d = Decode(two, 14);
  ASSERT_EQ(d.caches.size(), 3u);
  decode::CountEveryOnlineProcessor(d, {0, 8}, TwoPackages());
  EXPECT_EQ(d.processorsRead, (std::vector<unsigned>{0, 8}));
  EXPECT_EQ(d.processorsNotUsable, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(d.topology.packages, 2u);
  EXPECT_EQ(d.topology.cores, 8u);
  EXPECT_EQ(d.topology.threads, 16u);
  EXPECT_EQ(d.logicalProcessors, 2u) << "those read";
  EXPECT_EQ(d.caches[0].instances, 8u);
  EXPECT_EQ(d.caches[0].sharedBy, 2u);
  EXPECT_EQ(d.caches[2].instances, 2u);
  EXPECT_EQ(d.caches[2].sharedBy, 8u);
  ASSERT_EQ(d.coreTypes.size(), 1u);
  EXPECT_EQ(d.coreTypes[0].threads, 16u);
  EXPECT_EQ(d.coreTypes[0].caches[2].instances, 2u);

  // Every one read, or a system that describes none: the walk's own count.
  const DecodedProcessor read = Decode(two);
  for (const std::vector<unsigned>& cpus : {std::vector<unsigned>{0, 1}, std::vector<unsigned>{}}) {
    DecodedProcessor whole = read;
    std::vector<OnlineProcessor> online = TwoPackages();
    online.resize(cpus.size());
    decode::CountEveryOnlineProcessor(whole, cpus, online);
    EXPECT_TRUE(whole.processorsNotUsable.empty());
    EXPECT_EQ(whole.topology.threads, 2u);
    EXPECT_EQ(whole.caches[2].sharedBy, 2u);
  }
}

// Processor n of TwoPackages as its own leaves describe it: thread n / 8
// of core n % 4 in package (n / 4) % 2, two threads on each L1 and L2,
// eight on each L3.
CpuidRecord OfTwoPackages(unsigned cpu) {
  const std::uint32_t apic = ((cpu / 4) % 2) << 3 | (cpu % 4) << 1 | cpu / 8;
  RecordedProcessor r;
  r.Set(0, VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x50654, apic << 24 | 0x080800, 0, 1u << 28});
  r.Set(4, Cache(1, 1, 2, 64)).SetSubleaf(4, 1, Cache(2, 1, 2, 64)).SetSubleaf(4, 2, Cache(3, 2, 2, 2048));
  r.SetSubleaf(4, 3, Cache(3, 3, 8, 16384));
  r.Set(0xB, Level(1, 2, 1, 0, apic)).SetSubleaf(0xB, 1, Level(3, 8, 2, 1, apic));
  return {r.Leaves(), r.Subleaves()};
}

TEST(Machine, UnderAMaskEveryProcessorIsNumberedAsTheWalkOfAllNumbersIt) {
  std::vector<CpuidRecord> all;
  for (unsigned cpu = 0; cpu < 16; ++cpu) all.push_back(OfTwoPackages(cpu));
  const std::vector<ProcessorPlace> whole = PlaceEveryProcessor(all);
  ASSERT_EQ(whole.size(), 16u);
  for (const std::vector<unsigned>& read : {std::vector<unsigned>{13}, std::vector<unsigned>{5, 8},
                                            std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}}) {
    std::vector<CpuidRecord> some;
    for (const unsigned cpu : read) some.push_back(OfTwoPackages(cpu));
    std::vector<ProcessorPlace> places = PlaceEveryProcessor(some);
    std::map<unsigned, ProcessorPlace> notRead;
    ASSERT_TRUE(decode::PlaceBySystem(places, read, TwoPackages(), notRead));
    EXPECT_EQ(notRead.size(), 16 - read.size());
    for (unsigned cpu = 0; cpu < 16; ++cpu) {
      const auto at = std::find(read.begin(), read.end(), cpu);
      const ProcessorPlace& p = at != read.end() ? places[at - read.begin()] : notRead.at(cpu);
      const std::string what = "processor " + std::to_string(cpu) + " of " + std::to_string(read.size()) + " read";
      EXPECT_EQ(p.package, whole[cpu].package) << what;
      EXPECT_EQ(p.core, whole[cpu].core) << what;
      EXPECT_EQ(p.thread, whole[cpu].thread) << what;
      ASSERT_EQ(p.caches.size(), whole[cpu].caches.size()) << what;
      for (std::size_t c = 0; c < p.caches.size(); ++c) {
        EXPECT_EQ(std::tie(p.caches[c].level, p.caches[c].type, p.caches[c].index),
                  std::tie(whole[cpu].caches[c].level, whole[cpu].caches[c].type, whole[cpu].caches[c].index))
            << what;
      }
      if (at != read.end()) EXPECT_EQ(p.apicId, whole[cpu].apicId) << what;
    }
  }
  // A processor read that the system does not place: nothing renumbered.
  std::vector<ProcessorPlace> places = PlaceEveryProcessor({OfTwoPackages(3)});
  std::map<unsigned, ProcessorPlace> notRead;
  std::vector<OnlineProcessor> without3 = TwoPackages();
  without3.erase(without3.begin() + 3);
  EXPECT_FALSE(decode::PlaceBySystem(places, {3}, without3, notRead));
  EXPECT_EQ(places[0].core, 0u);
  EXPECT_TRUE(notRead.empty());
}

// A hybrid under a mask: the system tells each cache's sharers, not which
// kind is whose, so a cache of two kinds keeps the sharing of each kind read.
TEST(Machine, UnderAMaskAHybridsCachesOfTwoKindsKeepTheirOwnSharing) {
  const std::vector<CpuidRecord> hybrid = SmallHybrid();
  // Processors 0 (a P-core's thread) and 2 (an E-core) read, of the five.
  DecodedProcessor d = Decode(std::vector<CpuidRecord>{hybrid[0], hybrid[2]}, 3);
  ASSERT_FALSE(d.caches[0].variants.empty());
  const std::optional<unsigned> l1Sharing = d.caches[0].sharedBy;
  const std::vector<CacheVariant> l1Kinds = d.caches[0].variants;
  std::vector<OnlineProcessor> online;
  const char* cores[] = {"0-1", "0-1", "2", "3", "4"};
  const char* l2[] = {"0-1", "0-1", "2-3", "2-3", "4"};
  for (unsigned cpu = 0; cpu < 5; ++cpu) {
    OnlineProcessor p;
    p.cpu = cpu;
    p.package = 0;
    p.core = cores[cpu];
    const unsigned coreSharers = cpu < 2 ? 2 : 1, l2Sharers = cpu < 4 ? 2 : 1;
    p.caches = {{1, 'D', 48, p.core, coreSharers}, {2, 'U', 1024, l2[cpu], l2Sharers}};
    if (cpu < 4) p.caches.push_back({3, 'U', 16384, "0-3", 4});
    online.push_back(p);
  }
  decode::CountEveryOnlineProcessor(d, {0, 2}, online);
  EXPECT_EQ(d.topology.threads, 5u);
  EXPECT_EQ(d.topology.cores, 4u);
  const CacheInfo& l1 = d.caches[0];
  EXPECT_EQ(l1.instances, 4u);
  EXPECT_EQ(l1.sharedBy, l1Sharing) << "not the P-core's 2 from the system";
  ASSERT_EQ(l1.variants.size(), l1Kinds.size());
  for (std::size_t i = 0; i < l1Kinds.size(); ++i) EXPECT_EQ(l1.variants[i].sharedBy, l1Kinds[i].sharedBy) << i;
  ASSERT_EQ(d.caches.size(), 3u);
  EXPECT_EQ(d.caches[2].instances, 1u);
  EXPECT_EQ(d.caches[2].sharedBy, 4u);
}

TEST(ProcessorList, ReadsTheSystemsListsAndNothingElse) {
  const struct {
    const char* text;
    std::vector<unsigned> cpus;
  } cases[] = {
      {"0-3,8", {0, 1, 2, 3, 8}}, {"5", {5}}, {"0,2-3", {0, 2, 3}}, {"", {}},
      {"3-1", {}}, {"a", {}}, {"1;2", {}}, {"0-", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessorList(c.text), c.cpus) << c.text;
}

// ---- grouping

TEST(Groups, SetAsideOnlyWhatDiffersFromOneProcessorToTheNext) {
  const std::vector<CpuidRecord> hybrid = SmallHybrid();
  EXPECT_EQ(decode::Groups(hybrid), (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}, {4}}));
  // Two threads of one core differ in their IDs alone.
  EXPECT_FALSE(hybrid[0].leaves == hybrid[1].leaves && hybrid[0].subleaves == hybrid[1].subleaves);
  const CpuidRecord a = decode::WithoutPerProcessorFields(hybrid[0]);
  const CpuidRecord b = decode::WithoutPerProcessorFields(hybrid[1]);
  EXPECT_TRUE(a.leaves == b.leaves && a.subleaves == b.subleaves);
}

TEST(Groups, OnRealMachines) {
  struct Case {
    const char* folder;
    const char* name;
    std::size_t groups;
  } cases[] = {
      {"cpuid-dumps-more", "GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt", 2},
      {"cpuid-dumps-more", "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt", 3},
      {"cpuid-dumps-more", "AuthenticAMD0B20F40_K20_StrixPoint_06_CPUID.txt", 2},
      {"cpuid-dumps-modern", "AuthenticAMD0830F10_K17_Rome_CPUID.txt", 1},
      {"cpuid-dumps-modern", "GenuineIntel00806F8_SapphireRapids_06_CPUID.txt", 1},
      {"cpuid-dumps-modern", "AuthenticAMD0100F42_K10_Shanghai_CPUID.txt", 1},
      {"cpuid-dumps-more", "CentaurHauls00307B2_KX6000_01_CPUID.txt", 1},  // temperatures differ
      {"cpuid-dumps", "GenuineIntel0000673_P3_Tanner_CPUID.txt", 1},       // serial numbers differ
      {"cpuid-dumps", "GenuineIntel0000543_P55C_CPUID.txt", 2},            // two steppings
  };
  std::size_t read = 0;
  for (const Case& c : cases) {
    const std::vector<CpuidRecord> blocks = Blocks(c.folder, c.name);
    if (blocks.empty()) continue;
    ++read;
    EXPECT_EQ(decode::Groups(blocks).size(), c.groups) << c.name;
  }
  if (read == 0) GTEST_SKIP() << "no shared dumps here";
}

// ---- the public entry point for answers of one's own

TEST(DecodeProcessors, OneFunctionPerProcessorAnswersAsTheRecords) {
  const std::vector<CpuidRecord> blocks = Blocks("cpuid-dumps-more", "GenuineIntel0090672_AlderLake_01_LC_BC_CPUID.txt");
  SKIP_WITHOUT(blocks);
  std::vector<RecordedProcessor> cpus(blocks.begin(), blocks.end());
  std::vector<CpuidFunction> functions;
  for (RecordedProcessor& cpu : cpus) {
    functions.push_back([&cpu](std::uint32_t leaf, std::uint32_t subleaf) {
      const CpuidRegs r = cpu.Cpuid(leaf, subleaf);
      return CpuidAnswer{r.eax, r.ebx, r.ecx, r.edx};
    });
  }
  const DecodedProcessor d = DecodeProcessor(functions);
  EXPECT_EQ(d.logicalProcessors, 24u);
  EXPECT_EQ(d.topology.cores, 16u);
  ASSERT_EQ(d.coreTypes.size(), 2u);
  EXPECT_EQ(d.coreTypes[1].microarchitecture, "Gracemont");
  EXPECT_EQ(d.coreTypes[1].threads, 8u);
}

}  // namespace
}  // namespace vornix

namespace vornix {
namespace {

// Answers as its record does, counting the leaves asked of it.
class CountingProcessor final : public Processor {
 public:
  explicit CountingProcessor(const CpuidRecord& record) : cpu_(record) {}
  bool CpuidAvailable() override { return cpu_.CpuidAvailable(); }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    ++reads;
    return cpu_.Cpuid(leaf, subleaf);
  }
  bool GuardedCpuidLeaf0() override { return cpu_.GuardedCpuidLeaf0(); }
  bool TrySse() override { return cpu_.TrySse(); }
  std::uint64_t SerializedTimestamp() override { return cpu_.SerializedTimestamp(); }
  int ReadCyrixDir0() override { return cpu_.ReadCyrixDir0(); }
  bool ReadXcr0(std::uint64_t& xcr0) override { return cpu_.ReadXcr0(xcr0); }
  std::uint64_t PermittedXstate() override { return cpu_.PermittedXstate(); }
  const char* KernelFlags() override { return cpu_.KernelFlags(); }
  std::size_t reads = 0;

 private:
  RecordedProcessor cpu_;
};

// Each group of agreeing processors is read through once, in full, its
// first one's place with it; of every other processor only its place, and
// its caches where its sharing counts are its own. The answer is the one
// each processor read in full gives, each one's row and the first one's
// stated frequencies with it.
TEST(Machine, EachGroupIsDecodedOnceAndTheOthersForTheirPlace) {
  std::vector<CpuidRecord> odd = SmallHybrid();
  odd[3].leaves.at(4).eax ^= 1u << 14;  // its L1 shared by two: a sharing count of its own
  const std::vector<std::pair<const char*, std::vector<CpuidRecord>>> machines = {
      {"uniform", {QuadCore(0), QuadCore(1), QuadCore(2), QuadCore(3)}},
      {"hybrid", SmallHybrid()},
      {"hybrid, one E-core's sharing its own", odd},
  };
  for (const auto& [what, records] : machines) {
    SCOPED_TRACE(what);
    std::vector<CountingProcessor> counting(records.begin(), records.end());
    std::vector<Processor*> cpus;
    for (CountingProcessor& c : counting) cpus.push_back(&c);
    const DecodedMachine machine = DecodeMachine(records, cpus);
    const DecodedProcessor& d = machine.view;
    const DecodedProcessor alone = Decode(records);
    EXPECT_EQ(d.topology.threads, alone.topology.threads);
    EXPECT_EQ(d.coreTypes.size(), alone.coreTypes.size());
    EXPECT_EQ(d.caches.size(), alone.caches.size());
    EXPECT_EQ(d.flags, alone.flags);
    ASSERT_EQ(machine.places.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      RecordedProcessor own(records[i]);
      EXPECT_EQ(machine.places[i].apicId, decode::PlaceOf(decode::Leaves(own)).apicId) << i;
    }
    RecordedProcessor first(records.front());
    const auto stated = StatedFrequenciesOf(first);
    ASSERT_EQ(machine.stated.has_value(), stated.has_value());
    if (stated) EXPECT_EQ(machine.stated->maxMhz, stated->maxMhz);

    const auto groups = decode::Groups(records);
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      CountingProcessor full(records[i]), place(records[i]), caches(records[i]), package(records[i]);
      Decode(full);
      decode::PlaceOf(decode::Leaves(place));
      // A recording's first processor is asked besides for the package its leaves state.
      if (i == 0) decode::StatedPackageOf(decode::Leaves(package));
      const decode::Leaves cacheLeaves(caches);
      decode::CacheHierarchy(cacheLeaves);
      const bool first = std::any_of(groups.begin(), groups.end(), [i](const auto& g) { return g.front() == i; });
      if (first) {
        EXPECT_LE(counting[i].reads, full.reads + place.reads + package.reads) << "read in full once, and its place";
      } else if (what == std::string("hybrid, one E-core's sharing its own") && i == 3) {
        EXPECT_EQ(counting[i].reads, place.reads + caches.reads - 2) << "its place and caches, leaf 0 and 0x80000000 once";
      } else {
        EXPECT_EQ(counting[i].reads, place.reads) << "its place alone";
      }
    }
  }
}

}  // namespace
}  // namespace vornix
