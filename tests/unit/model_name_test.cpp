// Model names: every row of every maker's table, the catch-alls and the
// fallbacks, through the recorded processor and the real ModelName.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cpu_probe.h"
#include "ident/ident.h"
#include "cpu/recorded_processor.h"
#include "test_support.h"

namespace vornix {
namespace {

constexpr std::uint32_t Sig(std::uint32_t family, std::uint32_t model, std::uint32_t stepping,
                            std::uint32_t type = 0, std::uint32_t extModel = 0, std::uint32_t extFamily = 0) {
  return extFamily << 20 | extModel << 16 | type << 12 | family << 8 | model << 4 | stepping;
}

// Leaf-2 registers from their 16 bytes, count byte first.
CpuidRegs Leaf2(std::initializer_list<std::uint8_t> bytes) {
  std::uint32_t words[4] = {};
  int i = 0;
  for (std::uint8_t b : bytes) words[i / 4] |= std::uint32_t{b} << (8 * (i % 4)), ++i;
  return {words[0], words[1], words[2], words[3]};
}

// One round of descriptors holding just this level-2 descriptor.
CpuidRegs OnlyL2(std::uint8_t descriptor) { return Leaf2({1, descriptor}); }

struct NameCase {
  std::string label;
  std::string vendor;  // up to 12 bytes; shorter ones are padded with zeros
  std::uint32_t signature;
  std::string expected;
  CpuidRegs leaf2 = {};
  std::optional<std::uint8_t> dir0 = std::nullopt;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

RecordedProcessor Recorded(const NameCase& c) {
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(2, c.vendor)).Set(1, {c.signature, 0, 0, 0}).Set(2, c.leaf2).SetDir0(c.dir0);
  return cpu;
}

std::vector<NameCase> IntelCases() {
  const std::string v = "GenuineIntel";
  return {
      {"intelFamily0", v, Sig(0, 0, 0), "Unknown"},
      {"intelFamily2", v, Sig(2, 5, 1), "Unknown"},
      {"intel386", v, Sig(3, 0, 0), "386"},
      {"intel486m0", v, Sig(4, 0, 0), "486DX"},
      {"intel486m1", v, Sig(4, 1, 5), "486DX"},
      {"intel486m2", v, Sig(4, 2, 0), "486SX"},
      {"intel486m3", v, Sig(4, 3, 0), "486DX2"},
      {"intel486m4", v, Sig(4, 4, 0), "486SL"},
      {"intel486m5", v, Sig(4, 5, 0), "486SX2"},
      {"intel486m6", v, Sig(4, 6, 0), "Unknown 486"},
      {"intel486m7", v, Sig(4, 7, 0), "486DX2 WB"},
      {"intel486m8", v, Sig(4, 8, 0), "486DX4"},
      {"intel486m9", v, Sig(4, 9, 0), "486DX4 WB"},
      {"intel486m10", v, Sig(4, 10, 0), "Unknown 486"},
      {"intel486m15", v, Sig(4, 15, 15), "Unknown 486"},
      {"p5m0", v, Sig(5, 0, 7), "Early P5(A step)"},
      {"p5m1s3", v, Sig(5, 1, 3), "P5 B1 FDIV bug"},
      {"p5m1s5", v, Sig(5, 1, 5), "P5 C1 FDIV bug"},
      {"p5m1s7", v, Sig(5, 1, 7), "P5 D1"},
      {"p5m1s10", v, Sig(5, 1, 10), "P54C overdrive for P5 socket"},
      {"p5m1s0", v, Sig(5, 1, 0), "P5"},
      {"p5m1s4", v, Sig(5, 1, 4), "P5"},
      {"p5m1s15", v, Sig(5, 1, 15), "P5"},
      {"p54cS1", v, Sig(5, 2, 1), "P54C B1 FDIV bug"},
      {"p54cS2", v, Sig(5, 2, 2), "P54C B3 FDIV bug"},
      {"p54cS3", v, Sig(5, 2, 3), "P54C"},
      {"p54cS4", v, Sig(5, 2, 4), "P54C B5"},
      {"p54cS5", v, Sig(5, 2, 5), "P54C C2/mA1"},
      {"p54cS6", v, Sig(5, 2, 6), "P54C E0"},
      {"p54cS11", v, Sig(5, 2, 11), "P54C cB1, mcB1"},
      {"p54cS12", v, Sig(5, 2, 12), "P54C cC0, mcC0, acC0"},
      {"p54cS0", v, Sig(5, 2, 0), "P54C"},
      {"p54cS13", v, Sig(5, 2, 13), "P54C"},
      {"p24tS1", v, Sig(5, 3, 1), "P24T B1, B2 - version 1.x"},
      {"p24tS2", v, Sig(5, 3, 2), "P24B C0 - version 2.x"},
      {"p24tS0", v, Sig(5, 3, 0), "P24T"},
      {"p55cS3", v, Sig(5, 4, 3), "P55C(MMX) xB1/mxB1"},
      {"p55cS4", v, Sig(5, 4, 4), "P55C(MMX) xA3/mxA3/oxA3"},
      {"p55cS1", v, Sig(5, 4, 1), "P55C(MMX)"},
      {"p5m5", v, Sig(5, 5, 0), "DX4 OverDrive ?"},
      {"p5m6", v, Sig(5, 6, 0), "P5 OverDrive ?"},
      {"p5m7", v, Sig(5, 7, 0), "P54C"},
      {"p5m8", v, Sig(5, 8, 2), "P55 MMX(low voltage) "},
      {"p5m9", v, Sig(5, 9, 0), "Unknown Pentium"},
      {"p5m15", v, Sig(5, 15, 0), "Unknown Pentium"},
      {"pproM0", v, Sig(6, 0, 3), "Pentium Pro A"},
      {"pproS1", v, Sig(6, 1, 1), "Pentium Pro B0"},
      {"pproS2", v, Sig(6, 1, 2), "Pentium Pro C0"},
      {"pproS6", v, Sig(6, 1, 6), "Pentium Pro sA0"},
      {"pproS7", v, Sig(6, 1, 7), "Pentium Pro sA1"},
      {"pproS9", v, Sig(6, 1, 9), "Pentium Pro sB1"},
      {"pproS0", v, Sig(6, 1, 0), "Pentium Pro"},
      {"pproS10", v, Sig(6, 1, 10), "Pentium Pro"},
      {"p6m2", v, Sig(6, 2, 0), "P6"},
      {"klamathS2T0", v, Sig(6, 3, 2, 0), "Pentium II Klamath"},
      {"klamathS2T1", v, Sig(6, 3, 2, 1), "P II overdrive for PPro"},
      {"klamathS2T2", v, Sig(6, 3, 2, 2), "Unknown"},
      {"klamathS2T3", v, Sig(6, 3, 2, 3), "Unknown"},
      {"klamathS3", v, Sig(6, 3, 3), "Pentium II Klamath C0"},
      {"klamathS4", v, Sig(6, 3, 4), "Pentium II Klamath C1"},
      {"klamathS5", v, Sig(6, 3, 5), "Pentium II Klamath"},
      {"klamathS3Type1", v, Sig(6, 3, 3, 1), "Pentium II Klamath C0"},
      {"p6m4", v, Sig(6, 4, 0), "P55CT?"},
      {"m5NoDescriptors", v, Sig(6, 5, 0), "Celeron"},
      {"m5Descriptor40", v, Sig(6, 5, 0), "Celeron", OnlyL2(0x40)},
      {"m5Descriptor43", v, Sig(6, 5, 1), "Pentium II", OnlyL2(0x43)},
      {"m5Descriptor44", v, Sig(6, 5, 2), "Pentium II Xeon", OnlyL2(0x44)},
      {"m5Descriptor85", v, Sig(6, 5, 2), "Pentium II Xeon", OnlyL2(0x85)},
      {"m5Descriptor41", v, Sig(6, 5, 2), "Pentium II", OnlyL2(0x41)},
      {"m5CountTwo", v, Sig(6, 5, 2), "Celeron", Leaf2({2, 0x44})},
      {"m5LastL2Wins", v, Sig(6, 5, 2), "Pentium II", Leaf2({1, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x43})},
      {"m6Descriptor41", v, Sig(6, 6, 0), "Celeron \"Mendocino\"", OnlyL2(0x41)},
      {"m6Descriptor42", v, Sig(6, 6, 5), "Pentium II with on-die L2 Cache", OnlyL2(0x42)},
      {"m6None", v, Sig(6, 6, 5), "Pentium II with on-die L2 Cache"},
      {"m7Descriptor43", v, Sig(6, 7, 3), "Pentium III, 0.25 \xB5m", OnlyL2(0x43)},
      {"m7Descriptor44", v, Sig(6, 7, 3), "Pentium III Xeon", OnlyL2(0x44)},
      {"m7Descriptor85", v, Sig(6, 7, 3), "Pentium III Xeon", OnlyL2(0x85)},
      {"coppermine", v, Sig(6, 8, 6), "Pentium III Coppermine, 0.18 \xB5m with with 256 KB on-die L2 cache"},
      {"p6m9", v, Sig(6, 9, 5), "P6"},
      {"cascades", v, Sig(6, 10, 4),
       "Pentium III Xeon Cascades, 0.18 \xB5m with with 1 or 2 MB on-die L2 cache"},
      {"p6m11", v, Sig(6, 11, 1), "P6"},
      {"p6m12", v, Sig(6, 12, 0), "Pentium III Xeon"},
      {"p6m13", v, Sig(6, 13, 8), "P6"},
      {"p6m15", v, Sig(6, 15, 6), "P6"},
      {"family7", v, Sig(7, 0, 0), "Unknown"},
      {"family14", v, Sig(14, 1, 0), "Unknown"},
      {"willametteM0", v, Sig(15, 0, 10), "Pentium 4 \"Willamette\""},
      {"willametteM2", v, Sig(15, 2, 9), "Pentium 4 \"Willamette\""},
      // Later parts with extended fields keep out of the old rows.
      {"extModelWithXeonCache", v, Sig(6, 5, 0, 0, 1), "P6", OnlyL2(0x44)},
      {"extModelM7", v, Sig(6, 7, 10, 0, 1), "P6"},
      {"kabyLake", v, Sig(6, 14, 10, 0, 9), "P6"},
      {"extModelM10", v, Sig(6, 10, 0, 0, 2), "P6"},
      {"extModelM3S2Type1", v, Sig(6, 3, 2, 1, 1), "P6"},
      {"extFamily", v, Sig(15, 1, 1, 0, 0, 8), "Unknown"},
      {"extModelOnlyFamily15", v, Sig(15, 1, 1, 0, 1), "Pentium 4 \"Willamette\""},
      {"extModelFamily5", v, Sig(5, 2, 4, 0, 1), "P54C B5"},
      {"lowerCaseVendor", "genuineintel", Sig(6, 8, 6), "Unknown"},
  };
}

std::vector<NameCase> AmdCases() {
  const std::string v = "AuthenticAMD";
  return {
      {"amd486m0", v, Sig(4, 0, 0), "486"},
      {"amd486m2", v, Sig(4, 2, 0), "486"},
      {"amd486m3", v, Sig(4, 3, 0), "486DX2"},
      {"amd486m4", v, Sig(4, 4, 0), "486"},
      {"amd486m6", v, Sig(4, 6, 0), "486"},
      {"amd486m7", v, Sig(4, 7, 0), "486DX2"},
      {"amd486m8", v, Sig(4, 8, 0), "486DX4"},
      {"amd486m9", v, Sig(4, 9, 0), "486DX4"},
      {"amd486m10", v, Sig(4, 10, 0), "486"},
      {"amd486m13", v, Sig(4, 13, 0), "486"},
      {"amd5x86m14", v, Sig(4, 14, 0), "5x86"},
      {"amd5x86m15", v, Sig(4, 15, 4), "5x86"},
      {"k5m0s0", v, Sig(5, 0, 0), "K5 0E"},
      {"k5m0s1", v, Sig(5, 0, 1), "K5 0F"},
      {"k5m0s2", v, Sig(5, 0, 2), "Unknown"},
      {"k5m0s15", v, Sig(5, 0, 15), "Unknown"},
      {"k5m1", v, Sig(5, 1, 1), "K5 0E"},
      {"k5m2", v, Sig(5, 2, 4), "K5 0E"},
      {"k5m3", v, Sig(5, 3, 4), "K5 0E"},
      {"k5m4", v, Sig(5, 4, 0), "K5"},
      {"k5m5", v, Sig(5, 5, 0), "K5"},
      {"k6s0", v, Sig(5, 6, 0), "K6"},
      {"k6s1", v, Sig(5, 6, 1), "K6 rev.B"},
      {"k6s2", v, Sig(5, 6, 2), "K6 rev.C"},
      {"k6s3", v, Sig(5, 6, 3), "K6"},
      {"k6m7", v, Sig(5, 7, 0), "K6"},
      {"k62", v, Sig(5, 8, 12), "K6-2"},
      {"k63", v, Sig(5, 9, 1), "K6-3 \"Sharptooth\""},
      {"k63m10", v, Sig(5, 10, 0), "K6-3"},
      {"k63m13", v, Sig(5, 13, 0), "K6-3"},
      {"k7m0", v, Sig(6, 0, 0), "Unknown"},
      {"k7m1", v, Sig(6, 1, 2), "K7 Athlon 0.25u, external L2 Cache"},
      {"k7m2", v, Sig(6, 2, 2), "K7 Athlon 0.18u, external L2 Cache"},
      {"duronS0", v, Sig(6, 3, 0), "K7 Duron A0"},
      {"duronS1", v, Sig(6, 3, 1), "K7 Duron A2"},
      {"duronS7", v, Sig(6, 3, 7), "K7 Duron"},
      {"athlonS2", v, Sig(6, 4, 2), "K7 Athlon 0.18u A4"},
      {"athlonS3", v, Sig(6, 4, 3), "K7 Athlon 0.18u B0"},
      {"athlonS9", v, Sig(6, 4, 9), "K7 Athlon 0.18u"},
      {"athlonS0", v, Sig(6, 4, 0), "K7 Athlon 0.18u"},
      {"k7m6", v, Sig(6, 6, 2), "Unknown"},
      {"k7m15", v, Sig(6, 15, 0), "Unknown"},
      {"amdFamily3", v, Sig(3, 0, 0), "Unknown"},
      {"amdFamily7", v, Sig(7, 0, 0), "Unknown"},
      {"amdFamily15", v, Sig(15, 1, 1, 0, 0, 8), "Unknown"},
      {"amdIsBetter", "AMD ISBETTER", Sig(5, 8, 0), "K6-2"},
      {"amdIsBetterK5", "AMD ISBETTER", Sig(5, 0, 1), "K5 0F"},
      {"lowerCaseAmd", "authenticamd", Sig(5, 8, 0), "Unknown"},
  };
}

std::vector<NameCase> CyrixCases() {
  const std::string v = "CyrixInstead";
  const std::uint32_t s = Sig(4, 0, 0);  // DIR0 alone decides
  return {
      {"dir00", v, s, "80486SLC", {}, 0x00},
      {"dir01", v, s, "80486DLC", {}, 0x01},
      {"dir02", v, s, "80486SLC2", {}, 0x02},
      {"dir03", v, s, "80486DLC2", {}, 0x03},
      {"dir04", v, s, "80486SRx", {}, 0x04},
      {"dir05", v, s, "80486DRx", {}, 0x05},
      {"dir06", v, s, "80486SRx2", {}, 0x06},
      {"dir07", v, s, "80486DRx2", {}, 0x07},
      {"dir08", v, s, "80486SRu", {}, 0x08},
      {"dir09", v, s, "80486DRu", {}, 0x09},
      {"dir0A", v, s, "80486SRu2", {}, 0x0A},
      {"dir0B", v, s, "80486DRu2", {}, 0x0B},
      {"dir0C", v, s, "Unknown", {}, 0x0C},
      {"dir0F", v, s, "Unknown", {}, 0x0F},
      {"dir10", v, s, "80486S", {}, 0x10},
      {"dir11", v, s, "80486S2", {}, 0x11},
      {"dir12", v, s, "80486Se", {}, 0x12},
      {"dir13", v, s, "80486S2e", {}, 0x13},
      {"dir14", v, s, "Unknown", {}, 0x14},
      {"dir19", v, s, "Unknown", {}, 0x19},
      {"dir1A", v, s, "80486DX", {}, 0x1A},
      {"dir1B", v, s, "80486DX2", {}, 0x1B},
      {"dir1C", v, s, "Unknown", {}, 0x1C},
      {"dir1E", v, s, "Unknown", {}, 0x1E},
      {"dir1F", v, s, "80486DX4", {}, 0x1F},
      {"dir20", v, s, "Unknown", {}, 0x20},
      {"dir27", v, s, "Unknown", {}, 0x27},
      {"dir28", v, s, "5x86", {}, 0x28},
      {"dir2F", v, s, "5x86", {}, 0x2F},
      {"dir30", v, s, "M1", {}, 0x30},
      {"dir37", v, s, "M1", {}, 0x37},
      {"dir38", v, s, "Unknown", {}, 0x38},
      {"dir3F", v, s, "Unknown", {}, 0x3F},
      {"dir40", v, s, "MediaGX GXm", {}, 0x40},
      {"dir44", v, s, "MediaGX GXm", {}, 0x44},
      {"dir45", v, s, "MediaGX GX", {}, 0x45},
      {"dir47", v, s, "MediaGX GX", {}, 0x47},
      {"dir48", v, s, "Unknown", {}, 0x48},
      {"dir4F", v, s, "Unknown", {}, 0x4F},
      {"dir50", v, s, "M2", {}, 0x50},
      {"dir5F", v, s, "M2", {}, 0x5F},
      {"dir60", v, s, "Unknown", {}, 0x60},
      {"dirFF", v, s, "Unknown", {}, 0xFF},
      {"dirOverridesSignature", v, Sig(6, 0, 0), "80486DX", {}, 0x1A},
      // Ports refused: the signature decides, with the table's texts.
      {"refused6x86m2", v, Sig(5, 2, 0), "M1"},
      {"refused6x86m3", v, Sig(5, 3, 0), "M1"},
      {"refusedMediaGx", v, Sig(5, 4, 0), "MediaGX GXm"},
      {"refusedMii", v, Sig(6, 0, 1), "M2"},
      {"refusedFamily4", v, Sig(4, 9, 0), "Unknown"},
      {"refusedFamily5m5", v, Sig(5, 5, 0), "Unknown"},
      {"refusedFamily6m1", v, Sig(6, 1, 0), "Unknown"},
  };
}

std::vector<NameCase> OtherMakerCases() {
  return {
      {"nexgenM0", "NexGenDriven", Sig(5, 0, 0), "Nx586"},
      {"nexgenM15", "NexGenDriven", Sig(5, 15, 0), "Nx586"},
      {"nexgenFamily4", "NexGenDriven", Sig(4, 0, 0), "Unknown"},
      {"winchipC6", "CentaurHauls", Sig(5, 4, 1), "WinChip C6"},
      {"winchip2", "CentaurHauls", Sig(5, 8, 5), "WinChip 2 (C6-2)"},
      {"winchip3", "CentaurHauls", Sig(5, 9, 0), "WinChip 3"},
      {"centaurM5", "CentaurHauls", Sig(5, 5, 0), "Unknown"},
      {"centaurM0", "CentaurHauls", Sig(5, 0, 0), "Unknown"},
      {"centaurM10", "CentaurHauls", Sig(5, 10, 0), "Unknown"},
      {"samuelM0", "CentaurHauls", Sig(6, 0, 0), "VIA Cyrix III \"Samuel\""},
      {"samuelM15", "CentaurHauls", Sig(6, 15, 0), "VIA Cyrix III \"Samuel\""},
      {"centaurFamily4", "CentaurHauls", Sig(4, 4, 0), "Unknown"},
      {"riseM0", "RiseRiseRise", Sig(5, 0, 4), "mP6 iDragon .25u"},
      {"riseM1", "RiseRiseRise", Sig(5, 1, 0), "Unknown"},
      {"riseM2", "RiseRiseRise", Sig(5, 2, 1), "mP6 iDragon .18u"},
      {"riseM8", "RiseRiseRise", Sig(5, 8, 0), "mP6 iDragon II .25u"},
      {"riseM9", "RiseRiseRise", Sig(5, 9, 0), "mP6 iDragon II .18u"},
      {"riseM10", "RiseRiseRise", Sig(5, 10, 0), "Unknown"},
      {"riseFamily6", "RiseRiseRise", Sig(6, 0, 0), "Unknown"},
      {"crusoe", "GenuineTMx86", Sig(5, 4, 3), "Crusoe"},
      {"transmetaFamily6", "GenuineTMx86", Sig(6, 4, 3), "Unknown"},
      {"efficeon", "GenuineTMx86", Sig(15, 2, 4), "Unknown"},
      {"umcM1", "UMC UMC UMC", Sig(4, 1, 0), "U5D (486DX)"},
      {"umcM2", "UMC UMC UMC", Sig(4, 2, 0), "U5S (486SX)"},
      {"umcM3", "UMC UMC UMC", Sig(4, 3, 0), "Unknown"},
      {"umcM0", "UMC UMC UMC", Sig(4, 0, 0), "Unknown"},
      {"umcFamily5", "UMC UMC UMC", Sig(5, 2, 0), "Unknown"},
      {"umcFollowedByBlank", "UMC UMC UMC ", Sig(4, 2, 0), "Unknown"},
      {"lowerCaseRise", "riseriserise", Sig(5, 0, 0), "Unknown"},
      {"unknownVendor", "HygonGenuine", Sig(5, 8, 0), "Unknown"},
      {"emptyVendor", "", Sig(5, 8, 0), "Unknown"},
  };
}

class ModelNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ModelNameTest, NamesTheProcessorByteForByte) {
  const NameCase& c = GetParam();
  RecordedProcessor cpu = Recorded(c);
  CpuidSnapshot snapshot{};
  CpuProbe probe(cpu, snapshot);
  probe.Probe();
  EXPECT_EQ(ModelName(probe), c.expected);
}

auto Label = [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; };
INSTANTIATE_TEST_SUITE_P(Intel, ModelNameTest, testing::ValuesIn(IntelCases()), Label);
INSTANTIATE_TEST_SUITE_P(Amd, ModelNameTest, testing::ValuesIn(AmdCases()), Label);
INSTANTIATE_TEST_SUITE_P(Cyrix, ModelNameTest, testing::ValuesIn(CyrixCases()), Label);
INSTANTIATE_TEST_SUITE_P(OtherMakers, ModelNameTest, testing::ValuesIn(OtherMakerCases()), Label);

TEST(ModelName, PortsAreReadOnlyForCyrix) {
  std::vector<NameCase> others = IntelCases();
  for (auto more : {AmdCases(), OtherMakerCases()}) others.insert(others.end(), more.begin(), more.end());
  for (const NameCase& c : others) {
    RecordedProcessor cpu = Recorded(c);
    CpuidSnapshot snapshot{};
    CpuProbe probe(cpu, snapshot);
    probe.Probe();
    ModelName(probe);
    EXPECT_EQ(cpu.Dir0Reads(), 0u) << c.label;
  }
  RecordedProcessor cyrix = Recorded(CyrixCases().front());
  CpuidSnapshot snapshot{};
  CpuProbe probe(cyrix, snapshot);
  probe.Probe();
  ModelName(probe);
  EXPECT_EQ(cyrix.Dir0Reads(), 1u);
}

// Every vendor of the frame and a few strangers, every family, model,
// stepping and type: a row that falls off a table shows here.
TEST(ModelName, EverySignatureOfEveryVendorGetsAShortStableName) {
  const std::string vendors[] = {"GenuineIntel", "AuthenticAMD", "AMD ISBETTER", "CyrixInstead",
                                 "NexGenDriven", "CentaurHauls", "RiseRiseRise", "GenuineTMx86",
                                 "UMC UMC UMC",  "HygonGenuine", "Geode by NSC", ""};
  std::size_t longest = 0;
  for (const std::string& vendor : vendors) {
    // Leaf 2 matters to Intel alone, the DIR0 register to Cyrix alone.
    std::vector<CpuidRegs> leaf2s = {{}};
    if (vendor == "GenuineIntel") leaf2s = {{}, OnlyL2(0x44), Leaf2({1, 0x41, 0x85})};
    std::vector<std::optional<std::uint8_t>> dir0s = {std::nullopt};
    if (vendor == "CyrixInstead") dir0s.push_back(0x31);
    for (const CpuidRegs& leaf2 : leaf2s) {
      for (const auto& dir0 : dir0s) {
        RecordedProcessor cpu = Recorded({"sweep", vendor, 0, "", leaf2, dir0});
        CpuidSnapshot snapshot{};
        CpuProbe probe(cpu, snapshot);
        probe.Probe();
        // Type, family, model and stepping in full, with and without extended fields.
        for (const std::uint32_t extended : {0x0u, 0x10000u, 0x800000u}) {
          for (std::uint32_t low = 0; low < 0x4000; ++low) {
            snapshot.signature = extended | low;
            const std::string first = ModelName(probe);
            const auto where = [&] { return vendor + " " + std::to_string(snapshot.signature); };
            ASSERT_FALSE(first.empty()) << where();
            ASSERT_LE(first.size(), 70u) << where();
            ASSERT_EQ(ModelName(probe), first) << where();
            longest = std::max(longest, first.size());
          }
        }
      }
    }
  }
  EXPECT_EQ(longest, 70u);
}

}  // namespace
}  // namespace vornix
