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
#include "decode/decode.h"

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
