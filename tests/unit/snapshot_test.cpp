#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpu/cpu_probe.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "test_support.h"

namespace vornix {
namespace {

using test::VendorLeaf;

// Distinct answers for every leaf the snapshot may read, so a field filled
// from the wrong leaf shows.
RecordedProcessor FullProcessor(std::uint32_t highestStandard, std::uint32_t highestExtended) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(highestStandard, "GenuineIntel"));
  cpu.Set(1, {0x00000673, 0x11, 0x12, 0x0387F9FF});
  cpu.Set(2, {0x03020101, 0x21, 0x22, 0x0C040843});
  cpu.Set(0x80000000, {highestExtended, 0, 0, 0});
  cpu.Set(0x80000001, {0x31, 0x32, 0x33, 0x80000034});
  cpu.Set(0x80000002, {0x20202020, 0x20202020, 0x4D445841, 0x20202020});
  cpu.Set(0x80000003, {0x41, 0x42, 0x43, 0x44});
  cpu.Set(0x80000004, {0x51, 0x52, 0x53, 0x54});
  cpu.Set(0x80000005, {0x61, 0x62, 0x63, 0x64});
  cpu.Set(0x80000006, {0x71, 0x72, 0x73, 0x74});
  return cpu;
}

struct RangeCase {
  const char* label;
  std::uint32_t highestExtended;
  std::vector<std::uint32_t> extendedLeaves;  // after 0x80000000, in order
  std::int32_t yields;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }


class SnapshotRange : public testing::TestWithParam<RangeCase> {};

TEST_P(SnapshotRange, ReadsTheExtendedLeavesItsHighestLeafBringsInInOrder) {
  const RangeCase& c = GetParam();
  RecordedProcessor cpu = FullProcessor(2, c.highestExtended);
  CpuidSnapshot s{};
  EXPECT_EQ(TakeSnapshot(cpu, s), c.yields);

  std::vector<std::uint32_t> expected = {0, 1, 2, 0x80000000};
  expected.insert(expected.end(), c.extendedLeaves.begin(), c.extendedLeaves.end());
  EXPECT_EQ(cpu.CpuidLog(), expected);

  auto read = [&](std::uint32_t leaf) {
    return std::find(c.extendedLeaves.begin(), c.extendedLeaves.end(), leaf) != c.extendedLeaves.end();
  };
  EXPECT_EQ(s.l2Info[0], read(0x80000006) ? 0x71u : 0u);
  EXPECT_EQ(s.l1Info[3], read(0x80000005) ? 0x64u : 0u);
  EXPECT_EQ(s.brand[0], read(0x80000002) ? 0x20 : 0);
  EXPECT_EQ(s.brand[44], read(0x80000004) ? 0x54 : 0);
  EXPECT_EQ(s.extendedFeatures, read(0x80000001) ? 0x80000034u : 0u);
  // The standard part is the same for every range.
  EXPECT_EQ(s.signature, 0x673u);
  EXPECT_EQ(s.standardFeatures, 0x0387F9FFu);
  EXPECT_EQ(s.descriptors[0], 0x03020101u);
  EXPECT_EQ(s.descriptors[3], 0x0C040843u);
}

INSTANTIATE_TEST_SUITE_P(
    ByHighestExtendedLeaf, SnapshotRange,
    testing::Values(
        RangeCase{"none", 0, {}, 0},
        // P6 parts answer 0x80000000 with leaf-2 data: below 0x80000001 all the same.
        RangeCase{"leaf2Echo", 0x03020101, {}, 0x03020101},
        RangeCase{"exactly80000000", 0x80000000, {}, static_cast<std::int32_t>(0x80000000)},
        RangeCase{"only1", 0x80000001, {0x80000001}, 1},
        RangeCase{"upTo3", 0x80000003, {0x80000001}, 1},
        RangeCase{"brand", 0x80000004, {0x80000002, 0x80000003, 0x80000004, 0x80000001}, 1},
        RangeCase{"l1", 0x80000005, {0x80000005, 0x80000002, 0x80000003, 0x80000004, 0x80000001}, 1},
        RangeCase{"l2", 0x80000006,
                  {0x80000006, 0x80000005, 0x80000002, 0x80000003, 0x80000004, 0x80000001}, 1},
        RangeCase{"beyond", 0x80000008,
                  {0x80000006, 0x80000005, 0x80000002, 0x80000003, 0x80000004, 0x80000001}, 1}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.label); });

TEST(Snapshot, HighestStandardLeafZeroRefreshesOnlyTheVendor) {
  RecordedProcessor cpu = FullProcessor(0, 0x80000008);
  CpuidSnapshot s{};
  s.signature = 0xAAAA;
  EXPECT_EQ(TakeSnapshot(cpu, s), 1);
  EXPECT_EQ(cpu.CpuidLog(), std::vector<std::uint32_t>{0});
  EXPECT_EQ(std::memcmp(s.vendor, "GenuineIntel", 12), 0);
  EXPECT_EQ(s.signature, 0xAAAAu);
}

TEST(Snapshot, HighestStandardLeafOneStillReadsLeafTwo) {
  RecordedProcessor cpu = FullProcessor(1, 0);
  CpuidSnapshot s{};
  TakeSnapshot(cpu, s);
  EXPECT_EQ(cpu.CpuidLog(), (std::vector<std::uint32_t>{0, 1, 2, 0x80000000}));
  EXPECT_EQ(s.descriptors[0], 0x03020101u);
}

