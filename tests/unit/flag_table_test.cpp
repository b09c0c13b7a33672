// The flag table against Linux's own (cpufeatures.h of the newest
// linux-headers-6.12.*-common installed), and the judgement of what a
// process may use through recorded XCR0 values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "api/feature.h"
#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "decode/flags.h"
#include "test_support.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

using decode::Reg;

// /usr/src/linux-headers-6.12.N+debV-common with the highest N and V.
std::filesystem::path NewestHeader() {
  const std::regex name(R"(linux-headers-6\.12\.(\d+)\+deb(\d+)-common)");
  std::filesystem::path best;
  // Lower than any parsed version, so the first match replaces it. Pairs compare N before V, and
  // as numbers: 6.12.10 beats 6.12.9, which comparing the names as text would order the other way
  // round.
  std::pair<int, int> bestVersion{-1, -1};
  // Given an error code, the iterator's constructor does not throw when /usr/src is missing; the
  // loop is then empty and the returned path is too, which makes the test skip.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/src", error)) {
    std::smatch m;
    const std::string base = entry.path().filename().string();
    if (!std::regex_match(base, m, name)) continue;
    const std::pair<int, int> version{std::stoi(m[1]), std::stoi(m[2])};
    if (version > bestVersion) {
      bestVersion = version;
      best = entry.path() / "arch/x86/include/asm/cpufeatures.h";
    }
  }
  return best;
}

struct LinuxBit {
  std::string name;  // empty where Linux prints nothing
  unsigned word, bit;
};

struct LinuxWord {
  std::uint32_t leaf = 0, subleaf = 0;
  Reg reg = Reg::Edx;
};

struct LinuxTable {
  std::vector<LinuxBit> bits;
  std::map<unsigned, LinuxWord> cpuidWords;  // the words copied whole from one register
};

// The feature defines and the word comments above them ("CPUID level
// 0x00000007:0 (EBX), word 9"); words 1, 2 and 5 name no register: EDX.
LinuxTable ReadLinux(const std::filesystem::path& path) {
  LinuxTable t;
  std::ifstream in(path);
  // Captures 1 and 2 are the word and the bit, 4 is the quoted name that opens the trailing
  // comment; a comment that opens without a quote leaves 4 unmatched. The pattern contains a
  // parenthesis followed by a quote, which would end a plain raw string, so the delimiter re is
  // needed.
  const std::regex define(R"re(^#define X86_FEATURE_\w+\s+\(\s*(\d+)\s*\*\s*32\s*\+\s*(\d+)\)\s*/\*\s*("([^"]+)")?)re");
  const std::regex word(R"re(CPUID level (0x[0-9a-fA-F]{8})(:(\d))?,? ?\(?(EAX|EBX|ECX|EDX)?\)?,? word (\d+))re");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, word)) {
      LinuxWord w;
      w.leaf = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
      w.subleaf = m[3].matched ? std::stoul(m[3]) : 0;
      const std::string reg = m[4];
      // An unmatched register capture converts to an empty string and so falls through to EDX.
      w.reg = reg == "EAX" ? Reg::Eax : reg == "EBX" ? Reg::Ebx : reg == "ECX" ? Reg::Ecx : Reg::Edx;
      t.cpuidWords[std::stoul(m[5])] = w;
    } else if (std::regex_search(line, m, define)) {
      t.bits.push_back({m[4].matched ? m[4].str() : "", static_cast<unsigned>(std::stoul(m[1])),
                        static_cast<unsigned>(std::stoul(m[2]))});
    }
  }
  return t;
}

