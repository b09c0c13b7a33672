// The dump reader, on fixtures written here from published register values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/dump.h"

namespace vornix {
namespace {

CpuidDump Parsed(const std::string& text) {
  const DumpResult r = ParseDump(text, "fixture");
  EXPECT_TRUE(r.dump.has_value()) << r.error;
  return r.dump.value_or(CpuidDump{});
}

std::string ErrorOf(const std::string& text) {
  const DumpResult r = ParseDump(text, "fixture");
  EXPECT_FALSE(r.dump.has_value());
  return r.error;
}

// Intel's published answers for a Pentium III (Katmai, 0x673).
constexpr CpuidRegs kLeaf0{0x00000003, 0x756E6547, 0x6C65746E, 0x49656E69};
constexpr CpuidRegs kLeaf1{0x00000673, 0x00000000, 0x00000000, 0x0387F9FF};
constexpr CpuidRegs kLeaf2{0x03020101, 0x00000000, 0x00000000, 0x0C040843};

TEST(DumpCollectionFormat, ReadsTheVariantsTheCollectionsUse) {
  const CpuidDump d = Parsed(
      "------[ CPU Info ]------\n"
      "CPUID Manufacturer : GenuineIntel\n"
      "CPUID Revision     : 00000673h\n"
      "CPUID CPU Name     : Intel Pentium III\n"
      "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69 [GenuineIntel]\n"
      "CPUID 00000001  \t00000673-00000000-00000000-0387f9ff\r\n"
      "CPUID 00000002 : 03020101 00000000 00000000 0C040843   \n"
      "CPUID 00000004: 00000000-00000000-00000000-00000000 [SL 00]\n"
      "CPUID 00000004: 11111111-00000000-00000000-00000000 [SL 01]\n"
      "CPUID 00000000: 00000001-69727943-64616574-736E4978 [CyrixInstead]\n");
  const CpuidRecord& first = d.First();
  EXPECT_EQ(first.leaves.at(0), kLeaf0);
  EXPECT_EQ(first.leaves.at(1), kLeaf1);
  EXPECT_EQ(first.leaves.at(2), kLeaf2);
  EXPECT_EQ(first.leaves.at(4).eax, 0u);
  EXPECT_EQ(first.leaves.size(), 4u);
  ASSERT_EQ(d.processors.size(), 2u) << "leaf 0 coming round again is the next processor";
  EXPECT_EQ(d.processors[1].leaves.at(0).ebx, 0x69727943u);
  EXPECT_FALSE(d.dir0.has_value());
}

TEST(DumpCollectionFormat, SubleavesByMarkOrByRepeatedLinesOfEachProcessor) {
  const CpuidDump d = Parsed(
      "------[ Logical CPU #0 ]------\n"
      "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
      "CPUID 00000004: 04000121-01C0003F-0000003F-00000001\n"
      "CPUID 00000004: 04000122-01C0003F-0000003F-00000001\n"
      "CPUID 00000004: 04004143-02C0003F-00000FFF-00000001\n"
      "CPUID 0000000D: 00000007-00000340-00000340-00000000 [SL 00] [x87]\n"
      "CPUID 0000000D: 00000100-00000240-00000000-00000000 [SL 02] [AVX]\n"
      "------[ Logical CPU #1 ]------\n"
      "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
      "CPUID 00000004: 0C000121-01C0003F-0000003F-00000001\n"
      "CPUID 0000000D: 11111111-00000240-00000000-00000000 [SL 03]\n");
  ASSERT_EQ(d.processors.size(), 2u);
  const CpuidRecord& first = d.processors[0];
  EXPECT_EQ(first.leaves.at(4).eax, 0x04000121u);
  EXPECT_EQ(first.subleaves.at({4, 1}).eax, 0x04000122u);
  EXPECT_EQ(first.subleaves.at({4, 2}).eax, 0x04004143u);
  EXPECT_EQ(first.leaves.at(0xD).eax, 7u);
  EXPECT_EQ(first.subleaves.at({0xD, 2}).ebx, 0x240u);
  EXPECT_EQ(first.subleaves.count({0xD, 1}), 0u) << "a mark names the subleaf; none is invented";
  EXPECT_EQ(first.subleaves.size(), 3u);
  const CpuidRecord& second = d.processors[1];
  EXPECT_EQ(second.leaves.at(4).eax, 0x0C000121u) << "the counting of unmarked lines starts again";
  EXPECT_EQ(second.subleaves.at({0xD, 3}).eax, 0x11111111u);
  EXPECT_EQ(second.subleaves.size(), 1u);
}

TEST(DumpCollectionFormat, UnmarkedStateLinesAreTheComponentsSubleafZeroReports) {
  // A Bulldozer as the older collections write it: x87, SSE, AVX and LWP
  // (bit 62) enabled, and one further line, AVX's.
  const CpuidDump d = Parsed(
      "CPUID 00000000: 0000000D-68747541-444D4163-69746E65\n"
      "CPUID 0000000D: 00000007-00000340-000003C0-40000000\n"
      "CPUID 0000000D: 00000100-00000240-00000000-00000000\n");
  EXPECT_EQ(d.First().subleaves.at({0xD, 2}).eax, 0x100u);
  EXPECT_EQ(d.First().subleaves.size(), 1u) << "subleaf 1 is not invented from AVX's line";
}

TEST(DumpCpuidToolFormat, ReadsEverySubleafOfEveryCpuBlock) {
  const CpuidDump d = Parsed(
      "CPU 0:\n"
      "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
      "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387f9ff\n"
      "   0x00000004 0x01: eax=0x11111111 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
      "   0x00000004 0x00: eax=0x22222222 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
      "CPU 1:\n"
      "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
      "   0x00000002 0x00: eax=0x03020101 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n");
  ASSERT_EQ(d.processors.size(), 2u);
  const CpuidRecord& first = d.First();
  EXPECT_EQ(first.leaves.at(0), kLeaf0);
  EXPECT_EQ(first.leaves.at(1), kLeaf1);
  EXPECT_EQ(first.leaves.at(4).eax, 0x22222222u);
  EXPECT_EQ(first.subleaves.at({4, 1}).eax, 0x11111111u);
  EXPECT_EQ(first.leaves.count(2), 0u) << "CPU 1's answers stay CPU 1's";
  EXPECT_EQ(d.processors[1].leaves.at(2), kLeaf2);
}

TEST(DumpLibcpuidFormat, ReadsBasicAndExtendedLeavesAndTheSubleafArrays) {
  const CpuidDump d = Parsed(
      "basic_cpuid[0]=00000003 756e6547 6c65746e 49656e69\n"
      "basic_cpuid[1]=00000673 00000000 00000000 0387f9ff\n"
      "ext_cpuid[0]=80000004 00000000 00000000 00000000\n"
      "ext_cpuid[4]=00000000 00000000 00000000 00000000\n"
      "intel_fn4[0]=04000121 01c0003f 0000003f 00000000\n"
      "intel_fn4[1]=04000122 01c0003f 0000003f 00000000\n"
      "intel_fn11[1]=00000004 00000008 00000201 00000000\n"
      "amd_fn8000001dh[3]=00038163 03c0003f 00007fff 00000001\n");
  ASSERT_EQ(d.processors.size(), 1u);
  const CpuidRecord& r = d.First();
  EXPECT_EQ(r.leaves.at(1), kLeaf1);
  EXPECT_EQ(r.leaves.at(0x80000000).eax, 0x80000004u);
  EXPECT_EQ(r.leaves.count(0x80000004), 1u);
  EXPECT_EQ(r.leaves.at(4).eax, 0x04000121u) << "intel_fn4[0] is leaf 4 itself";
  EXPECT_EQ(r.leaves.size(), 5u);
  EXPECT_EQ(r.subleaves.at({4, 1}).eax, 0x04000122u);
  EXPECT_EQ(r.subleaves.at({0xB, 1}).ecx, 0x201u);
  EXPECT_EQ(r.subleaves.at({0x8000001D, 3}).eax, 0x00038163u);
  EXPECT_EQ(r.subleaves.size(), 3u);
}

TEST(DumpCyrixRegister, ComesFromItsOwnLine) {
  const CpuidDump d = Parsed("CPUID 00000000: 00000001-69727943-64616574-736E4978\nCyrix DIR0: 53\n");
  ASSERT_TRUE(d.dir0.has_value());
  EXPECT_EQ(*d.dir0, 0x53);
}

struct BadCase {
  const char* label;
  std::string text;
  std::string error;  // the start of the expected message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class BadDump : public testing::TestWithParam<BadCase> {};

TEST_P(BadDump, IsRefusedWithItsFileAndLine) {
  EXPECT_EQ(ErrorOf(GetParam().text).rfind(GetParam().error, 0), 0u) << ErrorOf(GetParam().text);
}

const std::string kGoodLeaf0 = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDump,
    testing::Values(
        BadCase{"empty", "", "fixture: no CPUID leaf 0"},
        BadCase{"noLeafZero", "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n", "fixture: no CPUID leaf 0"},
        BadCase{"onlyProse", "hello\nworld\n", "fixture: no CPUID leaf 0"},
        BadCase{"threeWords", kGoodLeaf0 + "CPUID 00000001: 00000673-00000000-00000000\n", "fixture:2: "},
        BadCase{"trailingJunk", kGoodLeaf0 + "\nCPUID 00000001: 00000673-00000000-00000000-0387F9FFx\n",
                "fixture:3: "},
        BadCase{"leafTooWide", "CPUID 100000000: 00000003-756E6547-6C65746E-49656E69\n",
                "fixture:1: leaf number does not fit 32 bits"},
        BadCase{"registerTooWide", "CPUID 00000000: 00000003-756E6547-6C65746E-149656E69\n",
                "fixture:1: register value does not fit 32 bits"},
        BadCase{"cpuidToolCut", kGoodLeaf0 + "   0x00000001 0x00: eax=0x00000673 ebx=0x0\n", "fixture:2: "},
        BadCase{"cpuidToolTooWide", "   0x00000000 0x00: eax=0x1000000003 ebx=0x0 ecx=0x0 edx=0x0\n",
                "fixture:1: register value does not fit 32 bits"},
        BadCase{"libcpuidCut", "basic_cpuid[0]=00000003 756e6547\n", "fixture:1: "},
        BadCase{"libcpuidNoIndex", "basic_cpuid[]=00000003 756e6547 6c65746e 49656e69\n", "fixture:1: "},
        BadCase{"dir0OneDigit", kGoodLeaf0 + "Cyrix DIR0: 5\n", "fixture:2: "},
        BadCase{"dir0ThreeDigits", kGoodLeaf0 + "Cyrix DIR0: 531\n", "fixture:2: "}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

// Alder Lake's subleaves (a P-core), ended as each leaf documents.
RecordedProcessor AlderLakeSubleaves(std::uint32_t highest) {
  RecordedProcessor cpu;
  cpu.Set(0, {highest, 0x756E6547, 0x6C65746E, 0x49656E69});
  cpu.Set(1, {0x00090672, 0x00800800, 0x7FFAFBFF, 0xBFEBFBFF});
  cpu.Set(4, {0x3C004121, 0x02C0003F, 0x0000003F, 0});
  cpu.SetSubleaf(4, 1, {0x3C004122, 0x01C0003F, 0x0000003F, 0});
  cpu.SetSubleaf(4, 2, {0x3C004143, 0x0240003F, 0x000007FF, 0});
  cpu.Set(7, {1, 0xF3BFA7EB, 0x98C05FEE, 0xFC984510});
  cpu.SetSubleaf(7, 1, {0x00401C30, 0, 0, 0});
  cpu.Set(0xB, {1, 2, 0x100, 0});
  cpu.SetSubleaf(0xB, 1, {5, 0xC, 0x201, 0});
  cpu.Set(0xD, {0x2E7, 0xA80, 0xA88, 0});
  cpu.SetSubleaf(0xD, 1, {0xF, 0xA10, 0x19900, 0});
  cpu.SetSubleaf(0xD, 2, {0x100, 0x240, 0, 0});
  cpu.SetSubleaf(0xD, 9, {0x8, 0xA80, 0, 0});
  cpu.Set(0x80000000, {0x80000008, 0, 0, 0});
  return cpu;
}

TEST(DumpWriter, WritesEachSubleafUpToTheLeafsEndAndReadsThemBack) {
  RecordedProcessor cpu = AlderLakeSubleaves(0xD);
  const std::string text = FormatDump({RecordProcessor(cpu)}, std::nullopt);
  EXPECT_NE(text.find("CPUID 00000004: 3C004143-0240003F-000007FF-00000000 [SL 02]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[SL 03]"), std::string::npos) << "leaf 4 ends at its first type-0 entry; 0xD's "
                                                        "component 3 is not enabled";
  EXPECT_NE(text.find("CPUID 0000000D: 00000008-00000A80-00000000-00000000 [SL 09]\n"), std::string::npos);
  EXPECT_NE(text.find("CPUID 0000000D: 00000000-00000000-00000000-00000000 [SL 0B]\n"), std::string::npos)
      << "component 11 is enabled through IA32_XSS (subleaf 1 ECX)";
  EXPECT_NE(text.find("CPUID 00000001: 00090672-00800800-7FFAFBFF-BFEBFBFF\n"), std::string::npos)
      << "leaves without subleaves carry no mark";

  const CpuidDump d = Parsed(text);
  std::vector<std::uint32_t> stateSubleaves;
  for (const auto& [key, regs] : d.First().subleaves) {
    if (key.first == 0xD) stateSubleaves.push_back(key.second);
  }
  // XCR0 0x2E7 and IA32_XSS 0x19900: one subleaf per enabled component.
  EXPECT_EQ(stateSubleaves, (std::vector<std::uint32_t>{1, 2, 5, 6, 7, 8, 9, 11, 12, 15, 16}));
  RecordedProcessor replayed(d.First());
  for (const auto& [leaf, regs] : cpu.Leaves()) EXPECT_EQ(replayed.Cpuid(leaf), regs) << leaf;
  for (const auto& [key, regs] : cpu.Subleaves()) {
    EXPECT_EQ(replayed.Cpuid(key.first, key.second), regs) << key.first << "." << key.second;
  }
}

TEST(DumpWriter, StopsAtTheHighestLeafThePartReports) {
  RecordedProcessor cpu = AlderLakeSubleaves(2);
  const CpuidDump d = Parsed(FormatDump({RecordProcessor(cpu)}, std::nullopt));
  EXPECT_EQ(d.First().leaves.count(4), 0u);
  EXPECT_TRUE(d.First().subleaves.empty());
}

class DumpFile : public testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  const std::string& Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  // Unique per test and run: the suites of several builds run side by side.
  std::string path_ = testing::TempDir() + "vornix_dump_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt";
};

TEST_F(DumpFile, ReadsAGoodFile) {
  const DumpResult r = ReadDump(Write(kGoodLeaf0));
  ASSERT_TRUE(r.dump.has_value()) << r.error;
  EXPECT_EQ(r.dump->First().leaves.at(0), kLeaf0);
}

TEST_F(DumpFile, RefusesMissingBinaryAndHugeFiles) {
  EXPECT_FALSE(ReadDump(path_ + ".missing").dump.has_value());
  EXPECT_NE(ReadDump(Write(kGoodLeaf0 + std::string("\0\x01\x02", 3))).error.find("binary"), std::string::npos);
  std::string huge = kGoodLeaf0;
  huge.resize(kMaxDumpBytes + 1, ' ');
  EXPECT_NE(ReadDump(Write(huge)).error.find("larger than"), std::string::npos);
  std::string justFits = kGoodLeaf0;
  justFits.resize(kMaxDumpBytes, ' ');
  EXPECT_TRUE(ReadDump(Write(justFits)).dump.has_value());
}

}  // namespace
}  // namespace vornix
