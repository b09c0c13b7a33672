// vornix_feature's names beyond Linux's: every x86 name GCC 12 to 14 takes
// for __builtin_cpu_supports, each on a recorded processor that has its
// bit, one that lacks it and one whose system does not enable it. The bits
// are GCC's own (its cpuid.h and libgcc's get_available_features), not
// read back from the library's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "api/feature.h"
#include "cpu/recorded_processor.h"
#include "decode/flags.h"
#include "test_support.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

using decode::CpuidBit;
using decode::Reg;

constexpr CpuidBit kOsxsave{1, 0, Reg::Ecx, 27};
constexpr CpuidBit kOspke{7, 0, Reg::Ecx, 4};
constexpr CpuidBit kAeskle{0x19, 0, Reg::Ebx, 0};
constexpr CpuidBit kAvx10{7, 1, Reg::Edx, 19};
constexpr std::uint64_t kAllState = 0xE00FF;  // x87 to Hi16_ZMM, AMX's tiles, APX's registers
constexpr std::uint64_t kAvx = 0x4, kAvx512 = 0xE0, kAmx = 0x60000, kApx = 0x80000;

struct NameCase {
  const char* name;
  CpuidBit bit;
  CpuidBit alsoBit = {};  // leaf 0: none
  // What the system turns on for it: a CPUID bit of its own (OSPKE...), and
  // of XCR0 the state it needs; both none: usable wherever present.
  CpuidBit enabledBy = {};
  std::uint64_t state = 0;
};

// A name usable wherever its bit is; one whose state XCR0 must hold, which
// the system turns on with OSXSAVE.
constexpr NameCase Plain(const char* name, CpuidBit bit) { return {name, bit}; }
constexpr NameCase Xcr0(const char* name, CpuidBit bit, std::uint64_t state) {
  return {name, bit, {}, kOsxsave, state};
}