// Joins the two tables on word and bit and checks both directions: a name Linux prints from a
// CPUID word must have a row with the same name and source, and no row may be left over. Without
// the header the test is skipped, not passed.
TEST(FlagTable, IsLinuxsBitForBit) {
  const std::filesystem::path header = NewestHeader();
  if (header.empty() || !std::filesystem::exists(header)) GTEST_SKIP() << "no linux-headers-6.12.*-common";
  const LinuxTable linux = ReadLinux(header);
  // Floors that tell a header the patterns no longer fit from a real difference in the tables.
  // They are assertions, so a parse that found next to nothing ends the test before at(10) can
  // throw.
  ASSERT_GE(linux.cpuidWords.size(), 17u) << header;
  ASSERT_GT(linux.bits.size(), 350u);
  EXPECT_EQ(linux.cpuidWords.at(10).leaf, 0xDu);
  EXPECT_EQ(linux.cpuidWords.at(10).subleaf, 1u);

  std::map<std::pair<unsigned, unsigned>, const decode::Flag*> ours;
  for (const decode::Flag& f : decode::FlagTable()) ours[{f.word, f.bit}] = &f;
  std::set<std::pair<unsigned, unsigned>> printed;
  for (const LinuxBit& b : linux.bits) {
    SCOPED_TRACE(testing::Message() << "word " << b.word << " bit " << b.bit << " \"" << b.name << "\"");
    const auto it = ours.find({b.word, b.bit});
    const auto word = linux.cpuidWords.find(b.word);
    // The streamed name is evaluated only when the expectation fails, which is just when the
    // iterator does point to a row.
    if (b.name.empty()) {
      // Not printed: no row, whatever the word.
      EXPECT_TRUE(it == ours.end()) << it->second->name;
      continue;
    }
    if (word == linux.cpuidWords.end()) {
      // A word of Linux's own: only the bits it gathers from CPUID have rows.
      if (it != ours.end()) {
        EXPECT_EQ(it->second->name, b.name);
        // ReadLinux has no leaf or register for these words, so the row's source cannot be
        // compared, only its name and its scattered mark.
        EXPECT_TRUE(it->second->scattered);
        printed.insert({b.word, b.bit});
      }
      continue;
    }
    // Has to end the test on failure, since the next line dereferences the iterator.
    ASSERT_TRUE(it != ours.end()) << "missing";
    const decode::Flag& f = *it->second;
    EXPECT_EQ(f.name, b.name);
    EXPECT_FALSE(f.scattered);
    EXPECT_EQ(f.from.leaf, word->second.leaf);
    EXPECT_EQ(f.from.subleaf, word->second.subleaf);
    EXPECT_EQ(f.from.reg, word->second.reg);
    EXPECT_EQ(f.from.bit, b.bit);
    printed.insert({b.word, b.bit});
  }
  // And no row Linux does not have.
  EXPECT_EQ(printed.size(), ours.size());
}

TEST(FlagTable, NamesLeadToTheirRows) {
  const auto table = decode::FlagTable();
  // Index to name and back must return the same index, so two rows sharing a name would fail here
  // too.
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(decode::FlagIndex(table[i].name), static_cast<int>(i));
  // -1 means no such row: Linux prints no name for the osxsave bit, and avx512 is only the
  // beginning of avx512f, which must not count as a match.
  EXPECT_EQ(decode::FlagIndex("osxsave"), -1);
  EXPECT_EQ(decode::FlagIndex(""), -1);
  EXPECT_EQ(decode::FlagIndex("avx512"), -1);
}

// ---- present and usable, through recorded XCR0 values

constexpr std::uint32_t kOsxsave = 1u << 27;

// An Intel part with AVX, AVX-512, AMX, MPX and protection keys.
RecordedProcessor Everything(std::uint32_t leaf1Ecx, std::uint32_t leaf7Ecx = 0x00000008) {
  RecordedProcessor cpu;
  cpu.Set(0, {0xD, 0x756E6547, 0x6C65746E, 0x49656E69});
  cpu.Set(1, {0x806F8, 0, leaf1Ecx | 0x14000000 /* xsave avx */ | (1u << 12) /* fma */, 0x078BFBFF});
  // EAX is the highest subleaf, here 1. EBX holds avx2, mpx, avx512f and avx512vl at bits 5, 14,
  // 16 and 31, and EDX holds amx_tile and amx_int8. In ECX, bit 3 is pku; bit 4, ospke, is up to
  // the caller.
  cpu.Set(7, {1, (1u << 5) | (1u << 14) | (1u << 16) | (1u << 31), leaf7Ecx, (1u << 24) | (1u << 25)});
  cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, 0x21, 0x2C100800});
  return cpu;
}

struct GrantCase {
  const char* label;
  std::uint32_t leaf1Ecx;
  std::optional<std::uint64_t> xcr0;
  std::uint64_t permitted;
  std::vector<std::string> disabled;
  bool readsXcr0;
};

