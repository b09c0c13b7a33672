// --dump's writer against the reader: what one writes the other reads back,
// the Cyrix register included; and the line ends and marks editors add.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "api/identify.h"
#include "cpu/recorded_processor.h"
#include "cpu/snapshot.h"
#include "cpu/dump.h"
#include "cpu/leaf_catalogue.h"
#include "decode/decode.h"
#include "vornix/version.h"

namespace vornix {
namespace {

// A Cyrix M II: "CyrixInstead", family 6, model 0.
RecordedProcessor CyrixMII() {
  RecordedProcessor cpu;
  cpu.Set(0, {0x00000001, 0x69727943, 0x64616574, 0x736E4978}).Set(1, {0x00000600, 0, 0, 0x0080A135});
  return cpu;
}

std::string ModelNameOf(const CpuidDump& dump) {
  RecordedProcessor cpu(dump.First());
  cpu.SetDir0(dump.dir0);
  CpuidSnapshot snapshot{};
  char model[VORNIX_MODEL_NAME_CAPACITY] = {}, maker[VORNIX_VENDOR_NAME_CAPACITY] = {};
  char id[VORNIX_VENDOR_ID_CAPACITY] = {}, clock[12] = {};
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord signature{};
  IdentifyProcessor(cpu, snapshot, nullptr, {model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock});
  return model;
}

TEST(DumpRoundTrip, ACyrixDumpCarriesItsDir0LineBack) {
  // DIR0 0x1A is a 486DX, whatever the signature says: the register decides.
  for (const auto& [dir0, line, model] : {std::tuple{0x53, "Cyrix DIR0: 53\n", "M2"},
                                          std::tuple{0x1A, "Cyrix DIR0: 1A\n", "80486DX"}}) {
    SCOPED_TRACE(line);
    RecordedProcessor cpu = CyrixMII();
    cpu.SetDir0(static_cast<std::uint8_t>(dir0));
    const std::string text = FormatDump({RecordProcessor(cpu)}, RecordDir0(cpu));
    EXPECT_EQ(text,
              "Recorded by vornix " VORNIX_VERSION_STRING "\n\n"
              "------[ CPUID Registers / Logical CPU #0 ]------\n\n"
              "CPUID 00000000: 00000001-69727943-64616574-736E4978\n"
              "CPUID 00000001: 00000600-00000000-00000000-0080A135\n"
              "CPUID 80000000: 00000000-00000000-00000000-00000000\n" +
                  std::string(line));
    const DumpResult read = ParseDump(text, "dump");
    ASSERT_TRUE(read.dump) << read.error;
    EXPECT_EQ(read.dump->dir0, dir0);
    EXPECT_EQ(read.dump->First().leaves.at(0), (CpuidRegs{0x00000001, 0x69727943, 0x64616574, 0x736E4978}));
    EXPECT_EQ(read.dump->First().leaves.at(1), (CpuidRegs{0x00000600, 0, 0, 0x0080A135}));
    EXPECT_EQ(ModelNameOf(*read.dump), model);
  }
}

TEST(DumpRoundTrip, NoDir0LineWhenThePortsAreRefusedOrTheMakerIsAnother) {
  RecordedProcessor refused = CyrixMII();  // no register: the read answers -1
  EXPECT_FALSE(RecordDir0(refused).has_value());
  EXPECT_EQ(refused.Dir0Reads(), 1u);

  RecordedProcessor intel;
  intel.Set(0, {0x00000001, 0x756E6547, 0x6C65746E, 0x49656E69}).SetDir0(0x53);
  EXPECT_FALSE(RecordDir0(intel).has_value());
  EXPECT_EQ(intel.Dir0Reads(), 0u) << "the ports are touched on Cyrix parts only";
}

// Each processor's kernel flags line goes with it, and the replay judges
// by it as the live machine did.
TEST(DumpRoundTrip, EachProcessorsKernelLineComesBackWithIt) {
  RecordedProcessor cpu;  // an Intel part with RDSEED (7.0 EBX bit 18) and SSE2
  cpu.Set(0, {7, 0x756E6547, 0x6C65746E, 0x49656E69}).Set(1, {0x906EA, 0, 0, 0x04000000}).Set(7, {0, 1u << 18, 0, 0});
  std::vector<CpuidRecord> processors(4, RecordProcessor(cpu));
  processors[0].kernelFlags = "sse2 constant_tsc";  // RDSEED withheld
  processors[1].kernelFlags = "sse2 rdseed";
  // processors[2]: the kernel's view was not read
  processors[3].kernelFlags = "";  // a kernel that lists nothing
  const std::string text = FormatDump(processors, std::nullopt);
  // After the processor's leaves, before the next one's header.
  EXPECT_NE(text.find("CPUID 80000000: 00000000-00000000-00000000-00000000\nLinux flags: sse2 constant_tsc\n\n------"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nLinux flags:\n"), std::string::npos) << text;
  const DumpResult read = ParseDump(text, "dump");
  ASSERT_TRUE(read.dump) << read.error;
  ASSERT_EQ(read.dump->processors.size(), processors.size());
  for (std::size_t i = 0; i < processors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.dump->processors[i].kernelFlags, processors[i].kernelFlags);
    EXPECT_EQ(read.dump->processors[i].leaves, processors[i].leaves);
    RecordedProcessor replayed(read.dump->processors[i]), live(processors[i]);
    EXPECT_EQ(Decode(replayed).withheldFlags, Decode(live).withheldFlags);
  }
  EXPECT_EQ(Decode(read.dump->processors).withheldFlags, std::vector<std::string>{"rdseed"});
}

// What the system let each processor's programs use (XCR0, the state it
// grants only on request) is recorded on the processor, written after its
// leaves and judged on replay as it was live; without it nothing is
// judged not enabled.
TEST(DumpRoundTrip, EachProcessorsSystemStateComesBackWithIt) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  struct Case {
    const char* what;
    bool osxsave;
    std::uint64_t xcr0, permitted;
    const char* lines;  // between the leaves and the kernel's line
    std::vector<std::string> disabled;
  };
  const Case cases[] = {
      {"every state enabled and granted", true, 0x600E7, 0x600E7, "XCR0: 00000000000600E7\n"
                                                                  "Linux XCOMP_PERM: 00000000000600E7\n", {}},
      {"the tiles not yet granted", true, 0x600E7, 0xE7, "XCR0: 00000000000600E7\nLinux XCOMP_PERM: 00000000000000E7\n",
       {"amx_tile"}},
      {"a system that grants nothing on request", true, 0x600E7, kAll, "XCR0: 00000000000600E7\n", {}},
      {"AVX's state not saved", true, 0x3, kAll, "XCR0: 0000000000000003\n", {"avx", "amx_tile"}},
      // XGETBV would fault: never asked, nothing recorded.
      {"OSXSAVE clear", false, 0x600E7, 0xE7, "", {"xsave", "avx", "amx_tile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedProcessor cpu;  // XSAVE and AVX (leaf 1 ECX 26, 28), AMX tiles (7.0 EDX 24)
    const std::uint32_t ecx = 1u << 26 | 1u << 28 | (c.osxsave ? 1u << 27 : 0);
    cpu.Set(0, {7, 0x756E6547, 0x6C65746E, 0x49656E69}).Set(1, {0x806F8, 0, ecx, 0}).Set(7, {0, 0, 0, 1u << 24});
    cpu.SetXcr0(c.xcr0, c.permitted).SetKernelFlags("xsave avx amx_tile");  // the kernel withholds none
    const CpuidRecord record = RecordProcessor(cpu);
    EXPECT_EQ(cpu.Xcr0Reads(), c.osxsave ? 1u : 0u);
    const std::string text = FormatDump({record}, std::nullopt);
    EXPECT_NE(text.find("CPUID 80000000: 00000000-00000000-00000000-00000000\n" + std::string(c.lines) +
                        "Linux flags: xsave avx amx_tile\n"),
              std::string::npos)
        << text;
    const DumpResult read = ParseDump(text, "dump");
    ASSERT_TRUE(read.dump) << read.error;
    const CpuidRecord& back = read.dump->First();
    EXPECT_EQ(back.xcr0, record.xcr0);
    EXPECT_EQ(back.permittedXstate, record.permittedXstate);
    EXPECT_EQ(Decode(std::vector{back}).disabledFlags, c.disabled);
    RecordedProcessor live = cpu;
    EXPECT_EQ(Decode(live).disabledFlags, c.disabled) << "as the processor itself judges";
    // A dump without the lines, as older ones are: nothing is the system's doing.
    CpuidRecord old = back;
    old.xcr0.reset();
    old.permittedXstate.reset();
    EXPECT_EQ(Decode(std::vector{old}).disabledFlags, c.osxsave ? std::vector<std::string>{} : c.disabled);
  }
}

TEST(DumpRoundTrip, AStateLineWithoutAValueIsAnError) {
  const std::string leaf0 = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
  for (const auto& [line, error] :
       {std::pair{"XCR0:\n", "dump:2: expected up to 16 hex digits after \"XCR0:\""},
        std::pair{"XCR0: 10000000000000000\n", "dump:2: expected up to 16 hex digits after \"XCR0:\""},
        std::pair{"Linux XCOMP_PERM: 2E7 and more\n", "dump:2: expected up to 16 hex digits after \"Linux XCOMP_PERM:\""}}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseDump(leaf0 + line, "dump").error, error);
  }
  // The first line of a block counts, as the kernel's does; a short value is a value.
  const DumpResult read = ParseDump(leaf0 + "  XCR0:  7 \nXCR0: 3\n", "dump");
  ASSERT_TRUE(read.dump) << read.error;
  EXPECT_EQ(read.dump->First().xcr0, 7u);
}

TEST(DumpRoundTrip, KernelLinesInHeaderlessFilesAndOtherLineEnds) {
  // Leaf 0 coming round again starts the next processor; each line belongs
  // to the leaves before it, and only a block's first one counts.
  const std::string text =
      "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\r\n"
      "  Linux flags:  fpu  sse \t\r\n"
      "Linux flags: ignored\r\n"
      "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\r\n"
      "Linux flag: not a kernel line\r\n";
  const DumpResult read = ParseDump(text, "dump");
  ASSERT_TRUE(read.dump) << read.error;
  ASSERT_EQ(read.dump->processors.size(), 2u);
  EXPECT_EQ(read.dump->processors[0].kernelFlags, "fpu  sse");
  EXPECT_EQ(read.dump->processors[1].kernelFlags, std::nullopt);
}

TEST(DumpLineEnds, MarksAndLineEndsOfEveryEditorReadAlike) {
  const std::string lf =
      "CPUID 00000000: 00000001-69727943-64616574-736E4978\n"
      "CPUID 00000001: 00000600-00000000-00000000-0080A135\n"
      "Cyrix DIR0: 53\n";
  auto replaced = [&](const std::string& end) {
    std::string out;
    for (const char c : lf) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  for (const std::string& text : {lf, replaced("\r\n"), replaced("\r"), "\xEF\xBB\xBF" + lf,
                                  "\xEF\xBB\xBF" + replaced("\r")}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const DumpResult r = ParseDump(text, "f");
    ASSERT_TRUE(r.dump) << r.error;
    EXPECT_EQ(r.dump->First().leaves.at(0).ebx, 0x69727943u);
  }
  const DumpResult full = ParseDump("\xEF\xBB\xBF" + replaced("\r"), "f");
  EXPECT_EQ(full.dump->First().leaves.at(1).eax, 0x600u);
  EXPECT_EQ(full.dump->dir0, 0x53);
}

TEST(DumpLineEnds, ErrorsCountLinesWhateverEndsThem) {
  const std::string bad = "CPUID 00000000: 00000001-69727943-64616574-736E4978";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(end)));
    const std::string text = bad + end + end + "CPUID 00000001: 00000600" + end;
    EXPECT_EQ(ParseDump(text, "f").error, "f:3: expected four hex words EAX-EBX-ECX-EDX");
  }
  // A BOM elsewhere than first is no mark but text.
  EXPECT_EQ(ParseDump("\n\xEF\xBB\xBF" "CPUID 00000000: 1-2-3-4\n", "f").error, "f: no CPUID leaf 0 in this file");
}

}  // namespace
}  // namespace vornix

