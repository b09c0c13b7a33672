// Other spellings of the flags: GCC's for __builtin_cpu_supports.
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

}  // namespace vornix::decode