// GCC's isa_names_table (gcc/common/config/i386/i386-isas.h) in its order,
// the levels left to X86_64Level's tests.
const NameCase kNames[] = {
    Plain("cmov", {1, 0, Reg::Edx, 15}),
    Plain("mmx", {1, 0, Reg::Edx, 23}),
    Plain("popcnt", {1, 0, Reg::Ecx, 23}),
    Plain("sse", {1, 0, Reg::Edx, 25}),
    Plain("sse2", {1, 0, Reg::Edx, 26}),
    Plain("sse3", {1, 0, Reg::Ecx, 0}),
    Plain("ssse3", {1, 0, Reg::Ecx, 9}),
    Plain("sse4.1", {1, 0, Reg::Ecx, 19}),
    Plain("sse4.2", {1, 0, Reg::Ecx, 20}),
    Xcr0("avx", {1, 0, Reg::Ecx, 28}, kAvx),
    Xcr0("avx2", {7, 0, Reg::Ebx, 5}, kAvx),
    Plain("sse4a", {0x80000001, 0, Reg::Ecx, 6}),
    Xcr0("fma4", {0x80000001, 0, Reg::Ecx, 16}, kAvx),
    Xcr0("xop", {0x80000001, 0, Reg::Ecx, 11}, kAvx),
    Xcr0("fma", {1, 0, Reg::Ecx, 12}, kAvx),
    Xcr0("avx512f", {7, 0, Reg::Ebx, 16}, kAvx512),
    Plain("bmi", {7, 0, Reg::Ebx, 3}),
    Plain("bmi2", {7, 0, Reg::Ebx, 8}),
    Plain("aes", {1, 0, Reg::Ecx, 25}),
    Plain("pclmul", {1, 0, Reg::Ecx, 1}),
    Xcr0("avx512vl", {7, 0, Reg::Ebx, 31}, kAvx512),
    Xcr0("avx512bw", {7, 0, Reg::Ebx, 30}, kAvx512),
    Xcr0("avx512dq", {7, 0, Reg::Ebx, 17}, kAvx512),
    Xcr0("avx512cd", {7, 0, Reg::Ebx, 28}, kAvx512),
    Xcr0("avx512er", {7, 0, Reg::Ebx, 27}, kAvx512),
    Xcr0("avx512pf", {7, 0, Reg::Ebx, 26}, kAvx512),
    Xcr0("avx512vbmi", {7, 0, Reg::Ecx, 1}, kAvx512),
    Xcr0("avx512ifma", {7, 0, Reg::Ebx, 21}, kAvx512),
    Xcr0("avx5124vnniw", {7, 0, Reg::Edx, 2}, kAvx512),
    Xcr0("avx5124fmaps", {7, 0, Reg::Edx, 3}, kAvx512),
    Xcr0("avx512vpopcntdq", {7, 0, Reg::Ecx, 14}, kAvx512),
    Xcr0("avx512vbmi2", {7, 0, Reg::Ecx, 6}, kAvx512),
    Plain("gfni", {7, 0, Reg::Ecx, 8}),
    Xcr0("vpclmulqdq", {7, 0, Reg::Ecx, 10}, kAvx),
    Xcr0("avx512vnni", {7, 0, Reg::Ecx, 11}, kAvx512),
    Xcr0("avx512bitalg", {7, 0, Reg::Ecx, 12}, kAvx512),
    Xcr0("avx512bf16", {7, 1, Reg::Eax, 5}, kAvx512),
    Xcr0("avx512vp2intersect", {7, 0, Reg::Edx, 8}, kAvx512),
    Plain("3dnow", {0x80000001, 0, Reg::Edx, 31}),
    Plain("3dnowp", {0x80000001, 0, Reg::Edx, 30}),
    Plain("adx", {7, 0, Reg::Ebx, 19}),
    Plain("abm", {0x80000001, 0, Reg::Ecx, 5}),
    Plain("cldemote", {7, 0, Reg::Ecx, 25}),
    Plain("clflushopt", {7, 0, Reg::Ebx, 23}),
    Plain("clwb", {7, 0, Reg::Ebx, 24}),
    Plain("clzero", {0x80000008, 0, Reg::Ebx, 0}),
    Plain("cmpxchg16b", {1, 0, Reg::Ecx, 13}),
    Plain("cmpxchg8b", {1, 0, Reg::Edx, 8}),
    Plain("enqcmd", {7, 0, Reg::Ecx, 29}),
    Xcr0("f16c", {1, 0, Reg::Ecx, 29}, kAvx),
    Plain("fsgsbase", {7, 0, Reg::Ebx, 0}),
    Plain("fxsave", {1, 0, Reg::Edx, 24}),
    Plain("hle", {7, 0, Reg::Ebx, 4}),
    Plain("ibt", {7, 0, Reg::Edx, 20}),
    Plain("lahf_lm", {0x80000001, 0, Reg::Ecx, 0}),
    Plain("lm", {0x80000001, 0, Reg::Edx, 29}),
    Plain("lwp", {0x80000001, 0, Reg::Ecx, 15}),
    Plain("lzcnt", {0x80000001, 0, Reg::Ecx, 5}),
    Plain("movbe", {1, 0, Reg::Ecx, 22}),
    Plain("movdir64b", {7, 0, Reg::Ecx, 28}),
    Plain("movdiri", {7, 0, Reg::Ecx, 27}),
    Plain("mwaitx", {0x80000001, 0, Reg::Ecx, 29}),
    Plain("osxsave", {1, 0, Reg::Ecx, 27}),
    Plain("pconfig", {7, 0, Reg::Edx, 18}),
    // GCC reads OSPKE alone, which the system sets only where PKU is.
    {"pku", {7, 0, Reg::Ecx, 3}, {}, kOspke},
    Plain("prefetchwt1", {7, 0, Reg::Ecx, 0}),
    Plain("prfchw", {0x80000001, 0, Reg::Ecx, 8}),
    Plain("ptwrite", {0x14, 0, Reg::Ebx, 4}),
    Plain("rdpid", {7, 0, Reg::Ecx, 22}),
    Plain("rdrnd", {1, 0, Reg::Ecx, 30}),
    Plain("rdseed", {7, 0, Reg::Ebx, 18}),
    Plain("rtm", {7, 0, Reg::Ebx, 11}),
    Plain("serialize", {7, 0, Reg::Edx, 14}),
    Plain("sgx", {7, 0, Reg::Ebx, 2}),
    Plain("sha", {7, 0, Reg::Ebx, 29}),
    Plain("shstk", {7, 0, Reg::Ecx, 7}),  // the kernel's grant: KernelGrants below
    Plain("tbm", {0x80000001, 0, Reg::Ecx, 21}),
    Plain("tsxldtrk", {7, 0, Reg::Edx, 16}),
    Xcr0("vaes", {7, 0, Reg::Ecx, 9}, kAvx),
    Plain("waitpkg", {7, 0, Reg::Ecx, 5}),
    Plain("wbnoinvd", {0x80000008, 0, Reg::Ebx, 9}),
    // GCC asks CPUID alone; without OSXSAVE the system has them off.
    {"xsave", {1, 0, Reg::Ecx, 26}, {}, kOsxsave},
    {"xsavec", {0xD, 1, Reg::Eax, 1}, {}, kOsxsave},
    {"xsaveopt", {0xD, 1, Reg::Eax, 0}, {}, kOsxsave},
    {"xsaves", {0xD, 1, Reg::Eax, 3}, {}, kOsxsave},
    Xcr0("amx-tile", {7, 0, Reg::Edx, 24}, kAmx),
    Xcr0("amx-int8", {7, 0, Reg::Edx, 25}, kAmx),
    Xcr0("amx-bf16", {7, 0, Reg::Edx, 22}, kAmx),
    Plain("uintr", {7, 0, Reg::Edx, 5}),
    Plain("hreset", {7, 1, Reg::Eax, 22}),
    // GCC takes these only where AESKLE is, the system's Key Locker on.
    {"kl", {7, 0, Reg::Ecx, 23}, {}, kAeskle},
    Plain("aeskle", kAeskle),
    {"widekl", {0x19, 0, Reg::Ebx, 2}, {}, kAeskle},
    Xcr0("avxvnni", {7, 1, Reg::Eax, 4}, kAvx),
    Xcr0("avx512fp16", {7, 0, Reg::Edx, 23}, kAvx512),
    // GCC 13's
    Xcr0("avxifma", {7, 1, Reg::Eax, 23}, kAvx),
    Xcr0("avxvnniint8", {7, 1, Reg::Edx, 4}, kAvx),
    Xcr0("avxneconvert", {7, 1, Reg::Edx, 5}, kAvx),
    Plain("cmpccxadd", {7, 1, Reg::Eax, 7}),
    Xcr0("amx-fp16", {7, 1, Reg::Eax, 21}, kAmx),
    Plain("prefetchi", {7, 1, Reg::Edx, 14}),
    Plain("raoint", {7, 1, Reg::Eax, 3}),
    Xcr0("amx-complex", {7, 1, Reg::Edx, 8}, kAmx),
    // GCC 14's
    Xcr0("avxvnniint16", {7, 1, Reg::Edx, 10}, kAvx),
    Xcr0("sm3", {7, 1, Reg::Eax, 1}, kAvx),
    Xcr0("sha512", {7, 1, Reg::Eax, 0}, kAvx),
    Xcr0("sm4", {7, 1, Reg::Eax, 2}, kAvx),
    Xcr0("apxf", {7, 1, Reg::Edx, 21}, kApx),
    Plain("usermsr", {7, 1, Reg::Edx, 15}),
    // AVX10 and leaf 0x24's vector lengths, bit 17 for 256 bits, 18 for 512.
    {"avx10.1", kAvx10, {0x24, 0, Reg::Ebx, 17}, kOsxsave, kAvx512},
    {"avx10.1-256", kAvx10, {0x24, 0, Reg::Ebx, 17}, kOsxsave, kAvx512},
    {"avx10.1-512", kAvx10, {0x24, 0, Reg::Ebx, 18}, kOsxsave, kAvx512},
};

