// GCC's names for __builtin_cpu_supports: other spellings of the flags, and
// the bits Linux prints no flag for.
#include <cstring>
#include <iterator>

#include "decode/flags.h"

namespace vornix::decode {
namespace {

struct Spelling {
  const char* gcc;
  const char* linuxName;
};

// Every x86 name GCC takes (the isa_names_table of its
// gcc/common/config/i386/i386-isas.h, GCC 12 to 14; GCC 13's and 14's
// manuals list them all, "x86 Built-in Functions"), in its order, whose
// flag Linux prints under another name: the same CPUID bit, as GCC's
// cpuid.h and Linux 6.12's cpufeatures.h each name it. Those Linux prints
// as GCC spells them are its already; include/vornix/vornix.h lists them all.
constexpr Spelling kGccSpellings[] = {
    {"sse3", "pni"},
    {"sse4.1", "sse4_1"},
    {"sse4.2", "sse4_2"},
    {"bmi", "bmi1"},
    {"pclmul", "pclmulqdq"},
    {"avx5124vnniw", "avx512_4vnniw"},
    {"avx5124fmaps", "avx512_4fmaps"},
    {"avx512vpopcntdq", "avx512_vpopcntdq"},
    {"avx512vbmi2", "avx512_vbmi2"},
    {"avx512vnni", "avx512_vnni"},
    {"avx512bitalg", "avx512_bitalg"},
    {"avx512bf16", "avx512_bf16"},
    {"avx512vp2intersect", "avx512_vp2intersect"},
    {"3dnowp", "3dnowext"},  // 0x80000001 EDX bit 30, GCC's bit_3DNOWP
    {"cmpxchg16b", "cx16"},
    {"cmpxchg8b", "cx8"},
    {"fxsave", "fxsr"},
    {"lzcnt", "abm"},  // 0x80000001 ECX bit 5, GCC's bit_ABM and bit_LZCNT alike
    {"prfchw", "3dnowprefetch"},
    {"rdrnd", "rdrand"},
    {"sha", "sha_ni"},
    {"amx-tile", "amx_tile"},
    {"amx-int8", "amx_int8"},
    {"amx-bf16", "amx_bf16"},
    {"avxvnni", "avx_vnni"},
    {"avx512fp16", "avx512_fp16"},
};

// The same table's names whose bit Linux prints no flag for, in its order:
// it hides OSXSAVE, SHSTK, CMPCCXADD, AMX_FP16 and AVX_IFMA and has none of
// the others. Each row is the bit as libgcc reads it (GCC's
// gcc/common/config/i386/cpuinfo.h, get_available_features, and cpuid.h)
// and what the system must enable besides: the XCR0 state libgcc asks for,
// and for a shadow stack the kernel's grant.
constexpr CpuidBit kAvx10{7, 1, Reg::Edx, 19};
constexpr BitFeature kGccBits[] = {
    {"osxsave", {1, 0, Reg::Ecx, 27}, {}},
    {"prefetchwt1", {7, 0, Reg::Ecx, 0}, {}},
    {"ptwrite", {0x14, 0, Reg::Ebx, 4}, {}},
    // A shadow stack is the kernel's to give: Linux prints user_shstk where it does.
    {"shstk", {7, 0, Reg::Ecx, 7}, {}, Needs::Nothing, "user_shstk"},
    {"uintr", {7, 0, Reg::Edx, 5}, {}},
    {"hreset", {7, 1, Reg::Eax, 22}, {}},
    // GCC takes KL and WIDEKL only where AESKLE says the system has Key Locker on.
    {"kl", {7, 0, Reg::Ecx, 23}, {}, Needs::KeyLocker},
    {"aeskle", {0x19, 0, Reg::Ebx, 0}, {}},
    {"widekl", {0x19, 0, Reg::Ebx, 2}, {}, Needs::KeyLocker},
    {"avxifma", {7, 1, Reg::Eax, 23}, {}, Needs::AvxState},
    {"avxvnniint8", {7, 1, Reg::Edx, 4}, {}, Needs::AvxState},
    {"avxneconvert", {7, 1, Reg::Edx, 5}, {}, Needs::AvxState},
    {"cmpccxadd", {7, 1, Reg::Eax, 7}, {}},
    {"amx-fp16", {7, 1, Reg::Eax, 21}, {}, Needs::AmxState},
    {"prefetchi", {7, 1, Reg::Edx, 14}, {}},
    {"raoint", {7, 1, Reg::Eax, 3}, {}},
    {"amx-complex", {7, 1, Reg::Edx, 8}, {}, Needs::AmxState},
    {"avxvnniint16", {7, 1, Reg::Edx, 10}, {}, Needs::AvxState},
    {"sm3", {7, 1, Reg::Eax, 1}, {}, Needs::AvxState},
    {"sha512", {7, 1, Reg::Eax, 0}, {}, Needs::AvxState},
    {"sm4", {7, 1, Reg::Eax, 2}, {}, Needs::AvxState},
    {"apxf", {7, 1, Reg::Edx, 21}, {}, Needs::ApxState},
    {"usermsr", {7, 1, Reg::Edx, 15}, {}},
    // AVX10 with its vector lengths, leaf 0x24 EBX bits 17 (256) and 18 (512);
    // "avx10.1" is GCC 14's other name for avx10.1-256.
    {"avx10.1", kAvx10, {0x24, 0, Reg::Ebx, 17}, Needs::Avx512State},
    {"avx10.1-256", kAvx10, {0x24, 0, Reg::Ebx, 17}, Needs::Avx512State},
    {"avx10.1-512", kAvx10, {0x24, 0, Reg::Ebx, 18}, Needs::Avx512State},
};
static_assert(std::size(kGccBits) <= kMaxBitFeatures);

constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr bool GrantsAreKernels() {
  for (const BitFeature& f : kGccBits) {
    bool found = f.kernelGrant == nullptr;
    for (const char* grant : kKernelGrants) found = found || SameText(f.kernelGrant, grant);
    if (!found) return false;
  }
  return true;
}
static_assert(GrantsAreKernels(), "each grant is one of kKernelGrants");

// The same table's levels: the psABI's, as glibc-hwcaps names them.
constexpr const char* kLevelNames[] = {"x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"};

}  // namespace

const char* LinuxFlagName(const char* gccName) {
  for (const Spelling& s : kGccSpellings) {
    if (std::strcmp(s.gcc, gccName) == 0) return s.linuxName;
  }
  return nullptr;
}

unsigned X86_64LevelName(const char* name) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    if (std::strcmp(kLevelNames[i], name) == 0) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

std::span<const BitFeature> GccBits() { return kGccBits; }

int GccBitIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kGccBits); ++i) {
    if (std::strcmp(kGccBits[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vornix::decode
