/*
 * Checks the feature word that DetectFeatureFlags builds from CPUID answers and a trial run of
 * SSE, and the record that FillFeatureRecord unpacks from such a word. For the table of cases,
 * Recorded turns each entry into a RecordedProcessor and the parameterised test compares the
 * resulting word with the expected one. The remaining tests take the word as given, or from the
 * machine they run on, and check that record and word agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/recorded_processor.h"
#include "features/features.h"
#include "test_support.h"

namespace vornix {
namespace {

constexpr std::uint32_t kSseBit = 1u << 25, kTscBit = 1u << 4, kMmxBit = 1u << 23, kCmovBit = 1u << 15,
                        kMtrrBit = 1u << 12;
// Bits of leaf 0x80000001's EDX, while the constants above belong to leaf 1's. Positions in the
// resulting word differ from both: SSE, bit 25 of leaf 1, becomes 0x600 there.
constexpr std::uint32_t k3dnow = 1u << 31, k3dnowExt = 1u << 30, kAmdMmxExt = 1u << 22;

struct FeatureCase {
  std::string label;
  std::string vendor;
  std::uint32_t highestStandard;
  std::uint32_t signature;
  std::uint32_t leaf1Edx;
  std::uint32_t highestExtended;  // 0: leaf 0x80000000 not recorded
  std::uint32_t extendedEdx;
  bool cpuidFaults;
  bool sseFaults;
  std::uint32_t expected;
};

void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.label; }

RecordedProcessor Recorded(const FeatureCase& c) {
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(c.highestStandard, c.vendor));
  cpu.Set(1, {c.signature, 0, 0, c.leaf1Edx});
  if (c.highestExtended != 0) cpu.Set(0x80000000, {c.highestExtended, 0, 0, 0});
  // Recorded even when the highest extended leaf does not reach it, so a reader that skips the
  // range check picks up bits the expected word lacks, as in extendedExactly80000000.
  cpu.Set(0x80000001, {0, 0, 0, c.extendedEdx});
  cpu.SetCpuidFaults(c.cpuidFaults).SetSseFaults(c.sseFaults);
  return cpu;
}

class DetectFeatures : public testing::TestWithParam<FeatureCase> {};

TEST_P(DetectFeatures, BuildsTheWord) {
  RecordedProcessor cpu = Recorded(GetParam());
  const std::uint32_t word = DetectFeatureFlags(cpu);
  EXPECT_EQ(word, GetParam().expected) << std::hex << word;
  EXPECT_EQ(word & ~0x1FF7u, 0u) << "bit 3 and bits 13 to 31 stay clear";
  // The trial runs exactly when CPUID reports SSE, and only then.
  const bool reported = !GetParam().cpuidFaults && GetParam().highestStandard != 0 &&
                        (GetParam().leaf1Edx & kSseBit) != 0;
  // noCpuid and maxStandardZero record the SSE bit in leaf 1 as well, yet must not start the
  // trial, because that leaf cannot be relied on there.
  EXPECT_EQ(cpu.SseTrials(), reported ? 1u : 0u);
}

const std::uint32_t kAllStd = kSseBit | kTscBit | kMmxBit | kCmovBit | kMtrrBit;
const std::uint32_t kAllExt = k3dnow | k3dnowExt | kAmdMmxExt;

// Worked example, pentium3: 0x1673 is 0x1 for CPUID, 0x2 for a reachable leaf 1, 0x10 for TSC,
// 0x20 for MMX, 0x40 for CMOV, 0x600 for SSE and 0x1000 for MTRR. When the trial faults only 0x400
// goes, hence 0x1273. An extended range that reaches 0x80000001 adds 0x4. The k6Mtrr cases tie
// 0x800 to 0x588 through 0x5FF in the signature's low twelve bits, so 0x158C counts as 0x58C.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectFeatures,
    testing::Values(
        // label, vendor, max std, signature, leaf1 EDX, max ext, ext EDX, CPUID faults, SSE faults, word
        FeatureCase{"noCpuid", "GenuineIntel", 2, 0x673, kAllStd, 0x80000004, kAllExt, true, false, 0},
        FeatureCase{"maxStandardZero", "GenuineIntel", 0, 0x673, kAllStd, 0x80000004, kAllExt, false, false, 0x1},
        FeatureCase{"pentium3", "GenuineIntel", 3, 0x673, kAllStd, 0, 0, false, false, 0x1673},
        FeatureCase{"extendedExactly80000000", "AuthenticAMD", 1, 0x58C, kTscBit, 0x80000000, kAllExt, false, false,
                    0x13},
        FeatureCase{"extendedBelow", "AuthenticAMD", 1, 0x58C, kTscBit, 0x03020101, kAllExt, false, false, 0x13},
        FeatureCase{"otherVendorGetsOnly3DNow", "CentaurHauls", 1, 0x585, kMmxBit, 0x80000005, kAllExt, false, false,
                    0xA7},
        FeatureCase{"otherVendorWithSse", "CentaurHauls", 1, 0x698, kSseBit, 0x80000005, kAllExt, false, false,
                    0x687},
        FeatureCase{"amdWithoutSseTakesMmxExtFromBit22", "AuthenticAMD", 1, 0x622, kMmxBit, 0x80000004, kAllExt,
                    false, false, 0x3A7},
        FeatureCase{"amdMmxExtNeedsBit22", "AuthenticAMD", 1, 0x622, kMmxBit, 0x80000004, k3dnow, false, false,
                    0xA7},
        FeatureCase{"amdWithSseHasMmxExtRegardless", "AuthenticAMD", 1, 0x681, kSseBit, 0x80000008, k3dnow, false,
                    false, 0x687},
        FeatureCase{"sseTrialFaults", "GenuineIntel", 2, 0x673, kAllStd, 0, 0, false, true, 0x1273},
        FeatureCase{"sseTrialFaultsAfterEarlyExit", "AuthenticAMD", 1, 0x681, kSseBit, 0x80000000, 0, false, true,
                    0x203},
        FeatureCase{"k6MtrrBelow", "AuthenticAMD", 1, 0x587, 0, 0x80000005, 0, false, false, 0x7},
        FeatureCase{"k6MtrrFirst", "AuthenticAMD", 1, 0x588, 0, 0x80000005, 0, false, false, 0x807},
        FeatureCase{"k6MtrrLast", "AuthenticAMD", 1, 0x5FF, 0, 0x80000005, 0, false, false, 0x807},
        FeatureCase{"k6MtrrAbove", "AuthenticAMD", 1, 0x600, 0, 0x80000005, 0, false, false, 0x7},
        FeatureCase{"k6MtrrIgnoresType", "AuthenticAMD", 1, 0x158C, 0, 0x80000005, 0, false, false, 0x807},
        FeatureCase{"k6MtrrIgnoresExtendedFields", "AuthenticAMD", 1, 0x0FF058C, 0, 0x80000005, 0, false, false,
                    0x807},
        FeatureCase{"k6MtrrNeedsAmd", "AMD ISBETTER", 1, 0x58C, 0, 0x80000005, 0, false, false, 0x7},
        FeatureCase{"k6MtrrNeedsTheExtendedLeaf", "AuthenticAMD", 1, 0x58C, 0, 0x80000000, 0, false, false, 0x3}),
    [](const testing::TestParamInfo<FeatureCase>& info) { return info.param.label; });

TEST(FeatureRecord, MirrorsTheWordFieldByField) {
  for (std::uint32_t word : {0x0u, 0x1u, 0x1FF7u, 0x0A55u, 0x1234u}) {
    FeatureRecord record;
    // A field left unwritten would keep 0x5A5A5A5A, which is neither 0 nor 1.
    std::memset(&record, 0x5A, sizeof record);
    FillFeatureRecord(word, record);
    // The walk relies on the fields being consecutive 32-bit integers in the order of kFeatures,
    // beginning with CpuidPresent; reordering just one of the two breaks it.
    const std::int32_t* field = &record.CpuidPresent;
    for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
      EXPECT_EQ(field[i], (word & kFeatures[i].bit) ? 1 : 0) << kFeatures[i].name << " of " << std::hex << word;
    }
  }
  // Bit 3 has no field: the fourth field is Tsc, bit 4.
  FeatureRecord record;
  FillFeatureRecord(0x8, record);
  EXPECT_EQ(record.Tsc, 0);
  FillFeatureRecord(0x10, record);
  EXPECT_EQ(record.Tsc, 1);
}

TEST(GetProcessorFeatures, RecordAgreesWithTheWordAndANullRecordIsNotWritten) {
  FeatureRecord record;
  std::memset(&record, 0x5A, sizeof record);
  // No recorded processor goes in, so the word cannot be written down here; the test checks that
  // it agrees with the record and that CPUID is present.
  const std::uint32_t word = GetProcessorFeatures(&record);
  FeatureRecord expected;
  FillFeatureRecord(word, expected);
  EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
  EXPECT_EQ(record.CpuidPresent, 1);
  EXPECT_EQ(GetProcessorFeatures(nullptr), word);
}

}  // namespace
}  // namespace vornix
