#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/cpu_probe.h"
#include "ident/ident.h"
#include "cpu/recorded_processor.h"

namespace vornix {
namespace {

constexpr std::int32_t kMarker = 0x5A5A5A5A;

struct Records {
  CacheRecord l1Data, l1Code, l2, l3;
  TlbRecord tlb;
  Records() { std::memset(this, 0x5A, sizeof *this); }
};

using Cache5 = std::vector<std::int32_t>;
Cache5 Of(const CacheRecord& r) { return Cache5(std::begin(r.element), std::end(r.element)); }
Cache5 Of(const TlbRecord& r) { return Cache5(std::begin(r.element), std::end(r.element)); }

// A snapshot as an Intel part with these 16 leaf-2 bytes leaves it.
CpuidSnapshot Leaf2Snapshot(std::initializer_list<std::uint8_t> bytes, const char* vendor = "GenuineIntel") {
  CpuidSnapshot s{};
  std::memcpy(s.vendor, vendor, std::strlen(vendor));
  int i = 0;
  for (std::uint8_t b : bytes) s.descriptors[i / 4] |= std::uint32_t{b} << (8 * (i % 4)), ++i;
  return s;
}

Records Describe(const CpuidSnapshot& snapshot) {
  CpuidSnapshot copy = snapshot;
  RecordedProcessor cpu;
  CpuProbe probe(cpu, copy);
  Records r;
  DescribeCaches(probe, r.l1Data, r.l1Code, r.l2, r.tlb, r.l3);
  return r;
}

enum class Where { L1Code, L1Data, L2, L3, CodeTlb, DataTlb };

struct DescriptorCase {
  std::uint8_t descriptor;
  Where where;
  std::int32_t a, b, c;  // size, ways, line for caches; ways, entries, page KB for TLBs
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << std::hex << int{c.descriptor}; }

class Descriptor : public testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptor, AloneFillsItsRecordAndLeavesTheRestZero) {
  const DescriptorCase& c = GetParam();
  const Records r = Describe(Leaf2Snapshot({1, c.descriptor}));
  const Cache5 zero5(5, 0), zero6(6, 0);
  const Cache5 cache = {c.a, c.b, c.c, 0, 0};
  EXPECT_EQ(Of(r.l1Code), c.where == Where::L1Code ? cache : zero5);
  EXPECT_EQ(Of(r.l1Data), c.where == Where::L1Data ? cache : zero5);
  EXPECT_EQ(Of(r.l2), c.where == Where::L2 ? cache : zero5);
  EXPECT_EQ(Of(r.l3), c.where == Where::L3 ? cache : zero5);
  Cache5 tlb = zero6;
  if (c.where == Where::CodeTlb) tlb = {c.a, c.b, 0, 0, c.c, 0};
  if (c.where == Where::DataTlb) tlb = {0, 0, c.a, c.b, 0, c.c};
  EXPECT_EQ(Of(r.tlb), tlb);
}

INSTANTIATE_TEST_SUITE_P(
    Known, Descriptor,
    testing::Values(DescriptorCase{0x01, Where::CodeTlb, 4, 32, 4}, DescriptorCase{0x02, Where::CodeTlb, 0, 2, 4096},
                    DescriptorCase{0x03, Where::DataTlb, 4, 64, 4}, DescriptorCase{0x04, Where::DataTlb, 4, 8, 4096},
                    DescriptorCase{0x06, Where::L1Code, 8, 4, 32}, DescriptorCase{0x08, Where::L1Code, 16, 4, 32},
                    DescriptorCase{0x0A, Where::L1Data, 8, 2, 32}, DescriptorCase{0x0C, Where::L1Data, 16, 4, 32},
                    DescriptorCase{0x22, Where::L3, 512, 4, 64}, DescriptorCase{0x23, Where::L3, 1024, 8, 64},
                    DescriptorCase{0x25, Where::L3, 2048, 8, 64}, DescriptorCase{0x29, Where::L3, 4096, 8, 64},
                    DescriptorCase{0x41, Where::L2, 128, 4, 32}, DescriptorCase{0x42, Where::L2, 256, 4, 32},
                    DescriptorCase{0x43, Where::L2, 512, 4, 32}, DescriptorCase{0x44, Where::L2, 1024, 4, 32},
                    DescriptorCase{0x50, Where::CodeTlb, 0, 64, 0}, DescriptorCase{0x51, Where::CodeTlb, 0, 128, 0},
                    DescriptorCase{0x52, Where::CodeTlb, 0, 256, 0}, DescriptorCase{0x5B, Where::DataTlb, 0, 64, 0},
                    DescriptorCase{0x5C, Where::DataTlb, 0, 128, 0}, DescriptorCase{0x5D, Where::DataTlb, 0, 256, 0},
                    DescriptorCase{0x66, Where::L1Data, 8, 4, 64}, DescriptorCase{0x67, Where::L1Data, 16, 4, 64},
                    DescriptorCase{0x68, Where::L1Data, 32, 4, 64}, DescriptorCase{0x79, Where::L2, 128, 8, 64},
                    DescriptorCase{0x7A, Where::L2, 256, 8, 64}, DescriptorCase{0x7B, Where::L2, 512, 8, 64},
                    DescriptorCase{0x7C, Where::L2, 1024, 8, 64}, DescriptorCase{0x82, Where::L2, 256, 8, 32},
                    DescriptorCase{0x83, Where::L2, 512, 8, 32}, DescriptorCase{0x84, Where::L2, 1024, 8, 32},
                    DescriptorCase{0x85, Where::L2, 2048, 8, 32}));

TEST(DescribeCaches, DecodesAPentiumIIIRoundWithOverwrites) {
  // Count 1, then 01 02 03 00 00 00 00 00 00 00 00 43 08 04 0C.
  const Records r = Describe(Leaf2Snapshot({1, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0x08, 0x04, 0x0C}));
  EXPECT_EQ(Of(r.l2), (Cache5{512, 4, 32, 0, 0}));
  EXPECT_EQ(Of(r.l1Code), (Cache5{16, 4, 32, 0, 0}));
  EXPECT_EQ(Of(r.l1Data), (Cache5{16, 4, 32, 0, 0}));
  EXPECT_EQ(Of(r.l3), (Cache5{0, 0, 0, 0, 0}));
  EXPECT_EQ(Of(r.tlb), (Cache5{0, 2, 4, 8, 4096, 4096}));  // 0x02 over 0x01, 0x04 over 0x03
}

TEST(DescribeCaches, AnswersNothingKnownWithZeroedRecords) {
  const Cache5 zero5(5, 0), zero6(6, 0);
  for (const CpuidSnapshot& s : {
           Leaf2Snapshot({2, 0x43, 0x08, 0x04, 0x0C}),                  // two rounds asked for
           Leaf2Snapshot({0, 0x43}),                                    // none
           Leaf2Snapshot({1, 0x43, 0x08}, "AuthenticAMD"),              // not Intel
           Leaf2Snapshot({1, 0x43, 0x08}, "genuineintel"),              // not quite Intel
           Leaf2Snapshot({1}),                                          // the count is no descriptor 0x01
           Leaf2Snapshot({1, 0x40, 0x00, 0xFF, 0x49, 0x2C, 0x7D}),      // none of these is known
       }) {
    const Records r = Describe(s);
    EXPECT_EQ(Of(r.l1Data), zero5);
    EXPECT_EQ(Of(r.l1Code), zero5);
    EXPECT_EQ(Of(r.l2), zero5);
    EXPECT_EQ(Of(r.l3), zero5);
    EXPECT_EQ(Of(r.tlb), zero6);
  }
}

TEST(DescribeCaches, DecodesAWordWhoseBit31IsSet) {
  // EDX's top byte 0x85 sets bit 31, which marks a word without descriptors.
  const Records r = Describe(Leaf2Snapshot({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x85}));
  EXPECT_EQ(Of(r.l2), (Cache5{2048, 8, 32, 0, 0}));
}

TEST(DescribeCaches, RepeatsAndOrderDecideAsTheLastOneDecoded) {
  EXPECT_EQ(Of(Describe(Leaf2Snapshot({1, 0x44, 0x44})).l2), Of(Describe(Leaf2Snapshot({1, 0x44})).l2));
  EXPECT_EQ(Of(Describe(Leaf2Snapshot({1, 0x85, 0x41})).l2), (Cache5{128, 4, 32, 0, 0}));
  EXPECT_EQ(Of(Describe(Leaf2Snapshot({1, 0x41, 0x85})).l2), (Cache5{2048, 8, 32, 0, 0}));
  // A code TLB descriptor leaves the data TLB's elements alone.
  EXPECT_EQ(Of(Describe(Leaf2Snapshot({1, 0x04, 0x50})).tlb), (Cache5{0, 64, 4, 8, 0, 4096}));
}

TEST(DescribeCachesExtended, CopiesTwelveBytesAndTouchesNothingElse) {
  CpuidSnapshot s{};
  s.l1Info[0] = 0xFFFFFFFF;  // EAX, the large-page TLBs: not consulted
  s.l1Info[1] = 0x11223344;  // EBX: data TLB ways, entries; code TLB ways, entries
  s.l1Info[2] = 0x40020140;  // ECX: L1 data 64 KB, 2 ways, 1 line per tag, 64-byte lines
  s.l1Info[3] = 0x40FF0120;  // EDX: L1 code, fully associative
  s.l2Info[2] = 0x01004040;  // leaf 0x80000006: never consulted
  RecordedProcessor cpu;
  CpuProbe probe(cpu, s);
  Records r;
  DescribeCachesExtended(probe, r.l1Data, r.l1Code, r.tlb);
  EXPECT_EQ(Of(r.l1Data), (Cache5{64, 2, 1, 64, kMarker}));
  EXPECT_EQ(Of(r.l1Code), (Cache5{64, 255, 1, 32, kMarker}));
  EXPECT_EQ(Of(r.tlb), (Cache5{0x33, 0x44, 0x11, 0x22, kMarker, kMarker}));
  EXPECT_EQ(Of(r.l2), Cache5(5, kMarker));
  EXPECT_EQ(Of(r.l3), Cache5(5, kMarker));
}

}  // namespace
}  // namespace vornix