// AVX state is bit 2 of XCR0, MPX bits 3 and 4, AVX-512 bits 5 to 7, AMX bits 17 and 18. Example:
// 0x600E7 has both AMX bits, but the permitted mask 0x200E7 lacks bit 18, so the two AMX flags are
// disabled while AVX-512 stays usable; mpx is disabled because bits 3 and 4 are clear.
TEST(UsableFlags, FollowXcr0AndTheSystemsGrant) {
  const std::vector<std::string> all = {"fma", "xsave", "avx", "avx2", "mpx", "avx512f", "avx512vl", "pku",
                                        "amx_tile", "amx_int8"};
  // The disabled lists are compared in order, so an added name belongs at its flag's place: fma,
  // xsave and avx are bits 12, 26 and 28 of one register, and leaf 7's flags follow. Without
  // OSXSAVE, xsave itself is disabled as well, and the recorded 0x2E7 must have no effect.
  const GrantCase cases[] = {
      {"no OSXSAVE: XCR0 is never read", 0, 0x2E7, ~0ull,
       {"fma", "xsave", "avx", "avx2", "mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, false},
      {"x87 and SSE only", kOsxsave, 0x3, ~0ull,
       {"fma", "avx", "avx2", "mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, true},
      {"AVX without AVX-512", kOsxsave, 0x7, ~0ull, {"mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, true},
      {"AVX-512 with AMX, tiles not granted", kOsxsave, 0x600E7, 0x200E7, {"mpx", "amx_tile", "amx_int8"}, true},
      // AVX-512 needs each of its three: the opmask and both ZMM parts.
      {"AVX-512 without the opmask", kOsxsave, 0xC7, ~0ull, {"mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, true},
      {"AVX-512 without ZMM_Hi256", kOsxsave, 0xA7, ~0ull, {"mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, true},
      {"AVX-512 without Hi16_ZMM", kOsxsave, 0x67, ~0ull, {"mpx", "avx512f", "avx512vl", "amx_tile", "amx_int8"}, true},
      {"everything, granted", kOsxsave, 0x600FF, ~0ull, {}, true},
      {"a recording without XCR0", kOsxsave, std::nullopt, ~0ull, {}, true},
  };
  for (const GrantCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu = Everything(c.leaf1Ecx, 0x18 /* pku ospke */);
    if (c.xcr0) cpu.SetXcr0(*c.xcr0, c.permitted);
    const DecodedProcessor d = Decode(cpu);
    // Presence follows CPUID alone, so these names are expected in flags in every case, including
    // those that disable them.
    for (const std::string& name : all) {
      EXPECT_NE(std::find(d.flags.begin(), d.flags.end(), name), d.flags.end()) << name << " is present";
    }
    EXPECT_EQ(d.disabledFlags, c.disabled);
    // The count matters because XGETBV faults where OSXSAVE is clear. Asking a recording that has
    // no XCR0 still counts as one read.
    EXPECT_EQ(cpu.Xcr0Reads(), c.readsXcr0 ? 1u : 0u);
  }
}

TEST(Leaf7Subleaf1, IsReadOnlyWhereSubleaf0CountsIt) {
  // avx_vnni: leaf 7.1 EAX bit 4; subleaf 0's EAX is the highest subleaf.
  for (const std::uint32_t highest : {0u, 1u, 2u}) {
    SCOPED_TRACE(highest);
    RecordedProcessor cpu = Everything(kOsxsave);
    // Replaces Everything's leaf 7 and leaves only avx2 in EBX. Subleaf 1 is recorded for each
    // value of highest, so with 0 the avx_vnni bit is there to be taken by mistake.
    cpu.Set(7, {highest, 1u << 5, 0, 0});
    cpu.SetSubleaf(7, 1, {1u << 4, 0, 0, 0});
    cpu.SetXcr0(0xE7);
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(std::count(d.flags.begin(), d.flags.end(), "avx_vnni"), highest >= 1 ? 1 : 0);
  }
}

#if !defined(_WIN32)
// vornix_feature's three answers, row by row as the flags are judged: a flag
// the system does not enable is not an absent one.
TEST(FeatureAnswers, SayWhatTheJudgementSays) {
  RecordedProcessor cpu = Everything(kOsxsave);
  cpu.SetXcr0(0x7);  // AVX state, not AVX-512's
  const decode::FlagSupport support = decode::JudgeFlags(decode::Leaves(cpu));
  // The rows are divided between two groups. An object made for one group answers kElsewhere for a
  // row of the other, so the loop asks common first and then falls back on other.
  const FeatureAnswers common(cpu, decode::FlagGroup::Common), other(cpu, decode::FlagGroup::Other);
  const decode::KernelListing kernel(cpu.KernelFlags());  // untold: withholds nothing
  std::set<int> seen;
  for (std::size_t row = 0; row < decode::FlagTable().size(); ++row) {
    const int raw = common.Answer(static_cast<int>(row)) != FeatureAnswers::kElsewhere
                        ? common.Answer(static_cast<int>(row))
                        : other.Answer(static_cast<int>(row));
    const int answer = WithTheKernelsWord(raw, static_cast<int>(row), kernel);
    const int want = support.of[row] == decode::Support::Usable       ? VORNIX_FEATURE_USABLE
                     : support.of[row] == decode::Support::NotEnabled ? VORNIX_FEATURE_NOT_ENABLED
                                                                      : VORNIX_FEATURE_ABSENT;
    EXPECT_EQ(answer, want) << "row " << row;
    seen.insert(answer);
  }
  // With XCR0 at 0x7 all three answers have to turn up; otherwise the loop could pass without
  // having exercised one of them.
  EXPECT_EQ(seen, (std::set<int>{VORNIX_FEATURE_ABSENT, VORNIX_FEATURE_USABLE, VORNIX_FEATURE_NOT_ENABLED}));
  EXPECT_EQ(other.Answer(decode::FlagIndex("avx512f")) == FeatureAnswers::kElsewhere
                ? common.Answer(decode::FlagIndex("avx512f"))
                : other.Answer(decode::FlagIndex("avx512f")),
            VORNIX_FEATURE_NOT_ENABLED);
}
#endif

// XCR0 0x2FF includes bit 9, the protection key state, and still pku is disabled: it is ospke,
// leaf 7 ECX bit 4, that says the system turned the keys on. The AMX flags are listed because bits
// 17 and 18 are clear, while mpx and AVX-512 have their state.
TEST(UsableFlags, ProtectionKeysNeedTheSystemToTurnThemOn) {
  RecordedProcessor cpu = Everything(kOsxsave, 0x08 /* pku without ospke */);
  cpu.SetXcr0(0x2FF);
  const DecodedProcessor d = Decode(cpu);
  EXPECT_EQ(d.disabledFlags, (std::vector<std::string>{"pku", "amx_tile", "amx_int8"}));
  EXPECT_EQ(std::count(d.flags.begin(), d.flags.end(), "pku"), 1);
  // Adds ospke and also clears EBX and EDX. That takes the AMX flags away altogether, so the
  // disabled list can be empty.
  cpu.Set(7, {1, 0, 0x18, 0});
  EXPECT_TRUE(Decode(cpu).disabledFlags.empty());
}

// ---- what the kernel withholds, through recorded flags lines

// Everything() with RDSEED (7.0 EBX bit 18) and the thermal sensor (6 EAX
// bit 0), the state all enabled.
RecordedProcessor WithKernelLine(std::optional<std::string> line) {
  RecordedProcessor cpu = Everything(kOsxsave, 0x18);
  cpu.Set(6, {1, 0, 0, 0});
  // Read back and then changed because Set replaces the whole leaf; writing bit 18 alone would
  // lose avx2, mpx and AVX-512.
  CpuidRegs leaf7 = cpu.Cpuid(7);
  leaf7.ebx |= 1u << 18;
  cpu.Set(7, leaf7);
  cpu.SetXcr0(0x600FF);
  cpu.SetKernelFlags(std::move(line));
  return cpu;
}

// The flags line a kernel listing every flag present would print, less some.
std::string LineWithout(std::initializer_list<const char*> left) {
  // Built from what Decode reports for the same processor, so the line keeps up with the flag
  // table. A blank follows each name, which lets a case append "dts" directly.
  std::string line;
  RecordedProcessor cpu = WithKernelLine(std::nullopt);
  for (const std::string& name : Decode(cpu).flags) {
    if (std::find(left.begin(), left.end(), name) == left.end()) line += name + " ";
  }
  return line;
}

struct KernelCase {
  const char* label;
  std::optional<std::string> line;
  std::vector<std::string> withheld;
  std::vector<std::string> disabled;
};

// Names count as whole words separated by blanks or tabs, and dtherm counts as listed under either
// spelling. XCR0 enables all the state here, so a flag becomes disabled only by being withheld and
// the two lists agree.
TEST(WithheldFlags, WhatTheKernelLeavesOutOfItsLine) {
  const KernelCase cases[] = {
      {"no line: the kernel's view is not told", std::nullopt, {}, {}},
      {"every flag listed", LineWithout({}), {}, {}},
      {"RDSEED withheld (a broken instruction)", LineWithout({"rdseed"}), {"rdseed"}, {"rdseed"}},
      // noxsave: the kernel clears AVX's flags, which XCR0 alone would let by.
      {"AVX withheld though XCR0 enables it", LineWithout({"avx", "avx2", "fma"}), {"fma", "avx", "avx2"},
       {"fma", "avx", "avx2"}},
      {"the thermal sensor as older kernels spelled it", LineWithout({"dtherm"}) + "dts", {}, {}},
      {"the old spelling absent too", LineWithout({"dtherm"}), {"dtherm"}, {"dtherm"}},
      {"a name's prefix is not the name", LineWithout({"avx512f"}) + "avx512 avx512f_x", {"avx512f"},
       {"avx512f"}},
      {"synthetic flags, unknown names, tabs and runs of blanks", "\t " + LineWithout({}) +
                                                                       "  constant_tsc\thypervisor  a_future_flag ",
       {}, {}},
  };
  RecordedProcessor untold = WithKernelLine(std::nullopt);
  const std::vector<std::string> present = Decode(untold).flags;
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu = WithKernelLine(c.line);
    const DecodedProcessor d = Decode(cpu);
    // Present whatever the kernel says: withheld is not absent.
    EXPECT_EQ(d.flags, present);
    EXPECT_EQ(d.withheldFlags, c.withheld);
    EXPECT_EQ(d.disabledFlags, c.disabled);
  }
}

TEST(WithheldFlags, SyntheticFlagsAreNotTheKernelsToWithhold) {
  RecordedProcessor cpu = WithKernelLine(LineWithout({}));
  cpu.Set(0x80000000, {0x80000007, 0, 0, 0}).Set(0x80000007, {0, 0, 0, 1u << 8});  // the invariant TSC
  const DecodedProcessor d = Decode(cpu);
  EXPECT_EQ(d.syntheticFlags, (std::vector<std::string>{"constant_tsc", "nonstop_tsc"}));
  EXPECT_TRUE(d.withheldFlags.empty());
}

#if !defined(_WIN32)
// A part of x86-64-v4, every state enabled.
RecordedProcessor LevelFour(std::optional<std::string> line) {
  RecordedProcessor cpu;
  cpu.Set(0, {0xD, 0x756E6547, 0x6C65746E, 0x49656E69});
  const std::uint32_t ecx1 = 1u | 1u << 9 | 1u << 12 | 1u << 13 | 1u << 19 | 1u << 20 | 1u << 22 | 1u << 23 |
                             1u << 26 | 1u << 27 | 1u << 28 | 1u << 29;
  cpu.Set(1, {0x50654, 0, ecx1, 0x078BFBFF});
  const std::uint32_t ebx7 = 1u << 3 | 1u << 5 | 1u << 8 | 1u << 16 | 1u << 17 | 1u << 18 | 1u << 28 | 1u << 30 |
                             1u << 31;
  cpu.Set(7, {0, ebx7, 0, 0});
  cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, 0x21, 0x2C100800});
  cpu.SetXcr0(0xE7);
  cpu.SetKernelFlags(std::move(line));
  return cpu;
}

std::string LevelFourLineWithout(std::initializer_list<const char*> left) {
  std::string line;
  RecordedProcessor cpu = LevelFour(std::nullopt);
  for (const std::string& name : Decode(cpu).flags) {
    if (std::find(left.begin(), left.end(), name) == left.end()) line += name + " ";
  }
  return line;
}

// vornix_feature's answer for a row, as it comes to it: CPUID and XCR0
// first, then the kernel's word.
int FeatureAnswerOf(RecordedProcessor& cpu, int row) {
  int answer = FeatureAnswers(cpu, decode::FlagGroup::Common).Answer(row);
  if (answer == FeatureAnswers::kElsewhere) answer = FeatureAnswers(cpu, decode::FlagGroup::Other).Answer(row);
  return WithTheKernelsWord(answer, row, decode::KernelListing(cpu.KernelFlags()));
}

#if defined(__x86_64__)
constexpr bool k64Bit = true;
#else
constexpr bool k64Bit = false;
#endif

// Whatever the kernel's line says (none, an empty one, clearcpuid= of any
// flag), vornix_feature answers each flag as the document does, and the
// level it counts is the document's: one answer for one question. A 64-bit
// process runs on long mode and the baseline, which no line takes away.
TEST(WithheldFlags, VornixFeatureAndTheDocumentAgreeWhateverTheLine) {
  struct LineCase {
    const char* label;
    std::optional<std::string> line;
    std::vector<std::string> withheld;
    unsigned level;  // 0: none (no long mode)
  };
  const std::vector<std::string> baseline = {"fpu", "cx8", "cmov", "mmx", "fxsr", "sse", "sse2", "lm"};
  const LineCase cases[] = {
      {"no line", std::nullopt, {}, 4},
      {"an empty line", "", {}, 4},
      {"a line of blanks", " \t ", {}, 4},
      {"every flag listed", LevelFourLineWithout({}), {}, 4},
      {"clearcpuid=avx2", LevelFourLineWithout({"avx2"}), {"avx2"}, 2},
      {"clearcpuid=avx512f", LevelFourLineWithout({"avx512f"}), {"avx512f"}, 3},
      {"clearcpuid=rdseed", LevelFourLineWithout({"rdseed"}), {"rdseed"}, 4},
      {"clearcpuid=xsave", LevelFourLineWithout({"xsave"}), {"xsave"}, 2},
      {"clearcpuid=lm", LevelFourLineWithout({"lm"}), k64Bit ? std::vector<std::string>{} : std::vector<std::string>{"lm"},
       k64Bit ? 4u : 0u},
      {"clearcpuid=sse2", LevelFourLineWithout({"sse2"}),
       k64Bit ? std::vector<std::string>{} : std::vector<std::string>{"sse2"}, k64Bit ? 4u : 0u},
      {"only names unknown here", "a_future_flag", {}, k64Bit ? 1u : 0u},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu = LevelFour(c.line);
    const DecodedProcessor d = Decode(cpu);
    ASSERT_FALSE(d.flags.empty());
    if (std::string(c.label) != "only names unknown here") EXPECT_EQ(d.withheldFlags, c.withheld);
    EXPECT_EQ(d.x86_64Level.value_or(0), c.level);
    for (std::size_t row = 0; row < decode::FlagTable().size(); ++row) {
      const std::string name = decode::FlagTable()[row].name;
      const bool present = std::find(d.flags.begin(), d.flags.end(), name) != d.flags.end();
      const bool disabled = std::find(d.disabledFlags.begin(), d.disabledFlags.end(), name) != d.disabledFlags.end();
      const int expected = !present ? VORNIX_FEATURE_ABSENT : disabled ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_USABLE;
      EXPECT_EQ(FeatureAnswerOf(cpu, static_cast<int>(row)), expected) << name;
    }
    // The level as vornix_x86_64_level counts it, by vornix_feature's answers.
    struct Judged {
      RecordedProcessor* cpu;
    } judged{&cpu};
    const unsigned level = decode::X86_64Level(
        [](const char* name, const void* context) {
          RecordedProcessor& processor = *static_cast<const Judged*>(context)->cpu;
          return FeatureAnswerOf(processor, decode::FlagIndex(name)) == VORNIX_FEATURE_USABLE;
        },
        &judged);
    EXPECT_EQ(level, c.level);
    if (k64Bit) {
      for (const std::string& name : baseline) {
        EXPECT_EQ(FeatureAnswerOf(cpu, decode::FlagIndex(name.c_str())), VORNIX_FEATURE_USABLE) << name;
      }
    }
  }
  // Absent stays absent, whatever the line lists.
  EXPECT_EQ(WithTheKernelsWord(VORNIX_FEATURE_ABSENT, decode::FlagIndex("rdseed"), decode::KernelListing("rdseed")),
            VORNIX_FEATURE_ABSENT);
}
#endif

// ---- the makers' own leaves

// Centaur's word (VIA's PadLock, 0xC0000001 EDX) from the C3 on, Transmeta's
// (0x80860001 EDX) on its own parts, each where its range reaches it.
TEST(MakersLeaves, EachMakersWordOnItsOwnPartsWhereTheRangeReachesIt) {
  struct Case {
    const char* label;
    const char* vendor;
    std::uint32_t leaf1Eax;
    std::uint32_t base, highest;  // the range's first leaf and its EAX
    const char* names[2];         // the word's bits 2 and 6 (Centaur's) or 1 and 3 (Transmeta's)
    bool present;
  };
  // The word's two bits are set in each case, so the absent ones test the conditions: WinChip is
  // family 5 where the C3 is family 6, one range ends at its own first leaf, and 0x80000008 lies
  // below 0x80860000 and so cannot be that range's highest.
  const Case cases[] = {
      {"WinChip 2 (a copy of 0x80000001 there)", "CentaurHauls", 0x587, 0xC0000000, 0xC0000001, {"rng", "ace"}, false},
      {"C3 Nehemiah", "CentaurHauls", 0x698, 0xC0000000, 0xC0000001, {"rng", "ace"}, true},
      {"Zhaoxin", "  Shanghai  ", 0x107B5, 0xC0000000, 0xC0000001, {"rng", "ace"}, true},
      {"another maker's part answering in Centaur's range", "GenuineIntel", 0x698, 0xC0000000, 0xC0000001,
       {"rng", "ace"}, false},
      {"Crusoe", "GenuineTMx86", 0x543, 0x80860000, 0x80860007, {"longrun", "lrti"}, true},
      {"Crusoe, the older vendor text", "TransmetaCPU", 0x543, 0x80860000, 0x80860001, {"longrun", "lrti"}, true},
      {"a range that ends before the word", "GenuineTMx86", 0x543, 0x80860000, 0x80860000, {"longrun", "lrti"},
       false},
      {"a highest outside the range", "GenuineTMx86", 0x543, 0x80860000, 0x80000008, {"longrun", "lrti"}, false},
      {"another maker's part answering in Transmeta's range", "AuthenticAMD", 0x543, 0x80860000, 0x80860007,
       {"longrun", "lrti"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu;
    cpu.Set(0, test::VendorLeaf(1, c.vendor)).Set(1, {c.leaf1Eax, 0, 0, 0});
    // Shifts bind tighter than the bitwise or, so this is 0x44 for Centaur's word and 0xA for
    // Transmeta's.
    const std::uint32_t bits = c.base == 0xC0000000 ? 1u << 2 | 1u << 6 : 1u << 1 | 1u << 3;
    cpu.Set(c.base, {c.highest, 0, 0, 0}).Set(c.base + 1, {0, 0, 0, bits});
    const DecodedProcessor d = Decode(cpu);
    for (const char* name : c.names) {
      EXPECT_EQ(std::count(d.flags.begin(), d.flags.end(), name), c.present ? 1 : 0) << name;
    }
  }
}

// ---- Linux's own flags that CPUID bits decide

TEST(SyntheticFlags, FollowTheBitsLinuxMakesThemOf) {
  struct Case {
    const char* label;
    std::uint32_t leaf7Edx, ext7Edx, ext8Ebx;
    std::vector<std::string> synthetic;
    bool virtSsbd;  // in flags
  };
  // One bit may give two flags, and one flag may come from several bits: bit 26 of leaf 7 EDX
  // gives ibrs and ibpb, while ibpb also comes from bit 12 of 0x80000008 EBX. virt_ssbd is an
  // ordinary flag there, bit 25; it stays when alone and is dropped when bit 24 is set too, with
  // ssbd reported either way.
  const Case cases[] = {
      {"none", 0, 0, 0, {}, false},
      {"invariant TSC", 0, 1u << 8, 0, {"constant_tsc", "nonstop_tsc"}, false},
      {"Intel's SPEC_CTRL, STIBP and SSBD", (1u << 26) | (1u << 27) | (1u << 31), 0, 0,
       {"ssbd", "ibrs", "ibpb", "stibp"}, false},
      {"AMD's IBPB alone", 0, 0, 1u << 12, {"ibpb"}, false},
      {"AMD's own SSBD drops the virtual one", 0, 0, (1u << 24) | (1u << 25), {"ssbd"}, false},
      {"the virtual SSBD alone", 0, 0, 1u << 25, {"ssbd"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu;
    // The vendor text is AMD's in every case, the one with Intel's bits included, so the flags
    // must follow the bits and not the maker.
    cpu.Set(0, {7, 0x68747541, 0x444D4163, 0x69746E65});
    cpu.Set(1, {0xA00F11, 0, 0, 0x178BFBFF});
    cpu.Set(7, {0, 0, 0, c.leaf7Edx});
    cpu.Set(0x80000000, {0x80000008, 0, 0, 0});
    cpu.Set(0x80000007, {0, 0, 0, c.ext7Edx});
    cpu.Set(0x80000008, {0x3030, c.ext8Ebx, 0, 0});
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.syntheticFlags, c.synthetic);
    EXPECT_EQ(std::count(d.flags.begin(), d.flags.end(), "virt_ssbd"), c.virtSsbd ? 1 : 0);
  }
}

// ---- the x86-64 level, as glibc's loader judges it

TEST(X86_64Level, IsTheHighestWhoseEveryFeatureIsUsable) {
  struct Case {
    const char* label;
    std::uint32_t leaf1Ecx, leaf7Ebx, ext1Ecx, ext1Edx;
    std::optional<std::uint64_t> xcr0;
    std::optional<unsigned> level;
  };
  constexpr std::uint32_t kV2Ecx = 0x00982201;  // pni ssse3 cx16 sse4_1 sse4_2 popcnt
  constexpr std::uint32_t kV3Ecx = kV2Ecx | 0x34401000 | kOsxsave;  // fma movbe xsave avx f16c
  constexpr std::uint32_t kV3Ebx = 0x128;  // bmi1 avx2 bmi2
  constexpr std::uint32_t kV4Ebx = kV3Ebx | 0xD0030000;  // avx512f dq cd bw vl
  constexpr std::uint32_t kLm = 0x20000000, kLahfAbm = 0x21;
  // A level needs those below it and each feature of its own: 0x20 lacks bit 0, lahf_lm, so a part
  // with all of kV2Ecx drops to 1, and 0x1 lacks abm, so the v3 part drops to 2. XCR0 weighs the
  // same: 0x7 has no ZMM state and turns v4 into 3, 0x3 has no AVX state and turns v3 into 2.
  const Case cases[] = {
      {"32-bit only", kV2Ecx, 0, kLahfAbm, 0, std::nullopt, std::nullopt},
      {"v1", 0, 0, 0, kLm, std::nullopt, 1},
      {"v2 lacking lahf_lm is v1", kV2Ecx, 0, 0x20, kLm, std::nullopt, 1},
      {"v2", kV2Ecx, 0, kLahfAbm, kLm, std::nullopt, 2},
      {"v3", kV3Ecx, kV3Ebx, kLahfAbm, kLm, 0x7, 3},
      {"v3 without abm (LZCNT) is v2", kV3Ecx, kV3Ebx, 0x1, kLm, 0x7, 2},
      {"v3 whose system saves no AVX state is v2", kV3Ecx, kV3Ebx, kLahfAbm, kLm, 0x3, 2},
      {"v4", kV3Ecx, kV4Ebx, kLahfAbm, kLm, 0xE7, 4},
      {"v4 whose system saves no ZMM state is v3", kV3Ecx, kV4Ebx, kLahfAbm, kLm, 0x7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor cpu;
    cpu.Set(0, {7, 0x68747541, 0x444D4163, 0x69746E65});
    // These v1 features are present in every case, the 32-bit one included, so kLm alone decides
    // between no level and level 1.
    cpu.Set(1, {0xA00F11, 0, c.leaf1Ecx, 0x07808101 /* fpu cx8 cmov mmx fxsr sse sse2 */});
    cpu.Set(7, {0, c.leaf7Ebx, 0, 0});
    cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
    cpu.Set(0x80000001, {0, 0, c.ext1Ecx, c.ext1Edx});
    if (c.xcr0) cpu.SetXcr0(*c.xcr0);
    EXPECT_EQ(Decode(cpu).x86_64Level, c.level);
  }
}

}  // namespace
}  // namespace vornix
