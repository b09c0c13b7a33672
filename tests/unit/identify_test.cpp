/*
 * Runs IdentifyProcessor on recorded processors and inspects the buffers and records it was
 * handed. A test sets up a processor, a snapshot and an Outputs whose bytes are preset to a
 * marker, so that what was written, zeroed or left alone can be told apart afterwards. A null
 * platform asks for no clock; with NotingPlatform the clock is asked for and the calls are
 * counted, which shows whether a measurement took place.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "api/identify.h"
#include "platform/platform.h"
#include "cpu/recorded_processor.h"
#include "test_support.h"

namespace vornix {
namespace {

// Four of the bytes that Outputs presets, read as one record element.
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
  // The order is that of ProcessorOutputs, with tlb before l3, not that of the members above. The
  // cache records share one type, so the compiler would not notice two of them swapped. The
  // pointers lead into this object, which has to outlive their use.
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
  // Extended family 8 is not added to the base family: the result is 15, not 23.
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

// Both calls share one snapshot, so anything kept from the first processor would show up as
// GenuineIntel or family 6.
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

// The records start out as markers and the descriptors add nothing, so zeros can only come from
// clearing. On the path of the next test the records are not cleared.
TEST(Identify, IntelPathZeroesAllFiveRecordsBeforeDecoding) {
  // Leaf 2: count 1, then only descriptors the tables do not know.
  RecordedProcessor cpu = test::MakeProcessor("GenuineIntel", 0x673, {0x00004001, 0, 0, 0x7D000000});
  CpuidSnapshot s{};
  Outputs out;
  IdentifyProcessor(cpu, s, nullptr, out.Pointers());
  for (const CacheRecord* r : {&out.l1Data, &out.l1Code, &out.l2, &out.l3}) {
    for (std::int32_t e : r->element) EXPECT_EQ(e, 0);
  }
  for (std::int32_t e : out.tlb.element) EXPECT_EQ(e, 0);
}

TEST(Identify, OtherMakersKeepWhatTheExtendedLeafDoesNotName) {
  // "AMD ISBETTER" is AMD to the model names but not to the short names, so
  // it takes this path too.
  for (const char* vendor : {"AuthenticAMD", "AMD ISBETTER", "CentaurHauls"}) {
    RecordedProcessor cpu;
    cpu.Set(0, test::VendorLeaf(1, vendor))
        .Set(1, {0x58C, 0, 0, 0})
        .Set(0x80000000, {0x80000005, 0, 0, 0})
        .Set(0x80000005, {0, 0x01020304, 0x40020140, 0x40020120});
    CpuidSnapshot s{};
    Outputs out;
    IdentifyProcessor(cpu, s, nullptr, out.Pointers());
    // The code cache's 32 is the lowest byte of EDX, 0x20, and the TLB's 3 is the second lowest
    // byte of EBX, 0x01020304. Elements the leaf does not name must still hold the marker, and
    // since the range stops at 0x80000005 nothing describes L2 or L3.
    EXPECT_EQ(out.l1Data.element[0], 64) << vendor;
    EXPECT_EQ(out.l1Data.element[3], 64) << vendor;
    EXPECT_EQ(out.l1Code.element[3], 32) << vendor;
    EXPECT_EQ(out.tlb.element[0], 3) << vendor;
    EXPECT_EQ(out.l1Data.element[4], kMarker) << vendor;
    EXPECT_EQ(out.l1Code.element[4], kMarker) << vendor;
    EXPECT_EQ(out.tlb.element[4], kMarker) << vendor;
    EXPECT_EQ(out.tlb.element[5], kMarker) << vendor;
    for (std::int32_t e : out.l2.element) EXPECT_EQ(e, kMarker) << vendor;
    for (std::int32_t e : out.l3.element) EXPECT_EQ(e, kMarker) << vendor;
  }
}

// The micro sign is the single byte 0xB5, which keeps the text at 70 characters and leaves one
// byte for the terminator. In UTF-8 the sign takes two bytes, and the name would no longer fit.
TEST(Identify, TheLongestNameFillsASeventyOneByteBufferExactly) {
  RecordedProcessor cpu = test::MakeProcessor("GenuineIntel", 0x6A4);
  CpuidSnapshot s{};
  Outputs out;
  IdentifyProcessor(cpu, s, nullptr, out.Pointers());
  EXPECT_EQ(std::strlen(out.modelName), 70u);
  EXPECT_EQ(out.modelName[70], '\0');
  EXPECT_STREQ(out.modelName, "Pentium III Xeon Cascades, 0.18 \xB5m with with 1 or 2 MB on-die L2 cache");
  // vendorName directly follows modelName in Outputs, so a write past the end of the name would
  // reach this letter first.
  EXPECT_EQ(out.vendorName[0], 'I');
}

// Notes every call; the measurement must not make any on the parts below.
class NotingPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return Note(); }
  PriorityValue GetThreadPriority() override { return Note(); }
  void SetProcessPriority(PriorityValue) override { Note(); }
  void SetThreadPriority(PriorityValue) override { Note(); }
  PriorityValue HighestProcessPriority() override { return Note(); }
  PriorityValue HighestThreadPriority() override { return Note(); }
  void Sleep(unsigned) override { Note(); }
  std::uint64_t CounterNow() override { return Note(); }
  void ShowMessage(const char*, const char*) override { Note(); }
  int calls = 0;

 private:
  // Zero serves for priorities and counter alike, so CounterNow never advances, and Sleep returns
  // at once.
  PriorityValue Note() {
    ++calls;
    return 0;
  }
};

struct NoCounterCase {
  const char* name;
  bool cpuid;
  std::uint32_t signature, edx;
  const char* vendor;
  const char* model;
};

class NoCounter : public testing::TestWithParam<NoCounterCase> {};

// RDTSC on these would fault, and CPUID on the 386 too: no measurement, no
// wait, no priority change, and the clock reads "0".
TEST_P(NoCounter, IsNotMeasured) {
  const NoCounterCase& c = GetParam();
  RecordedProcessor cpu;
  cpu.SetCpuidAvailable(c.cpuid);
  if (c.cpuid) cpu.Set(0, test::VendorLeaf(1, c.vendor)).Set(1, {c.signature, 0, 0, c.edx});
  // Readings are at hand, so a measurement started by mistake would show in the counts below.
  cpu.SetTimestamps({1, 2, 3, 4, 5, 6, 7, 8});
  CpuidSnapshot s{};
  NotingPlatform os;
  Outputs out;
  IdentifyProcessor(cpu, s, &os, out.Pointers());
  EXPECT_STREQ(out.clock, "0");
  EXPECT_EQ(cpu.TimestampReads(), 0u);
  EXPECT_EQ(os.calls, 0);
  EXPECT_STREQ(out.modelName, c.model);
}

INSTANTIATE_TEST_SUITE_P(
    OldParts, NoCounter,
    testing::Values(NoCounterCase{"i386", false, 0, 0, "", "Unknown"},
                    NoCounterCase{"i486DX4", true, 0x480, 0x3, "GenuineIntel", "486DX4"},
                    NoCounterCase{"am5x86", true, 0x4F4, 0x1, "AuthenticAMD", "5x86"},
                    // the counter bit alone decides, whatever else is set
                    NoCounterCase{"everythingButTsc", true, 0x480, ~0x10u, "GenuineIntel", "486DX4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Identify, APartWithACounterIsMeasured) {
  RecordedProcessor cpu = test::MakeProcessor("GenuineIntel", 0x543);
  // Replaces leaf 1 to set EDX bit 4, the time-stamp counter, without which the clock would read
  // "0".
  cpu.Set(1, {0x543, 0, 0, 0x10});
  // The first six readings are 10 apart and the last two 466,000,010. Less that 10, the
  // 466,000,000 ticks are two seconds' worth at 233 MHz, the expected text. NotingPlatform's
  // counter stands still, so the result rests on these readings.
  cpu.SetTimestamps({0, 10, 20, 30, 40, 50, 1000, 1000 + 466'000'000ull + 10});
  CpuidSnapshot s{};
  NotingPlatform os;
  Outputs out;
  IdentifyProcessor(cpu, s, &os, out.Pointers());
  EXPECT_STREQ(out.clock, "233");
  EXPECT_EQ(cpu.TimestampReads(), 8u);
  EXPECT_GT(os.calls, 0);
}

}  // namespace
}  // namespace vornix