void SetBit(RecordedProcessor& cpu, const CpuidBit& b, bool on) {
  if (b.leaf == 0) return;
  CpuidRegs r = cpu.Cpuid(b.leaf, b.subleaf);
  std::uint32_t* reg = b.reg == Reg::Eax ? &r.eax : b.reg == Reg::Ebx ? &r.ebx : b.reg == Reg::Ecx ? &r.ecx : &r.edx;
  *reg = on ? *reg | (1u << b.bit) : *reg & ~(1u << b.bit);
  if (b.subleaf == 0) {
    cpu.Set(b.leaf, r);
  } else {
    cpu.SetSubleaf(b.leaf, b.subleaf, r);
  }
}

// An Intel part that reaches every leaf the names read and has none of
// their bits; leaf 7 counts subleaf 1.
RecordedProcessor Bare() {
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(0x24, "GenuineIntel"));
  cpu.Set(1, {0x806F8, 0, 0, 0});
  cpu.Set(7, {1, 0, 0, 0});
  cpu.Set(0x80000000, {0x80000008, 0, 0, 0});
  return cpu;
}

// vornix_feature's answer for `name` on `cpu`, as libvornix.so reaches it:
// through Linux's name for the flag, or GCC's bits; with the kernel's line
// where the processor tells it.
int Answer(RecordedProcessor& cpu, const char* name) {
  if (const char* linuxName = decode::LinuxFlagName(name)) name = linuxName;
  const decode::KernelListing kernel(cpu.KernelFlags());
  if (const int row = decode::FlagIndex(name); row >= 0) {
    int answer = FeatureAnswers(cpu, decode::FlagGroup::Common).Answer(row);
    if (answer == FeatureAnswers::kElsewhere) answer = FeatureAnswers(cpu, decode::FlagGroup::Other).Answer(row);
    return WithTheKernelsWord(answer, row, kernel);
  }
  if (const int bit = decode::GccBitIndex(name); bit >= 0) {
    return WithTheKernelsGrant(GccBitAnswers(cpu).Answer(bit), bit, kernel);
  }
  return VORNIX_FEATURE_UNKNOWN;
}

