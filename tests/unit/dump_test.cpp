// The dump reader, on fixtures written here from published register values.
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/dump.h"
#include "test_support.h"
#include "vornix/version.h"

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
const std::string kGoodLeaf0 = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";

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
      "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69 [GenuineIntel]\n");
  const CpuidRecord& first = d.First();
  EXPECT_EQ(first.leaves.at(0), kLeaf0);
  EXPECT_EQ(first.leaves.at(1), kLeaf1);
  EXPECT_EQ(first.leaves.at(2), kLeaf2);
  EXPECT_EQ(first.leaves.at(4).eax, 0u);
  EXPECT_EQ(first.leaves.size(), 4u);
  ASSERT_EQ(d.processors.size(), 2u) << "leaf 0 coming round again is the next processor";
  EXPECT_EQ(d.processors[1].leaves.at(0).eax, 1u);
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

// Leaf 0xD's lines after subleaf 0 without marks, as the older collections
// write them: with subleaf 1 or without it.
struct StateCase {
  const char* label;
  std::string lines;  // after leaf 0 and 0xD's subleaf 0
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // subleaf, its EAX
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.label; }

class UnmarkedStateLines : public testing::TestWithParam<StateCase> {};

TEST_P(UnmarkedStateLines, AreFiledByWhatTheySay) {
  const CpuidDump d = Parsed("CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n" + GetParam().lines);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> filed;
  for (const auto& [key, regs] : d.First().subleaves) filed.emplace_back(key.second, regs.eax);
  EXPECT_EQ(filed, GetParam().expected);
}

const std::string kAvx = "CPUID 0000000D: 00000100-00000240-00000000-00000000\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnmarkedStateLines,
    testing::Values(
        // x87, SSE, AVX and LWP (bit 62) enabled, and one further line, AVX's.
        StateCase{"bulldozer", "CPUID 0000000D: 00000007-00000340-000003C0-40000000\n" + kAvx, {{2, 0x100}}},
        StateCase{"sandyBridgeWithSubleafOne",
                  "CPUID 0000000D: 00000007-00000340-00000340-00000000\n"
                  "CPUID 0000000D: 00000001-00000000-00000000-00000000\n" + kAvx,
                  {{1, 0x1}, {2, 0x100}}},
        // XCR0 0x1F (AVX and MPX's two components), IA32_XSS bit 8 (trace).
        StateCase{"skylakeWithSubleafOne",
                  "CPUID 0000000D: 0000001F-00000440-00000440-00000000\n"
                  "CPUID 0000000D: 0000000F-000003C0-00000100-00000000\n" + kAvx +
                  "CPUID 0000000D: 00000040-000003C0-00000000-00000000\n"
                  "CPUID 0000000D: 00000040-00000400-00000000-00000000\n"
                  "CPUID 0000000D: 00000080-00000000-00000001-00000000\n",
                  {{1, 0xF}, {2, 0x100}, {3, 0x40}, {4, 0x40}, {8, 0x80}}},
        StateCase{"skylakeWithoutSubleafOne",
                  "CPUID 0000000D: 0000001F-00000440-00000440-00000000\n" + kAvx +
                  "CPUID 0000000D: 00000040-000003C0-00000000-00000000\n"
                  "CPUID 0000000D: 00000040-00000400-00000000-00000000\n",
                  {{2, 0x100}, {3, 0x40}, {4, 0x40}}},
        // x87 and SSE only: a second line can be nothing but subleaf 1.
        StateCase{"penrynWithSubleafOne",
                  "CPUID 0000000D: 00000003-00000240-00000240-00000000\n"
                  "CPUID 0000000D: 00000001-00000000-00000000-00000000\n",
                  {{1, 0x1}}},
        StateCase{"penrynAlone", "CPUID 0000000D: 00000003-00000240-00000240-00000000\n", {}}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.label); });

