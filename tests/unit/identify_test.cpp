#include <gtest/gtest.h>

#include <cstring>

#include "api/identify.h"
#include "cpu/recorded_processor.h"
#include "test_support.h"

namespace vornix {
namespace {

constexpr std::int32_t kMarker = 0x5A5A5A5A;

// GetProcessor's outputs, every byte a marker, as a wary caller sets them.
struct Outputs {
  char modelName[71];
  char vendorName[12];
  char vendorId[13];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord signature;
  char clock[12];

  Outputs() { std::memset(this, 0x5A, sizeof *this); }
  ProcessorOutputs Pointers() {
    return {modelName, vendorName, vendorId, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock};
  }
};

TEST(Identify, FillsVendorTextsAndTheFourBitSignatureFields) {
  // Extended model 9, family 6, model 14, stepping 10.
  RecordedProcessor cpu = test::MakeProcessor("GenuineIntel", 0x000906EA);
  CpuidSnapshot s{};
  Outputs out;
  IdentifyProcessor(cpu, s, nullptr, out.Pointers());
  EXPECT_STREQ(out.vendorName, "Intel");
  EXPECT_STREQ(out.vendorId, "GenuineIntel");
  EXPECT_EQ(out.signature.family, 6);
  EXPECT_EQ(out.signature.model, 14);
  EXPECT_EQ(out.signature.stepping, 10);
  EXPECT_EQ(out.clock[0], 0x5A) << "no clock asked for, none written";
}

TEST(Identify, FamilyFifteenWithExtendedFamilyIsReportedAsFifteen) {
  RecordedProcessor cpu = test::MakeProcessor("AuthenticAMD", 0x00800F11);
  CpuidSnapshot s{};
  Outputs out;
  IdentifyProcessor(cpu, s, nullptr, out.Pointers());
  EXPECT_STREQ(out.vendorName, "AMD");
  EXPECT_EQ(out.signature.family, 15);
  EXPECT_EQ(out.signature.model, 1);
  EXPECT_EQ(out.signature.stepping, 1);
}

TEST(Identify, WithoutCpuidEverythingComesFromTheZeroRecord) {
  RecordedProcessor cpu;
  cpu.SetCpuidAvailable(false);
  CpuidSnapshot s{};
  Outputs out;
  IdentifyProcessor(cpu, s, nullptr, out.Pointers());
  EXPECT_STREQ(out.modelName, "Unknown");
  EXPECT_STREQ(out.vendorName, "Unknown");
  EXPECT_STREQ(out.vendorId, "");
  EXPECT_EQ(out.signature.family, 0);
  EXPECT_EQ(out.signature.model, 0);
  EXPECT_EQ(out.signature.stepping, 0);
}

TEST(Identify, TheSnapshotIsTakenAgainOnEveryPass) {
  CpuidSnapshot s{};
  Outputs out;
  RecordedProcessor first = test::MakeProcessor("GenuineIntel", 0x673);
  IdentifyProcessor(first, s, nullptr, out.Pointers());
  RecordedProcessor second = test::MakeProcessor("CyrixInstead", 0x520);
  IdentifyProcessor(second, s, nullptr, out.Pointers());
  EXPECT_STREQ(out.vendorId, "CyrixInstead");
  EXPECT_EQ(out.signature.family, 5);
  EXPECT_EQ(out.signature.model, 2);
}

}  // namespace
}  // namespace vornix
