/*
 * Feeds vendor texts through a recorded processor and the probe, and checks the maker's name that
 * comes out. The table cases set leaf 0 alone, with 0 as the highest leaf; the last test turns
 * CPUID off instead.
 */
#include <gtest/gtest.h>

#include "cpu/cpu_probe.h"
#include "ident/ident.h"
#include "test_support.h"

namespace vornix {
namespace {

struct VendorCase {
  const char* label;
  // Twelve register bytes and a terminator. Being an array and not a pointer, it lets a case carry
  // inner zero bytes, which VendorLeaf copies along with the rest.
  const char bytes[13];
  const char* shortName;
};
// gtest finds this through the argument's namespace and prints the label in place of the struct's
// raw bytes.
void PrintTo(const VendorCase& c, std::ostream* os) { *os << c.label; }


class VendorNameTest : public testing::TestWithParam<VendorCase> {};

TEST_P(VendorNameTest, MapsTheVendorIdToItsMaker) {
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(0, GetParam().bytes));
  CpuidSnapshot s{};
  CpuProbe probe(cpu, s);
  probe.Probe();
  EXPECT_STREQ(VendorName(probe), GetParam().shortName);
}

// The label becomes the end of the test's name, so it must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, VendorNameTest,
    testing::Values(
        VendorCase{"amd", "AuthenticAMD", "AMD"},
        VendorCase{"intel", "GenuineIntel", "Intel"},
        VendorCase{"umc", {'U', 'M', 'C', ' ', 'U', 'M', 'C', ' ', 'U', 'M', 'C', 0, 0}, "UMC"},
        VendorCase{"umcFollowedByBlank", "UMC UMC UMC ", "Unknown"},
        VendorCase{"cyrix", "CyrixInstead", "Cyrix"},
        VendorCase{"nexgen", "NexGenDriven", "NexGen Inc."},
        VendorCase{"centaur", "CentaurHauls", "IDT/Centaur"},
        VendorCase{"rise", "RiseRiseRise", "Rise"},
        VendorCase{"transmeta", "GenuineTMx86", "Transmeta"},
        // The model tables accept it as AMD; the short names do not.
        VendorCase{"amdIsBetter", "AMD ISBETTER", "Unknown"},
        VendorCase{"lowerCaseIntel", "genuineintel", "Unknown"},
        VendorCase{"upperCaseAmd", "AUTHENTICAMD", "Unknown"},
        VendorCase{"intelPrefix", {'G', 'e', 'n', 'u', 'i', 'n', 'e', 0, 0, 0, 0, 0, 0}, "Unknown"},
        VendorCase{"empty", {}, "Unknown"},
        VendorCase{"laterMaker", "HygonGenuine", "Unknown"}),
    [](const testing::TestParamInfo<VendorCase>& info) { return std::string(info.param.label); });

TEST(VendorName, NoCpuidLeavesTheEmptyTextAndUnknown) {
  RecordedProcessor cpu;
  cpu.SetCpuidAvailable(false);
  CpuidSnapshot s{};
  CpuProbe probe(cpu, s);
  EXPECT_FALSE(probe.Probe());
  EXPECT_STREQ(probe.GetVendorId(), "");
  EXPECT_STREQ(VendorName(probe), "Unknown");
}

}  // namespace
}  // namespace vornix