// The per-processor headers of the collections and of cpuid -r, each before
// a block whose leaf 1 comes before its leaf 0: only the header can tell
// where the second processor starts.
struct HeaderCase {
  const char* label;
  const char* first;
  const char* second;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class ProcessorHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ProcessorHeader, StartsTheNextProcessor) {
  const std::string leaf0 = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";
  const CpuidDump d = Parsed(std::string(GetParam().first) + "\n" + leaf0 +
                             "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n" + GetParam().second + "\n" +
                             "CPUID 00000001: 00000673-01000000-00000000-0387F9FF\n" + leaf0);
  ASSERT_EQ(d.processors.size(), 2u);
  EXPECT_EQ(d.processors[0].leaves.at(1).ebx, 0u);
  EXPECT_EQ(d.processors[1].leaves.at(1).ebx, 0x01000000u);
  EXPECT_EQ(d.processors[1].leaves.at(0), kLeaf0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorHeader,
    testing::Values(
        HeaderCase{"modern", "------[ CPUID Registers / Logical CPU #0 ]------",
                   "------[ CPUID Registers / Logical CPU #1 ]------"},
        HeaderCase{"older", "------[ Logical CPU #0 ]------", "------[ Logical CPU #1 ]------"},
        HeaderCase{"oldest", "CPUID Registers (CPU #1):", "CPUID Registers (CPU #2):"},
        HeaderCase{"cpuidTool", "CPU 0:", "CPU 1:"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.label); });

TEST(DumpCollectionFormat, KeepsEveryProcessorOfAHybridPart) {
  // A P-core and an E-core as an Alder Lake records them: their own leaf 4
  // lists, unmarked, and their own core types in leaf 0x1A. An MSR section
  // between them is no processor, and a header without lines is none either.
  const CpuidDump d = Parsed(
      "------[ CPUID Registers / Logical CPU #0 ]------\n"
      "CPUID 00000000: 00000020-756E6547-6C65746E-49656E69\n"
      "CPUID 00000004: 3C004121-02C0003F-0000003F-00000000\n"
      "CPUID 00000004: 3C004122-01C0003F-0000003F-00000000\n"
      "CPUID 0000001A: 40000001-00000000-00000000-00000000\n"
      "------[ MSR Registers / Logical CPU #0 ]------\n"
      "MSR 00000017: 00000000-00000000\n"
      "------[ CPUID Registers / Logical CPU #1 ]------\n"
      "------[ CPUID Registers / Logical CPU #2 ]------\n"
      "CPUID 00000000: 00000020-756E6547-6C65746E-49656E69\n"
      "CPUID 00000004: 3C004121-0140003F-0000003F-00000000\n"
      "CPUID 00000004: 3C004122-00C0003F-0000007F-00000000\n"
      "CPUID 00000004: 3C01C143-03C0003F-00000FFF-00000000\n"
      "CPUID 0000001A: 20000001-00000000-00000000-00000000\n"
      "Cyrix DIR0: 53\n");
  ASSERT_EQ(d.processors.size(), 2u);
  const CpuidRecord& p = d.processors[0];
  const CpuidRecord& e = d.processors[1];
  EXPECT_EQ(p.leaves.at(0x1A).eax >> 24, 0x40u) << "Core";
  EXPECT_EQ(e.leaves.at(0x1A).eax >> 24, 0x20u) << "Atom";
  EXPECT_EQ(p.subleaves.size(), 1u);
  EXPECT_EQ(e.subleaves.at({4, 1}).ecx, 0x7Fu) << "the E-core's lines are counted from its own first";
  EXPECT_EQ(e.subleaves.at({4, 2}).eax, 0x3C01C143u);
  EXPECT_EQ(d.dir0, 0x53) << "one register for the dump";
}

TEST(DumpCollectionFormat, AProcessorWithoutLeafZeroIsRefusedWhereItStarts) {
  EXPECT_EQ(ErrorOf("------[ Logical CPU #0 ]------\n"
                    "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
                    "------[ Logical CPU #1 ]------\n"
                    "\n"
                    "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n"),
            "fixture:5: no CPUID leaf 0 for the logical processor from this line");
}

TEST(DumpCollectionFormat, TakesASubleafMarkUpToThirtyTwoBits) {
  const CpuidDump d = Parsed(kGoodLeaf0 + "CPUID 00000004: 00000001-00000000-00000000-00000000 [SL FFFFFFFF]\n");
  EXPECT_EQ(d.First().subleaves.at({4, 0xFFFFFFFF}).eax, 1u);
  EXPECT_EQ(d.First().leaves.count(4), 0u);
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

TEST(DumpHwlocFormat, ReadsTheMaskedInputsAndPassesOverLinesWithoutTheArrow) {
  const CpuidDump d = Parsed(
      "# mask e[abcd]x => e[abcd]x\n"
      "1 0 0 0 0 => 3 756e6547 6c65746e 49656e69\n"
      "1 1 0 7 0 => 673 0 0 387f9ff\n"  // no ECX in the mask: its 7 is no subleaf
      "5 4 0 1 0 => 11111111 0 0 0\n"
      "  5  4  0  2  0  =>  22222222  0  0  0  \n"
      "1 2 0 0 0 3020101 0 0 c040843\n");  // prose: hex words, no "=>"
  const CpuidRecord& first = d.First();
  EXPECT_EQ(first.leaves.at(0), kLeaf0);
  EXPECT_EQ(first.leaves.at(1), kLeaf1);
  EXPECT_EQ(first.leaves.count(2), 0u);
  EXPECT_EQ(first.subleaves.count({1, 7}), 0u);
  EXPECT_EQ(first.subleaves.at({4, 1}).eax, 0x11111111u);
  EXPECT_EQ(first.subleaves.at({4, 2}).eax, 0x22222222u);

  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"1 0 0 0 0 => 3 756e6547\n", "fixture:1: expected four hex words after \"=>\""},
      {"1 0 0 0 0 => 3 756e6547 6c65746e 49656e69 junk\n", "fixture:1: expected four hex words after \"=>\""},
      {"1 100000000 0 0 0 => 0 0 0 0\n", "fixture:1: leaf number does not fit 32 bits"},
      {"5 4 0 100000000 0 => 0 0 0 0\n", "fixture:1: subleaf number does not fit 32 bits"},
      {"1 0 0 0 0 => 100000000 0 0 0\n", "fixture:1: register value does not fit 32 bits"},
  };
  for (const auto& b : bad) EXPECT_EQ(ErrorOf(b.line), b.error) << b.line;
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
        BadCase{"subleafMarkTooWide", kGoodLeaf0 + "CPUID 00000004: 1-2-3-4 [SL 100000000]\n",
                "fixture:2: subleaf number does not fit 32 bits"},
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

// Blocks of one dump are one machine's: of one maker, family and model, and
// brand. Steppings and processor types may differ (a dual Pentium MMX).
TEST(DumpCollectionFormat, BlocksOfAnotherProcessorAreAnotherMachineAndRefused) {
  const std::string intel = "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n";
  const std::string amd = "CPUID 00000000: 0000000D-68747541-444D4163-69746E65\n";
  const std::string haswell = "CPUID 00000001: 000306C3-00000800-7FFAFBFF-BFEBFBFF\n";
  const std::string brand = "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
                            "CPUID 80000002: 65746E49-6F43206C-50206572-65636F72\n"
                            "CPUID 80000003: 726F7373-00000000-00000000-00000000\n"
                            "CPUID 80000004: 00000000-00000000-00000000-00000000\n";
  const std::string otherBrand = "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
                                 "CPUID 80000002: 65746E49-6F43206C-50206572-65636F72\n"
                                 "CPUID 80000003: 00000000-00000000-00000000-00000000\n"
                                 "CPUID 80000004: 00000000-00000000-00000000-00000000\n";
  const std::string first = "------[ Logical CPU #0 ]------\n" + intel + haswell + brand + "------[ Logical CPU #1 ]------\n";
  struct Case {
    const char* what;
    std::string second;
    const char* error;  // empty: one machine
  } cases[] = {
      {"the same", intel + haswell + brand, ""},
      {"another stepping and type", intel + "CPUID 00000001: 000326C4-00010800-7FFAFBFF-BFEBFBFF\n" + brand, ""},
      {"the brand not recorded", intel + haswell, ""},
      {"another maker", amd + haswell + brand, "fixture:9: the logical processor from this line (AuthenticAMD family 0x6 model 0x3C \"Intel Core Processor\") is not the first one's processor (GenuineIntel family 0x6 model 0x3C \"Intel Core Processor\"): a dump holds one machine"},
      {"another model", intel + "CPUID 00000001: 000306A9-00000800-7FFAFBFF-BFEBFBFF\n" + brand,
       "fixture:9: the logical processor from this line (GenuineIntel family 0x6 model 0x3A"},
      {"another family", intel + "CPUID 00000001: 00000F43-00000800-7FFAFBFF-BFEBFBFF\n" + brand,
       "fixture:9: the logical processor from this line (GenuineIntel family 0xF model 0x4"},
      {"another brand", intel + haswell + otherBrand,
       "fixture:9: the logical processor from this line (GenuineIntel family 0x6 model 0x3C \"Intel Core Proce\")"},
  };
  for (const Case& c : cases) {
    const DumpResult r = ParseDump(first + c.second, "fixture");
    if (*c.error == '\0') {
      ASSERT_TRUE(r.dump.has_value()) << c.what << ": " << r.error;
      EXPECT_EQ(r.dump->processors.size(), 2u) << c.what;
    } else {
      EXPECT_FALSE(r.dump.has_value()) << c.what;
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.what << ": " << r.error;
    }
  }
}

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

// Every topology level up to the first of type 0 (here SMT, core, module,
// tile, die: five), and 0xF's subleaf 1 exactly where subleaf 0's EDX bit 1
// says L3 monitoring is there.
TEST(DumpWriter, KeepsEveryTopologyLevelAndTheMonitoringSubleafWhereItIs) {
  for (const std::uint32_t monitoringEdx : {0x0u, 0x1u, 0x2u, 0x3u}) {
    SCOPED_TRACE(monitoringEdx);
    RecordedProcessor cpu;
    cpu.Set(0, {0x1F, 0x756E6547, 0x6C65746E, 0x49656E69});
    cpu.Set(1, {0x000A06A4, 0x00800800, 0x7FFAFBFF, 0xBFEBFBFF});
    cpu.Set(0xF, {0, 0x3F, 0, monitoringEdx});
    cpu.SetSubleaf(0xF, 1, {0, 0x7F, 0xFF, 0x7});
    cpu.Set(0x80000000, {0x80000026, 0, 0, 0});
    for (const std::uint32_t leaf : {0xBu, 0x1Fu, 0x80000026u}) {
      for (std::uint32_t level = 0; level < 5; ++level) {
        const CpuidRegs regs{level + 1, 2u << level, ((level + 1) << 8) | level, 0};
        if (level == 0) cpu.Set(leaf, regs);
        else cpu.SetSubleaf(leaf, level, regs);
      }
      cpu.SetSubleaf(leaf, 5, {0, 0, 5, 0});  // type 0: the end
    }
    const CpuidRecord record = RecordProcessor(cpu);
    std::map<std::uint32_t, std::vector<std::uint32_t>> subleaves;
    for (const auto& [key, regs] : record.subleaves) subleaves[key.first].push_back(key.second);
    for (const std::uint32_t leaf : {0xBu, 0x1Fu, 0x80000026u}) {
      EXPECT_EQ(subleaves[leaf], (std::vector<std::uint32_t>{1, 2, 3, 4})) << std::hex << leaf;
    }
    EXPECT_EQ(subleaves[0xF], (monitoringEdx & 2) != 0 ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
  }
}

// A part that answers every maker's range: the walk reads 0x80000000's for
// everyone and past it the range of the maker's own alone, each up to the
// highest leaf its first one names.
TEST(DumpWriter, ReadsTheExtendedRangeAndTheMakersOwnRangeAlone) {
  struct Case {
    std::string_view vendor;
    std::uint32_t own;  // 0: none
  } cases[] = {
      {"GenuineTMx86", 0x80860000}, {"TransmetaCPU", 0x80860000}, {"CentaurHauls", 0xC0000000},
      {"  Shanghai  ", 0xC0000000}, {"VIA VIA VIA ", 0},          {"GenuineIntel", 0},
      {"AuthenticAMD", 0},          {"HygonGenuine", 0},          {"CyrixInstead", 0},
      {"GenuineIotel", 0},  // no maker's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    RecordedProcessor cpu;
    cpu.Set(0, test::VendorLeaf(1, c.vendor)).Set(1, {0x6A9, 0, 0, 0});
    for (const std::uint32_t base : {0x80000000u, 0x80860000u, 0xC0000000u}) {
      cpu.Set(base, {base + 2, 0, 0, 0}).Set(base + 1, {base, 1, 2, 3}).Set(base + 2, {base, 4, 5, 6});
      cpu.Set(base + 3, {base, 7, 8, 9});  // past the highest: not read
    }
    std::vector<std::uint32_t> read;
    for (const auto& [leaf, regs] : RecordProcessor(cpu).leaves) {
      if (leaf > 1) read.push_back(leaf);
    }
    std::vector<std::uint32_t> expected = {0x80000000, 0x80000001, 0x80000002};
    if (c.own != 0) expected.insert(expected.end(), {c.own, c.own + 1, c.own + 2});
    EXPECT_EQ(read, expected);
  }
}

TEST(DumpWriter, StopsAtTheHighestLeafThePartReports) {
  RecordedProcessor cpu = AlderLakeSubleaves(2);
  const CpuidDump d = Parsed(FormatDump({RecordProcessor(cpu)}, std::nullopt));
  EXPECT_EQ(d.First().leaves.count(4), 0u);
  EXPECT_TRUE(d.First().subleaves.empty());
}

TEST(DumpWriter, WritesEveryProcessorUnderItsHeaderAndReadsEachBack) {
  // A P-core, an E-core and the P-core's second thread: other APIC IDs,
  // other core types, other caches.
  RecordedProcessor p = AlderLakeSubleaves(0x1A), e = AlderLakeSubleaves(0x1A), thread = AlderLakeSubleaves(0x1A);
  p.Set(0x1A, {0x40000001, 0, 0, 0});
  e.Set(1, {0x00090672, 0x10800800, 0x7FFAFBFF, 0xBFEBFBFF}).Set(0x1A, {0x20000001, 0, 0, 0});
  e.SetSubleaf(4, 2, {0x3C01C143, 0x03C0003F, 0x00000FFF, 0});
  thread.Set(1, {0x00090672, 0x01800800, 0x7FFAFBFF, 0xBFEBFBFF}).Set(0x1A, {0x40000001, 0, 0, 0});
  const std::vector<CpuidRecord> records = {RecordProcessor(p), RecordProcessor(e), RecordProcessor(thread)};
  const std::string text = FormatDump(records, std::nullopt);
  // First which build wrote it, a line the reader passes over.
  EXPECT_EQ(text.rfind("Recorded by vornix " VORNIX_VERSION_STRING "\n\n------[ CPUID Registers / Logical CPU #0 ]------\n\n"
                       "CPUID 00000000: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n\n------[ CPUID Registers / Logical CPU #2 ]------\n\nCPUID 00000000: "), std::string::npos);

  const CpuidDump d = Parsed(text);
  ASSERT_EQ(d.processors.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(d.processors[i].leaves, records[i].leaves) << i;
    EXPECT_EQ(d.processors[i].subleaves, records[i].subleaves) << i;
  }
  EXPECT_EQ(d.processors[1].subleaves.at({4, 2}).eax, 0x3C01C143u);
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

TEST_F(DumpFile, AFolderWithoutHwlocFilesIsNoDump) {
  // Windows will not open one and says "Permission denied"; Linux opens it
  // and fails the first read. Either way the system's reason is kept.
  const std::string folder = path_ + ".d";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  Write("not a processor's file");  // beside pu0, pu1, ... only those count
  std::filesystem::copy_file(path_, folder + "/notes");
  const DumpResult r = ReadDump(folder);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(r.error, folder + ": " + std::strerror(EISDIR) + ", without hwloc-gather-cpuid's files pu0, pu1, ...");
  EXPECT_EQ(r.errorNumber, EISDIR);
}

#if defined(__GLIBC__)
// A stream that gives a good first part and then fails, as a disk or a
// network file system can.
TEST(DumpStream, AReadErrorPartWayIsAnErrorNotTheTextBeforeIt) {
  struct Source {
    std::string part;
    bool given = false;
  } source{kGoodLeaf0 + "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n"};
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    auto* s = static_cast<Source*>(cookie);
    if (s->given) {
      errno = EIO;
      return -1;
    }
    s->given = true;
    const std::size_t n = std::min(size, s->part.size());
    std::memcpy(buffer, s->part.data(), n);
    return static_cast<ssize_t>(n);
  };
  std::FILE* stream = fopencookie(&source, "r", io);
  ASSERT_NE(stream, nullptr);
  const DumpResult r = ReadDump(stream, "disk");
  std::fclose(stream);
  EXPECT_TRUE(source.given);
  EXPECT_FALSE(r.dump.has_value());
  EXPECT_EQ(r.error, std::string("disk: ") + std::strerror(EIO));
}
#endif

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
