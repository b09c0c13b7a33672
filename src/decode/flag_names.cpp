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

// Every x86 name of the GCC 12 manual's "x86 Built-in Functions"
// (__builtin_cpu_supports), in its order, whose flag Linux names otherwise;
// the others (cmov, mmx, popcnt, sse, sse2, ssse3, avx, avx2, sse4a, fma4,
// xop, fma, avx512f, bmi2, aes, avx512vl, avx512bw, avx512dq, avx512cd,
// avx512er, avx512pf, avx512vbmi, avx512ifma, gfni, vpclmulqdq) are Linux's
// already. include/vornix/vornix.h lists them all.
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
};

// The same manual's levels: the psABI's, as glibc-hwcaps names them.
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