namespace vornix {
namespace {

// Each row of the leaf catalogue through the walk that records it, --dump's
// writer and --replay's reader: the subleaves its ending names are kept,
// no others, and the replayed processor answers as the part did; the fields
// the row calls per processor are all that two processors' answers may
// differ in and still be one group.
TEST(LeafCatalogue, EveryRowRoundTripsThroughRecordDumpAndReplay) {
  for (const LeafRow& row : kLeafCatalogue) {
    SCOPED_TRACE(row.leaf);
    RecordedProcessor part;
    // CentaurHauls: every range is read for it.
    part.Set(0, {0x24, 0x746E6543, 0x736C7561, 0x48727561}).Set(1, {0x6A9, 0, 0, 0});
    part.Set(0x80000000, {0x80000026, 0, 0, 0}).Set(0xC0000000, {0xC0000004, 0, 0, 0});
    std::vector<std::uint32_t> kept;
    switch (row.end) {
      case SubleafEnd::CacheTypeZero:
        part.Set(row.leaf, {0x121, 1, 2, 3}).SetSubleaf(row.leaf, 1, {0x122, 4, 5, 6});
        part.SetSubleaf(row.leaf, 2, {0x143, 7, 8, 9});
        kept = {1, 2};
        break;
      case SubleafEnd::LevelTypeZero:
        part.Set(row.leaf, {1, 2, 0x100, 7}).SetSubleaf(row.leaf, 1, {4, 8, 0x201, 7});
        kept = {1};
        break;
      case SubleafEnd::CountInEax:
        part.Set(row.leaf, {2, 1, 2, 3}).SetSubleaf(row.leaf, 1, {0, 4, 5, 6}).SetSubleaf(row.leaf, 2, {0, 7, 8, 9});
        kept = {1, 2};
        break;
      case SubleafEnd::StateComponents:
        part.Set(row.leaf, {0x7, 0x340, 0x340, 0}).SetSubleaf(row.leaf, 1, {0x1, 0x340, 0, 0});
        part.SetSubleaf(row.leaf, 2, {0x100, 0x240, 0, 0});
        kept = {1, 2};
        break;
      case SubleafEnd::MonitoringFlag:
        part.Set(row.leaf, {0, 0x3F, 0, 2}).SetSubleaf(row.leaf, 1, {0, 1, 0x3F, 7});
        kept = {1};
        break;
      case SubleafEnd::ResourceBits:
        part.Set(row.leaf, {0, 0x6, 0, 0}).SetSubleaf(row.leaf, 1, {1, 2, 3, 4}).SetSubleaf(row.leaf, 2, {5, 6, 7, 8});
        kept = {1, 2};
        break;
      case SubleafEnd::NotWalked:
      case SubleafEnd::None:
        part.Set(row.leaf, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
        break;
    }
    const CpuidRecord recorded = RecordProcessor(part);
    std::vector<std::uint32_t> subs;
    for (const auto& [key, regs] : recorded.subleaves) {
      if (key.first == row.leaf) subs.push_back(key.second);
    }
    EXPECT_EQ(subs, kept);
    const DumpResult read = ParseDump(FormatDump({recorded}, std::nullopt), "dump");
    ASSERT_TRUE(read.dump.has_value()) << read.error;
    const CpuidRecord& back = read.dump->First();
    EXPECT_TRUE(back.leaves == recorded.leaves && back.subleaves == recorded.subleaves);
    RecordedProcessor replayed(back);
    for (std::uint32_t sub = 0; sub <= kept.size() + 1; ++sub) {
      const CpuidRegs answer = replayed.Cpuid(row.leaf, sub);
      if (sub == 0 || sub <= kept.size()) {
        EXPECT_EQ(answer, part.Cpuid(row.leaf, sub)) << "subleaf " << sub;
      } else if (row.EcxSelects()) {
        EXPECT_EQ(answer.eax | answer.ebx | answer.edx, 0u) << "past the end, subleaf " << sub;
      } else {
        EXPECT_EQ(answer, part.Cpuid(row.leaf, 0)) << "ECX selects nothing";
      }
    }
    // Per-processor fields: flipped, still one group; flipping any other bit, two.
    for (const bool perProcessor : {true, false}) {
      CpuidRecord other = back;
      CpuidRegs& r = other.leaves.at(row.leaf);
      std::uint32_t* words[] = {&r.eax, &r.ebx, &r.ecx, &r.edx};
      bool flipped = false;
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t bits = perProcessor ? ~row.same[i] : row.same[i];
        if (bits != 0) {
          *words[i] ^= bits & (0u - bits);  // the lowest such bit
          flipped = true;
        }
      }
      if (!flipped) continue;
      EXPECT_EQ(decode::Groups({back, other}).size(), perProcessor ? 1u : 2u)
          << (perProcessor ? "per-processor bits" : "shared bits");
    }
  }
}

}  // namespace
}  // namespace vornix