// The processor with the case's bits in `bits`, its own enabling bit set and
// XCR0 all on but for `withheldState`.
RecordedProcessor With(const NameCase& c, bool bits, bool enabled, std::uint64_t withheldState = 0) {
  RecordedProcessor cpu = Bare();
  SetBit(cpu, c.bit, bits);
  SetBit(cpu, c.alsoBit, bits);
  SetBit(cpu, c.enabledBy, enabled);
  cpu.SetXcr0(kAllState & ~withheldState);
  return cpu;
}

TEST(GccNames, EachAnswersByItsBitAndWhatTheSystemEnables) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    RecordedProcessor has = With(c, true, true), lacks = With(c, false, true);
    EXPECT_EQ(Answer(has, c.name), VORNIX_FEATURE_USABLE);
    EXPECT_EQ(Answer(lacks, c.name), VORNIX_FEATURE_ABSENT);
    if (c.state != 0) {
      RecordedProcessor off = With(c, true, true, c.state);
      EXPECT_EQ(Answer(off, c.name), VORNIX_FEATURE_NOT_ENABLED);
    }
    if (c.enabledBy.leaf != 0) {
      RecordedProcessor off = With(c, true, false);
      EXPECT_EQ(Answer(off, c.name), VORNIX_FEATURE_NOT_ENABLED);
    }
  }
}

// Linux hides SHSTK and prints user_shstk where it gives processes a shadow
// stack: without that grant the feature is there but not for this process.
TEST(GccNames, AShadowStackIsTheKernelsToGrant) {
  const struct {
    const char* label;
    std::optional<std::string> line;
    int answer;
  } cases[] = {
      {"the kernel's view not told", std::nullopt, VORNIX_FEATURE_USABLE},
      {"granted", "fpu sse2 user_shstk", VORNIX_FEATURE_USABLE},
      {"not granted", "fpu sse2", VORNIX_FEATURE_NOT_ENABLED},
      {"a name that only starts so", "fpu user_shstk_x user_shst", VORNIX_FEATURE_NOT_ENABLED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedProcessor has = Bare(), lacks = Bare();
    SetBit(has, {7, 0, Reg::Ecx, 7}, true);
    has.SetKernelFlags(c.line);
    lacks.SetKernelFlags(c.line);
    EXPECT_EQ(Answer(has, "shstk"), c.answer);
    EXPECT_EQ(Answer(lacks, "shstk"), VORNIX_FEATURE_ABSENT);
  }
  // The answers themselves stand on CPUID: the line is read at the question.
  RecordedProcessor has = Bare();
  SetBit(has, {7, 0, Reg::Ecx, 7}, true);
  EXPECT_EQ(GccBitAnswers(has).Answer(decode::GccBitIndex("shstk")), FeatureAnswers::kAskTheKernel);
}

// Without CPUID every name is absent, none unknown.
TEST(GccNames, AreAbsentWithoutCpuid) {
  RecordedProcessor cpu = Bare();
  cpu.SetCpuidAvailable(false);
  for (const NameCase& c : kNames) EXPECT_EQ(Answer(cpu, c.name), VORNIX_FEATURE_ABSENT) << c.name;
}

}  // namespace
}  // namespace vornix