TEST(Snapshot, WithoutCpuidTheRecordIsLeftAsItWas) {
  RecordedProcessor cpu = FullProcessor(2, 0x80000008);
  cpu.SetCpuidAvailable(false);
  CpuidSnapshot s;
  std::memset(&s, 0x5A, sizeof s);
  const CpuidSnapshot before = s;
  EXPECT_EQ(TakeSnapshot(cpu, s), -1);
  EXPECT_TRUE(cpu.CpuidLog().empty());
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

// Many P6 parts (and qemu) answer a leaf beyond their highest with the
// highest standard leaf's registers: leaf 0x80000000 then reads as leaf-2
// data. Taken as "some extended leaves", that would fill the L1 and brand
// fields with leaf-2 bytes.
TEST(Snapshot, AnEchoedLeafBelow80000001MeansNoExtendedLeaves) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(2, "GenuineIntel"))
      .Set(1, {0x00000652, 0, 0, 0x0183F9FF})
      .Set(2, {0x03020101, 0, 0, 0x0C040843})
      .SetUnrecorded(RecordedProcessor::Unrecorded::EchoHighestStandard);
  EXPECT_EQ(cpu.Cpuid(0x80000000).eax, 0x03020101u);
  CpuidSnapshot s{};
  EXPECT_EQ(TakeSnapshot(cpu, s), 0x03020101);
  EXPECT_EQ(cpu.CpuidLog().back(), 0x80000000u) << "no extended leaf read after it";
  for (std::uint32_t w : s.l1Info) EXPECT_EQ(w, 0u);
  EXPECT_EQ(s.brand[0], 0);
  EXPECT_EQ(s.extendedFeatures, 0u);
}

TEST(Snapshot, RegistersAreStoredLowestByteFirst) {
  RecordedProcessor cpu = FullProcessor(2, 0x80000004);
  CpuidSnapshot s{};
  TakeSnapshot(cpu, s);
  const std::uint8_t brandStart[] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 'A', 'X', 'D', 'M'};
  EXPECT_EQ(std::memcmp(s.brand, brandStart, sizeof brandStart), 0);
}

struct VendorTextCase {
  const char* label;
  const char bytes[13];
  std::string text;
};
void PrintTo(const VendorTextCase& c, std::ostream* os) { *os << c.label; }


class VendorText : public testing::TestWithParam<VendorTextCase> {};

TEST_P(VendorText, EndsAtTheFirstZeroByteOrAfterTwelve) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0, GetParam().bytes));
  CpuidSnapshot s{};
  CpuProbe probe(cpu, s);
  EXPECT_TRUE(probe.Probe());
  EXPECT_EQ(probe.GetVendorId(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VendorText,
    testing::Values(VendorTextCase{"intel", "GenuineIntel", "GenuineIntel"},
                    VendorTextCase{"innerZero", {'A', 'B', 'C', 0, 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0},
                                   "ABC"},
                    VendorTextCase{"umc", {'U', 'M', 'C', ' ', 'U', 'M', 'C', ' ', 'U', 'M', 'C', 0, 0},
                                   "UMC UMC UMC"},
                    VendorTextCase{"allZero", {}, ""}),
    [](const testing::TestParamInfo<VendorTextCase>& info) { return std::string(info.param.label); });

TEST(CpuProbe, AccessorsPickTheirBitsOfTheSnapshot) {
  CpuidSnapshot s{};
  s.signature = 0x0009'3EFA;  // extended model 9, type 3, family 14, model 15, stepping 10
  s.l1Info[1] = 0x11223344;   // EBX: TLB
  s.l1Info[2] = 0x40020140;   // ECX: L1 data
  s.l1Info[3] = 0xAABBCCDD;   // EDX: L1 code
  RecordedProcessor cpu;
  CpuProbe probe(cpu, s);     // reads without probing
  EXPECT_EQ(probe.GetFamily(), 14u);
  EXPECT_EQ(probe.GetModel(), 15u);
  EXPECT_EQ(probe.GetStepping(), 10u);
  EXPECT_EQ(probe.GetType(), 3u);
  EXPECT_EQ(probe.GetTlbByte(24), 0x11u);
  EXPECT_EQ(probe.GetTlbByte(0), 0x44u);
  EXPECT_EQ(probe.GetL1DataByte(16), 0x02u);
  EXPECT_EQ(probe.GetL1CodeByte(8), 0xCCu);
  EXPECT_EQ(probe.GetL1CodeByte(8 + 32), 0xCCu);  // the shift counts modulo 32
}

TEST(CpuProbe, FamilyFifteenStaysFifteenWhateverTheExtendedFamily) {
  CpuidSnapshot s{};
  s.signature = 0x0080'0F00;
  RecordedProcessor cpu;
  EXPECT_EQ(CpuProbe(cpu, s).GetFamily(), 15u);
}

TEST(CpuProbe, ProbesOnceAndAnswersTheSameOnASecondCall) {
  RecordedProcessor cpu = FullProcessor(2, 0);
  CpuidSnapshot s{};
  CpuProbe probe(cpu, s);
  EXPECT_TRUE(probe.Probe());
  const auto leaves = cpu.CpuidLog().size();
  EXPECT_TRUE(probe.Probe());
  EXPECT_EQ(cpu.CpuidLog().size(), leaves);

  RecordedProcessor none;
  none.SetCpuidAvailable(false);
  CpuProbe absent(none, s);
  EXPECT_FALSE(absent.Probe());
  EXPECT_FALSE(absent.Probe());
}

}  // namespace
}  // namespace vornix
