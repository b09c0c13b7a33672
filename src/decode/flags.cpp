// Feature flags by name: one row per bit, in the order and spelling of
// Linux's /proc/cpuinfo. Bits Linux keeps out of that list, or names only
// through flags of its own making, have no row.
#include <cstdint>
#include <iterator>

#include "decode/decode.h"

namespace vornix::decode {
namespace {

enum class Word : std::uint8_t {
  Leaf1Edx,      // 1 EDX
  Ext1Edx,       // 0x80000001 EDX
  Leaf1Ecx,      // 1 ECX
  Ext1Ecx,       // 0x80000001 ECX
  Leaf7Ebx,      // 7.0 EBX
  LeafDSub1Eax,  // 0xD.1 EAX
  Leaf7Ecx,      // 7.0 ECX
  Leaf7Edx,      // 7.0 EDX
};

struct FlagBit {
  Word word;
  std::uint8_t bit;
  const char* name;
};

constexpr FlagBit kFlags[] = {
    {Word::Leaf1Edx, 0, "fpu"},
    {Word::Leaf1Edx, 1, "vme"},
    {Word::Leaf1Edx, 2, "de"},
    {Word::Leaf1Edx, 3, "pse"},
    {Word::Leaf1Edx, 4, "tsc"},
    {Word::Leaf1Edx, 5, "msr"},
    {Word::Leaf1Edx, 6, "pae"},
    {Word::Leaf1Edx, 7, "mce"},
    {Word::Leaf1Edx, 8, "cx8"},
    {Word::Leaf1Edx, 9, "apic"},
    {Word::Leaf1Edx, 11, "sep"},
    {Word::Leaf1Edx, 12, "mtrr"},
    {Word::Leaf1Edx, 13, "pge"},
    {Word::Leaf1Edx, 14, "mca"},
    {Word::Leaf1Edx, 15, "cmov"},
    {Word::Leaf1Edx, 16, "pat"},
    {Word::Leaf1Edx, 17, "pse36"},
    {Word::Leaf1Edx, 18, "pn"},
    {Word::Leaf1Edx, 19, "clflush"},
    {Word::Leaf1Edx, 21, "dts"},
    {Word::Leaf1Edx, 22, "acpi"},
    {Word::Leaf1Edx, 23, "mmx"},
    {Word::Leaf1Edx, 24, "fxsr"},
    {Word::Leaf1Edx, 25, "sse"},
    {Word::Leaf1Edx, 26, "sse2"},
    {Word::Leaf1Edx, 27, "ss"},
    {Word::Leaf1Edx, 28, "ht"},
    {Word::Leaf1Edx, 29, "tm"},
    {Word::Leaf1Edx, 30, "ia64"},
    {Word::Leaf1Edx, 31, "pbe"},

    {Word::Ext1Edx, 11, "syscall"},
    {Word::Ext1Edx, 19, "mp"},
    {Word::Ext1Edx, 20, "nx"},
    {Word::Ext1Edx, 22, "mmxext"},
    {Word::Ext1Edx, 25, "fxsr_opt"},
    {Word::Ext1Edx, 26, "pdpe1gb"},
    {Word::Ext1Edx, 27, "rdtscp"},
    {Word::Ext1Edx, 29, "lm"},
    {Word::Ext1Edx, 30, "3dnowext"},
    {Word::Ext1Edx, 31, "3dnow"},

    {Word::Leaf1Ecx, 0, "pni"},
    {Word::Leaf1Ecx, 1, "pclmulqdq"},
    {Word::Leaf1Ecx, 2, "dtes64"},
    {Word::Leaf1Ecx, 3, "monitor"},
    {Word::Leaf1Ecx, 4, "ds_cpl"},
    {Word::Leaf1Ecx, 5, "vmx"},
    {Word::Leaf1Ecx, 6, "smx"},
    {Word::Leaf1Ecx, 7, "est"},
    {Word::Leaf1Ecx, 8, "tm2"},
    {Word::Leaf1Ecx, 9, "ssse3"},
    {Word::Leaf1Ecx, 10, "cid"},
    {Word::Leaf1Ecx, 11, "sdbg"},
    {Word::Leaf1Ecx, 12, "fma"},
    {Word::Leaf1Ecx, 13, "cx16"},
    {Word::Leaf1Ecx, 14, "xtpr"},
    {Word::Leaf1Ecx, 15, "pdcm"},
    {Word::Leaf1Ecx, 17, "pcid"},
    {Word::Leaf1Ecx, 18, "dca"},
    {Word::Leaf1Ecx, 19, "sse4_1"},
    {Word::Leaf1Ecx, 20, "sse4_2"},
    {Word::Leaf1Ecx, 21, "x2apic"},
    {Word::Leaf1Ecx, 22, "movbe"},
    {Word::Leaf1Ecx, 23, "popcnt"},
    {Word::Leaf1Ecx, 24, "tsc_deadline_timer"},
    {Word::Leaf1Ecx, 25, "aes"},
    {Word::Leaf1Ecx, 26, "xsave"},
    {Word::Leaf1Ecx, 28, "avx"},
    {Word::Leaf1Ecx, 29, "f16c"},
    {Word::Leaf1Ecx, 30, "rdrand"},
    {Word::Leaf1Ecx, 31, "hypervisor"},

    {Word::Ext1Ecx, 0, "lahf_lm"},
    {Word::Ext1Ecx, 1, "cmp_legacy"},
    {Word::Ext1Ecx, 2, "svm"},
    {Word::Ext1Ecx, 3, "extapic"},
    {Word::Ext1Ecx, 4, "cr8_legacy"},
    {Word::Ext1Ecx, 5, "abm"},
    {Word::Ext1Ecx, 6, "sse4a"},
    {Word::Ext1Ecx, 7, "misalignsse"},
    {Word::Ext1Ecx, 8, "3dnowprefetch"},
    {Word::Ext1Ecx, 9, "osvw"},
    {Word::Ext1Ecx, 10, "ibs"},
    {Word::Ext1Ecx, 11, "xop"},
    {Word::Ext1Ecx, 12, "skinit"},
    {Word::Ext1Ecx, 13, "wdt"},
    {Word::Ext1Ecx, 15, "lwp"},
    {Word::Ext1Ecx, 16, "fma4"},
    {Word::Ext1Ecx, 17, "tce"},
    {Word::Ext1Ecx, 19, "nodeid_msr"},
    {Word::Ext1Ecx, 21, "tbm"},
    {Word::Ext1Ecx, 22, "topoext"},
    {Word::Ext1Ecx, 23, "perfctr_core"},
    {Word::Ext1Ecx, 24, "perfctr_nb"},
    {Word::Ext1Ecx, 26, "bpext"},
    {Word::Ext1Ecx, 27, "ptsc"},
    {Word::Ext1Ecx, 28, "perfctr_llc"},
    {Word::Ext1Ecx, 29, "mwaitx"},

    {Word::Leaf7Ebx, 0, "fsgsbase"},
    {Word::Leaf7Ebx, 1, "tsc_adjust"},
    {Word::Leaf7Ebx, 2, "sgx"},
    {Word::Leaf7Ebx, 3, "bmi1"},
    {Word::Leaf7Ebx, 4, "hle"},
    {Word::Leaf7Ebx, 5, "avx2"},
    {Word::Leaf7Ebx, 7, "smep"},
    {Word::Leaf7Ebx, 8, "bmi2"},
    {Word::Leaf7Ebx, 9, "erms"},
    {Word::Leaf7Ebx, 10, "invpcid"},
    {Word::Leaf7Ebx, 11, "rtm"},
    {Word::Leaf7Ebx, 12, "cqm"},
    {Word::Leaf7Ebx, 14, "mpx"},
    {Word::Leaf7Ebx, 15, "rdt_a"},
    {Word::Leaf7Ebx, 16, "avx512f"},
    {Word::Leaf7Ebx, 17, "avx512dq"},
    {Word::Leaf7Ebx, 18, "rdseed"},
    {Word::Leaf7Ebx, 19, "adx"},
    {Word::Leaf7Ebx, 20, "smap"},
    {Word::Leaf7Ebx, 21, "avx512ifma"},
    {Word::Leaf7Ebx, 23, "clflushopt"},
    {Word::Leaf7Ebx, 24, "clwb"},
    {Word::Leaf7Ebx, 25, "intel_pt"},
    {Word::Leaf7Ebx, 26, "avx512pf"},
    {Word::Leaf7Ebx, 27, "avx512er"},
    {Word::Leaf7Ebx, 28, "avx512cd"},
    {Word::Leaf7Ebx, 29, "sha_ni"},
    {Word::Leaf7Ebx, 30, "avx512bw"},
    {Word::Leaf7Ebx, 31, "avx512vl"},

    {Word::LeafDSub1Eax, 0, "xsaveopt"},
    {Word::LeafDSub1Eax, 1, "xsavec"},
    {Word::LeafDSub1Eax, 2, "xgetbv1"},
    {Word::LeafDSub1Eax, 3, "xsaves"},

    {Word::Leaf7Ecx, 1, "avx512vbmi"},
    {Word::Leaf7Ecx, 2, "umip"},
    {Word::Leaf7Ecx, 3, "pku"},
    {Word::Leaf7Ecx, 4, "ospke"},
    {Word::Leaf7Ecx, 5, "waitpkg"},
    {Word::Leaf7Ecx, 6, "avx512_vbmi2"},
    {Word::Leaf7Ecx, 8, "gfni"},
    {Word::Leaf7Ecx, 9, "vaes"},
    {Word::Leaf7Ecx, 10, "vpclmulqdq"},
    {Word::Leaf7Ecx, 11, "avx512_vnni"},
    {Word::Leaf7Ecx, 12, "avx512_bitalg"},
    {Word::Leaf7Ecx, 13, "tme"},
    {Word::Leaf7Ecx, 14, "avx512_vpopcntdq"},
    {Word::Leaf7Ecx, 16, "la57"},
    {Word::Leaf7Ecx, 22, "rdpid"},
    {Word::Leaf7Ecx, 23, "bus_lock_detect"},
    {Word::Leaf7Ecx, 24, "cldemote"},
    {Word::Leaf7Ecx, 27, "movdiri"},
    {Word::Leaf7Ecx, 28, "movdir64b"},
    {Word::Leaf7Ecx, 29, "enqcmd"},
    {Word::Leaf7Ecx, 30, "sgx_lc"},

    {Word::Leaf7Edx, 2, "avx512_4vnniw"},
    {Word::Leaf7Edx, 3, "avx512_4fmaps"},
    {Word::Leaf7Edx, 4, "fsrm"},
    {Word::Leaf7Edx, 8, "avx512_vp2intersect"},
    {Word::Leaf7Edx, 10, "md_clear"},
    {Word::Leaf7Edx, 14, "serialize"},
    {Word::Leaf7Edx, 16, "tsxldtrk"},
    {Word::Leaf7Edx, 18, "pconfig"},
    {Word::Leaf7Edx, 19, "arch_lbr"},
    {Word::Leaf7Edx, 20, "ibt"},
    {Word::Leaf7Edx, 22, "amx_bf16"},
    {Word::Leaf7Edx, 23, "avx512_fp16"},
    {Word::Leaf7Edx, 24, "amx_tile"},
    {Word::Leaf7Edx, 25, "amx_int8"},
    {Word::Leaf7Edx, 28, "flush_l1d"},
    {Word::Leaf7Edx, 29, "arch_capabilities"},
};

// Rows grouped by word in the list's order, each word's bits rising.
constexpr bool InListOrder() {
  for (std::size_t i = 1; i < std::size(kFlags); ++i) {
    const FlagBit& a = kFlags[i - 1];
    const FlagBit& b = kFlags[i];
    if (a.word > b.word || (a.word == b.word && a.bit >= b.bit) || b.bit > 31) return false;
  }
  return true;
}
static_assert(InListOrder(), "flag rows must follow the list's order, one per bit");

}  // namespace

std::vector<std::string> Flags(const Leaves& leaves) {
  const CpuidRegs leaf1 = leaves.Get(1);
  const CpuidRegs ext1 = leaves.Get(0x80000001);
  const CpuidRegs leaf7 = leaves.Get(7);
  const CpuidRegs leafD1 = leaves.Get(0xD, 1);
  const std::uint32_t words[] = {leaf1.edx, ext1.edx, leaf1.ecx, ext1.ecx, leaf7.ebx, leafD1.eax, leaf7.ecx, leaf7.edx};
  std::vector<std::string> names;
  for (const FlagBit& f : kFlags) {
    if ((words[static_cast<int>(f.word)] >> f.bit) & 1) names.emplace_back(f.name);
  }
  return names;
}

}  // namespace vornix::decode
