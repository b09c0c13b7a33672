// Feature flags by name, keyed as Linux keys them: the words it copies from
// CPUID, the bits of each word that /proc/cpuinfo prints, in its order and
// spelling, and the bits it gathers one by one from other leaves.
#include "decode/flags.h"

#include <cstring>
#include <iterator>

#include "decode/decode.h"

namespace vornix::decode {
namespace {

struct Word {
  std::uint32_t leaf;  // 0: a word of Linux's own making, or gathered bit by bit
  std::uint32_t subleaf;
  Reg reg;
};

// Linux's capability words, by number.
constexpr Word kWords[] = {
    /*  0 */ {0x00000001, 0, Reg::Edx},
    /*  1 */ {0x80000001, 0, Reg::Edx},
    /*  2 */ {0x80860001, 0, Reg::Edx},  // Transmeta's
    /*  3 */ {0, 0, Reg::Eax},
    /*  4 */ {0x00000001, 0, Reg::Ecx},
    /*  5 */ {0xC0000001, 0, Reg::Edx},  // VIA's and Zhaoxin's
    /*  6 */ {0x80000001, 0, Reg::Ecx},
    /*  7 */ {0, 0, Reg::Eax},
    /*  8 */ {0, 0, Reg::Eax},
    /*  9 */ {0x00000007, 0, Reg::Ebx},
    /* 10 */ {0x0000000D, 1, Reg::Eax},
    /* 11 */ {0, 0, Reg::Eax},
    /* 12 */ {0x00000007, 1, Reg::Eax},
    /* 13 */ {0x80000008, 0, Reg::Ebx},
    /* 14 */ {0x00000006, 0, Reg::Eax},
    /* 15 */ {0x8000000A, 0, Reg::Edx},
    /* 16 */ {0x00000007, 0, Reg::Ecx},
    /* 17 */ {0x80000007, 0, Reg::Ebx},
    /* 18 */ {0x00000007, 0, Reg::Edx},
    /* 19 */ {0x8000001F, 0, Reg::Eax},
    /* 20 */ {0x80000021, 0, Reg::Eax},  // none of its bits printed yet
    /* 21 */ {0, 0, Reg::Eax},
};

struct Row {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  Needs needs = Needs::Nothing;
};

// Every bit of those words that /proc/cpuinfo prints: word, bit, name, as
// in cpufeatures.h, and what the system must grant besides.
constexpr Row kRows[] = {
    // word 0: 1 EDX
    {0, 0, "fpu"},
    {0, 1, "vme"},
    {0, 2, "de"},
    {0, 3, "pse"},
    {0, 4, "tsc"},
    {0, 5, "msr"},
    {0, 6, "pae"},
    {0, 7, "mce"},
    {0, 8, "cx8"},
    {0, 9, "apic"},
    {0, 11, "sep"},
    {0, 12, "mtrr"},
    {0, 13, "pge"},
    {0, 14, "mca"},
    {0, 15, "cmov"},
    {0, 16, "pat"},
    {0, 17, "pse36"},
    {0, 18, "pn"},
    {0, 19, "clflush"},
    {0, 21, "dts"},
    {0, 22, "acpi"},
    {0, 23, "mmx"},
    {0, 24, "fxsr"},
    {0, 25, "sse"},
    {0, 26, "sse2"},
    {0, 27, "ss"},
    {0, 28, "ht"},
    {0, 29, "tm"},
    {0, 30, "ia64"},
    {0, 31, "pbe"},

    // word 1: 0x80000001 EDX
    {1, 11, "syscall"},
    {1, 19, "mp"},
    {1, 20, "nx"},
    {1, 22, "mmxext"},
    {1, 25, "fxsr_opt"},
    {1, 26, "pdpe1gb"},
    {1, 27, "rdtscp"},
    {1, 29, "lm"},
    {1, 30, "3dnowext"},
    {1, 31, "3dnow"},

    // word 2: 0x80860001 EDX
    {2, 0, "recovery"},
    {2, 1, "longrun"},
    {2, 3, "lrti"},

    // word 4: 1 ECX
    {4, 0, "pni"},
    {4, 1, "pclmulqdq"},
    {4, 2, "dtes64"},
    {4, 3, "monitor"},
    {4, 4, "ds_cpl"},
    {4, 5, "vmx"},
    {4, 6, "smx"},
    {4, 7, "est"},
    {4, 8, "tm2"},
    {4, 9, "ssse3"},
    {4, 10, "cid"},
    {4, 11, "sdbg"},
    {4, 12, "fma", Needs::AvxState},
    {4, 13, "cx16"},
    {4, 14, "xtpr"},
    {4, 15, "pdcm"},
    {4, 17, "pcid"},
    {4, 18, "dca"},
    {4, 19, "sse4_1"},
    {4, 20, "sse4_2"},
    {4, 21, "x2apic"},
    {4, 22, "movbe"},
    {4, 23, "popcnt"},
    {4, 24, "tsc_deadline_timer"},
    {4, 25, "aes"},
    {4, 26, "xsave", Needs::Osxsave},
    {4, 28, "avx", Needs::AvxState},
    {4, 29, "f16c", Needs::AvxState},
    {4, 30, "rdrand"},
    {4, 31, "hypervisor"},

    // word 5: 0xC0000001 EDX
    {5, 2, "rng"},
    {5, 3, "rng_en"},
    {5, 6, "ace"},
    {5, 7, "ace_en"},
    {5, 8, "ace2"},
    {5, 9, "ace2_en"},
    {5, 10, "phe"},
    {5, 11, "phe_en"},
    {5, 12, "pmm"},
    {5, 13, "pmm_en"},

    // word 6: 0x80000001 ECX
    {6, 0, "lahf_lm"},
    {6, 1, "cmp_legacy"},
    {6, 2, "svm"},
    {6, 3, "extapic"},
    {6, 4, "cr8_legacy"},
    {6, 5, "abm"},
    {6, 6, "sse4a"},
    {6, 7, "misalignsse"},
    {6, 8, "3dnowprefetch"},
    {6, 9, "osvw"},
    {6, 10, "ibs"},
    {6, 11, "xop", Needs::AvxState},
    {6, 12, "skinit"},
    {6, 13, "wdt"},
    {6, 15, "lwp"},
    {6, 16, "fma4", Needs::AvxState},
    {6, 17, "tce"},
    {6, 19, "nodeid_msr"},
    {6, 21, "tbm"},
    {6, 22, "topoext"},
    {6, 23, "perfctr_core"},
    {6, 24, "perfctr_nb"},
    {6, 26, "bpext"},
    {6, 27, "ptsc"},
    {6, 28, "perfctr_llc"},
    {6, 29, "mwaitx"},

    // word 9: 7.0 EBX
    {9, 0, "fsgsbase"},
    {9, 1, "tsc_adjust"},
    {9, 2, "sgx"},
    {9, 3, "bmi1"},
    {9, 4, "hle"},
    {9, 5, "avx2", Needs::AvxState},
    {9, 7, "smep"},
    {9, 8, "bmi2"},
    {9, 9, "erms"},
    {9, 10, "invpcid"},
    {9, 11, "rtm"},
    {9, 12, "cqm"},
    {9, 14, "mpx", Needs::MpxState},
    {9, 15, "rdt_a"},
    {9, 16, "avx512f", Needs::Avx512State},
    {9, 17, "avx512dq", Needs::Avx512State},
    {9, 18, "rdseed"},
    {9, 19, "adx"},
    {9, 20, "smap"},
    {9, 21, "avx512ifma", Needs::Avx512State},
    {9, 23, "clflushopt"},
    {9, 24, "clwb"},
    {9, 25, "intel_pt"},
    {9, 26, "avx512pf", Needs::Avx512State},
    {9, 27, "avx512er", Needs::Avx512State},
    {9, 28, "avx512cd", Needs::Avx512State},
    {9, 29, "sha_ni"},
    {9, 30, "avx512bw", Needs::Avx512State},
    {9, 31, "avx512vl", Needs::Avx512State},

    // word 10: 0xD.1 EAX
    {10, 0, "xsaveopt", Needs::Osxsave},
    {10, 1, "xsavec", Needs::Osxsave},
    {10, 2, "xgetbv1", Needs::Osxsave},
    {10, 3, "xsaves", Needs::Osxsave},

    // word 12: 7.1 EAX
    {12, 4, "avx_vnni", Needs::AvxState},
    {12, 5, "avx512_bf16", Needs::Avx512State},
    {12, 17, "fred"},
    {12, 26, "lam"},

    // word 13: 0x80000008 EBX
    {13, 0, "clzero"},
    {13, 1, "irperf"},
    {13, 2, "xsaveerptr"},
    {13, 4, "rdpru"},
    {13, 9, "wbnoinvd"},
    {13, 23, "amd_ppin"},
    {13, 25, "virt_ssbd"},
    {13, 27, "cppc"},
    {13, 31, "brs"},

    // word 14: 6 EAX
    {14, 0, "dtherm"},
    {14, 1, "ida"},
    {14, 2, "arat"},
    {14, 4, "pln"},
    {14, 6, "pts"},
    {14, 7, "hwp"},
    {14, 8, "hwp_notify"},
    {14, 9, "hwp_act_window"},
    {14, 10, "hwp_epp"},
    {14, 11, "hwp_pkg_req"},
    {14, 19, "hfi"},

    // word 15: 0x8000000A EDX
    {15, 0, "npt"},
    {15, 1, "lbrv"},
    {15, 2, "svm_lock"},
    {15, 3, "nrip_save"},
    {15, 4, "tsc_scale"},
    {15, 5, "vmcb_clean"},
    {15, 6, "flushbyasid"},
    {15, 7, "decodeassists"},
    {15, 10, "pausefilter"},
    {15, 12, "pfthreshold"},
    {15, 13, "avic"},
    {15, 15, "v_vmsave_vmload"},
    {15, 16, "vgif"},
    {15, 18, "x2avic"},
    {15, 20, "v_spec_ctrl"},
    {15, 25, "vnmi"},

    // word 16: 7.0 ECX
    {16, 1, "avx512vbmi", Needs::Avx512State},
    {16, 2, "umip"},
    {16, 3, "pku", Needs::Ospke},
    {16, 4, "ospke"},
    {16, 5, "waitpkg"},
    {16, 6, "avx512_vbmi2", Needs::Avx512State},
    {16, 8, "gfni"},
    {16, 9, "vaes", Needs::AvxState},
    {16, 10, "vpclmulqdq", Needs::AvxState},
    {16, 11, "avx512_vnni", Needs::Avx512State},
    {16, 12, "avx512_bitalg", Needs::Avx512State},
    {16, 13, "tme"},
    {16, 14, "avx512_vpopcntdq", Needs::Avx512State},
    {16, 16, "la57"},
    {16, 22, "rdpid"},
    {16, 24, "bus_lock_detect"},
    {16, 25, "cldemote"},
    {16, 27, "movdiri"},
    {16, 28, "movdir64b"},
    {16, 29, "enqcmd"},
    {16, 30, "sgx_lc"},

    // word 17: 0x80000007 EBX
    {17, 0, "overflow_recov"},
    {17, 1, "succor"},
    {17, 3, "smca"},

    // word 18: 7.0 EDX
    {18, 2, "avx512_4vnniw", Needs::Avx512State},
    {18, 3, "avx512_4fmaps", Needs::Avx512State},
    {18, 4, "fsrm"},
    {18, 8, "avx512_vp2intersect", Needs::Avx512State},
    {18, 10, "md_clear"},
    {18, 14, "serialize"},
    {18, 16, "tsxldtrk"},
    {18, 18, "pconfig"},
    {18, 19, "arch_lbr"},
    {18, 20, "ibt"},
    {18, 22, "amx_bf16", Needs::AmxState},
    {18, 23, "avx512_fp16", Needs::Avx512State},
    {18, 24, "amx_tile", Needs::AmxState},
    {18, 25, "amx_int8", Needs::AmxState},
    {18, 28, "flush_l1d"},
    {18, 29, "arch_capabilities"},

    // word 19: 0x8000001F EAX
    {19, 0, "sme"},
    {19, 1, "sev"},
    {19, 3, "sev_es"},
    {19, 4, "sev_snp"},
    {19, 14, "debug_swap"},
    {19, 28, "svsm"},
};

// Linux's scattered bits (arch/x86/kernel/cpu/scattered.c) that it prints,
// at their places among its words.
struct Scattered {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  CpuidBit from;
};

constexpr Scattered kScattered[] = {
    {3, 17, "amd_lbr_v2", {0x80000022, 0, Reg::Eax, 1}},
    {3, 28, "aperfmperf", {0x00000006, 0, Reg::Ecx, 0}},
    {7, 2, "cpb", {0x80000007, 0, Reg::Edx, 9}},
    {7, 3, "epb", {0x00000006, 0, Reg::Ecx, 3}},
    {7, 4, "cat_l3", {0x00000010, 0, Reg::Ebx, 1}},
    {7, 5, "cat_l2", {0x00000010, 0, Reg::Ebx, 2}},
    {7, 6, "cdp_l3", {0x00000010, 1, Reg::Ecx, 2}},
    {7, 8, "hw_pstate", {0x80000007, 0, Reg::Edx, 7}},
    {7, 9, "proc_feedback", {0x80000007, 0, Reg::Edx, 11}},
    {7, 14, "intel_ppin", {0x00000007, 1, Reg::Ebx, 0}},
    {7, 15, "cdp_l2", {0x00000010, 2, Reg::Ecx, 2}},
    {7, 18, "mba", {0x00000010, 0, Reg::Ebx, 3}},
    {7, 18, "mba", {0x80000008, 0, Reg::Ebx, 6}},
    {7, 20, "perfmon_v2", {0x80000022, 0, Reg::Eax, 0}},
    {11, 0, "cqm_llc", {0x0000000F, 0, Reg::Edx, 1}},
    {11, 1, "cqm_occup_llc", {0x0000000F, 1, Reg::Edx, 0}},
    {11, 2, "cqm_mbm_total", {0x0000000F, 1, Reg::Edx, 1}},
    {11, 3, "cqm_mbm_local", {0x0000000F, 1, Reg::Edx, 2}},
    {21, 0, "amd_lbr_pmc_freeze", {0x80000022, 0, Reg::Eax, 2}},
};

// Flags Linux drops where another bit makes them redundant.
struct Cleared {
  std::uint8_t word;
  std::uint8_t bit;
  CpuidBit by;
};

constexpr Cleared kCleared[] = {
    {13, 25, {0x80000008, 0, Reg::Ebx, 24}},  // virt_ssbd, where AMD's own SSBD is there
};

// Flags of Linux's own making that CPUID bits alone decide, shown apart:
// the invariant TSC (early_init_amd, _intel, _centaur, _zhaoxin) and the
// speculation controls (init_speculation_control), each where any of its
// bits is set.
struct Synthetic {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  CpuidBit anyOf[3];
};

constexpr Synthetic kSynthetic[] = {
    {3, 8, "constant_tsc", {{0x80000007, 0, Reg::Edx, 8}}},
    {3, 24, "nonstop_tsc", {{0x80000007, 0, Reg::Edx, 8}}},
    {7, 17, "ssbd", {{0x00000007, 0, Reg::Edx, 31}, {0x80000008, 0, Reg::Ebx, 24}, {0x80000008, 0, Reg::Ebx, 25}}},
    {7, 25, "ibrs", {{0x00000007, 0, Reg::Edx, 26}, {0x80000008, 0, Reg::Ebx, 14}}},
    {7, 26, "ibpb", {{0x00000007, 0, Reg::Edx, 26}, {0x80000008, 0, Reg::Ebx, 12}}},
    {7, 27, "stibp", {{0x00000007, 0, Reg::Edx, 27}, {0x80000008, 0, Reg::Ebx, 15}}},
};

constexpr int Place(std::uint8_t word, std::uint8_t bit) { return word * 32 + bit; }

constexpr bool RowsReadLikeLinux() {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    if (r.word >= std::size(kWords) || kWords[r.word].leaf == 0 || r.bit > 31) return false;
    if (i > 0 && Place(kRows[i - 1].word, kRows[i - 1].bit) >= Place(r.word, r.bit)) return false;
  }
  for (std::size_t i = 0; i < std::size(kScattered); ++i) {
    const Scattered& s = kScattered[i];
    if (s.word >= std::size(kWords) || kWords[s.word].leaf != 0 || s.bit > 31 || s.from.bit > 31) return false;
    if (i > 0 && Place(kScattered[i - 1].word, kScattered[i - 1].bit) > Place(s.word, s.bit)) return false;
  }
  return true;
}
static_assert(RowsReadLikeLinux(), "rows by word and bit, in Linux's order, each word one of its CPUID words");

constexpr std::size_t CountFlags() {
  std::size_t n = std::size(kRows) + std::size(kScattered);
  for (std::size_t i = 1; i < std::size(kScattered); ++i) {
    if (Place(kScattered[i - 1].word, kScattered[i - 1].bit) == Place(kScattered[i].word, kScattered[i].bit)) --n;
  }
  return n;
}
constexpr std::size_t kFlagCount = CountFlags();
static_assert(kFlagCount <= kMaxFlags);

// Both tables merged in Linux's order; a place Linux fills from two leaves
// is one flag.
constexpr std::array<Flag, kFlagCount> Merged() {
  std::array<Flag, kFlagCount> out{};
  std::size_t i = 0, j = 0, n = 0;
  while (i < std::size(kRows) || j < std::size(kScattered)) {
    const bool row = j == std::size(kScattered) ||
                     (i < std::size(kRows) &&
                      Place(kRows[i].word, kRows[i].bit) < Place(kScattered[j].word, kScattered[j].bit));
    if (row) {
      const Row& r = kRows[i++];
      const Word& w = kWords[r.word];
      CpuidBit clearedBy;
      for (const Cleared& c : kCleared) {
        if (c.word == r.word && c.bit == r.bit) clearedBy = c.by;
      }
      out[n++] = {r.name, r.word, r.bit, {w.leaf, w.subleaf, w.reg, r.bit}, {}, clearedBy, r.needs, false};
    } else {
      const Scattered& s = kScattered[j++];
      if (n > 0 && out[n - 1].scattered && Place(out[n - 1].word, out[n - 1].bit) == Place(s.word, s.bit)) {
        out[n - 1].alsoFrom = s.from;
      } else {
        out[n++] = {s.name, s.word, s.bit, s.from, {}, {}, Needs::Nothing, true};
      }
    }
  }
  return out;
}
constexpr std::array<Flag, kFlagCount> kFlags = Merged();

// Names by hash (FNV-1a), open addressing: a name is found in a probe or
// two, without measuring it first.
constexpr std::size_t kSlots = 1024;
static_assert(kSlots >= 3 * kFlagCount && (kSlots & (kSlots - 1)) == 0);

constexpr std::size_t SlotOf(const char* name) {
  std::uint32_t h = 2166136261u;
  for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h & (kSlots - 1);
}

std::size_t SlotOf(const char* name, std::size_t length) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h & (kSlots - 1);
}

constexpr std::array<std::int16_t, kSlots> NameSlots() {
  std::array<std::int16_t, kSlots> slots{};
  for (auto& s : slots) s = -1;
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    std::size_t s = SlotOf(kFlags[i].name);
    while (slots[s] >= 0) s = (s + 1) & (kSlots - 1);
    slots[s] = static_cast<std::int16_t>(i);
  }
  return slots;
}
constexpr std::array<std::int16_t, kSlots> kNameSlots = NameSlots();

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// How far each name lies from its slot; 0 where a name stands twice, which
// the walk to its own row would meet first.
constexpr std::size_t LongestProbe() {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    std::size_t probes = 1;
    const auto row = static_cast<std::int16_t>(i);
    for (std::size_t s = SlotOf(kFlags[i].name); kNameSlots[s] != row; s = (s + 1) & (kSlots - 1)) {
      if (SameName(kFlags[kNameSlots[s]].name, kFlags[i].name)) return 0;
      ++probes;
    }
    longest = probes > longest ? probes : longest;
  }
  return longest;
}
static_assert(LongestProbe() != 0, "one row per name");
static_assert(LongestProbe() <= 6, "names crowd in the table: change the hash");

std::uint32_t Register(const CpuidRegs& r, Reg reg) {
  switch (reg) {
    case Reg::Eax: return r.eax;
    case Reg::Ebx: return r.ebx;
    case Reg::Ecx: return r.ecx;
    case Reg::Edx: return r.edx;
  }
  return 0;
}

// The leaves the flags come from, each asked once, under the conditions
// Linux reads them.
class Sources {
 public:
  explicit Sources(const Leaves& leaves) : leaves_(leaves) {}

  bool Bit(const CpuidBit& b, bool scattered) {
    if (b.leaf == 0 || !Readable(b, scattered)) return false;
    return (Register(Answer(b.leaf, b.subleaf), b.reg) >> b.bit) & 1;
  }

  // The whole register a word of Linux's copies; zero where it is not read.
  std::uint32_t Word(const CpuidBit& b) {
    return Readable(b, false) ? Register(Answer(b.leaf, b.subleaf), b.reg) : 0;
  }

  CpuidRegs Answer(std::uint32_t leaf, std::uint32_t subleaf) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (asked_[i].leaf == leaf && asked_[i].subleaf == subleaf) return asked_[i].regs;
    }
    const CpuidRegs regs = leaves_.cpu.Cpuid(leaf, subleaf);
    if (count_ < std::size(asked_)) asked_[count_++] = {leaf, subleaf, regs};
    return regs;
  }

 private:
  // A leaf range's highest leaf must stand within that range.
  bool InRange(std::uint32_t leaf) {
    if (leaf < 0x80000000) return leaf <= leaves_.highest;
    if ((leaf & 0xFFFF0000) == 0x80000000) return leaves_.Has(leaf);
    const std::uint32_t top = Answer(leaf & 0xFFFF0000, 0).eax;
    return top >= leaf && top <= (leaf | 0xFFFF);
  }

  bool Readable(const CpuidBit& b, bool scattered) {
    if (scattered) return InRange(b.leaf);
    switch (b.leaf) {
      case 0x80860001:
        if (leaves_.vendor != Vendor::Transmeta && leaves_.vendor != Vendor::TransmetaCpu) return false;
        break;
      case 0xC0000001:
        if (leaves_.vendor == Vendor::Zhaoxin) break;
        // Centaur's from the C3 on (family 6): a WinChip answers with a copy
        // of 0x80000001 there, and Linux reads it for family 6 and up alone.
        if (leaves_.vendor != Vendor::Centaur || ((leaves_.Get(1).eax >> 8) & 0xF) < 6) return false;
        break;
      case 0x00000007:
        // Subleaf 1 only where subleaf 0 counts it.
        if (b.subleaf != 0 && (!InRange(7) || Answer(7, 0).eax < b.subleaf)) return false;
        break;
      default:
        break;
    }
    return InRange(b.leaf);
  }

  struct Asked {
    std::uint32_t leaf, subleaf;
    CpuidRegs regs;
  };
  const Leaves& leaves_;
  Asked asked_[32];
  std::size_t count_ = 0;
};

// What the system lets this process use of the state XSAVE manages, asked
// only where a flag needs it.
class Grant {
 public:
  Grant(const Leaves& leaves, Sources& sources) : leaves_(leaves), sources_(sources) {}

  bool Allows(Needs needs) {
    if (needs == Needs::Nothing) return true;
    if (needs == Needs::Ospke) return leaves_.Has(7) && ((sources_.Answer(7, 0).ecx >> 4) & 1);
    // XGETBV faults unless the system has set CR4.OSXSAVE, which leaf 1 mirrors.
    if (!leaves_.Has(1) || !((sources_.Answer(1, 0).ecx >> 27) & 1)) return false;
    if (needs == Needs::Osxsave) return true;
    if (!asked_) Ask();
    if (!known_) return true;  // a recording that does not tell
    std::uint64_t state = 0;
    switch (needs) {
      case Needs::AvxState: state = 0x6; break;
      case Needs::Avx512State: state = 0xE6; break;
      case Needs::AmxState: state = 0x60000; break;
      case Needs::MpxState: state = 0x18; break;
      default: break;
    }
    return (enabled_ & state) == state && (permitted_ & state) == state;
  }

 private:
  void Ask() {
    asked_ = true;
    known_ = leaves_.cpu.ReadXcr0(enabled_);
    permitted_ = enabled_;
    // Only AMX's tiles are granted on request, so only then is the system asked.
    if (known_ && (enabled_ & 0x60000) == 0x60000) permitted_ &= leaves_.cpu.PermittedXstate();
  }

  const Leaves& leaves_;
  Sources& sources_;
  bool asked_ = false, known_ = false;
  std::uint64_t enabled_ = 0, permitted_ = 0;
};

// Names other kernels have printed for a flag: the running one may be one of
// them, and lists the flag so.
struct Respelled {
  const char* name;   // as the table spells it
  const char* other;  // as some kernel prints it
};
constexpr Respelled kRespelled[] = {
    // Linux 2.6.36 printed the thermal sensor (6 EAX bit 0) as "dts", the
    // name of Debug Store too, until X86_FEATURE_DTS became DTHERM.
    {"dtherm", "dts"},
};

// Linux's own grounds, each where it clears the flag: a question about one
// of these reads the kernel's line at once.
constexpr const char* kKernelMayWithhold[] = {
    "sep",       // intel.c: the Pentium Pro's SEP that does not work
    "rdrand",    // amd.c: families 0x15 and 0x16 after resume; rdrand.c: a failed self-test
    "rdseed",    // amd.c: Zen 5's RDSEED32 erratum
    "hle",       // tsx.c: TSX off (tsx=off, the TAA mitigation)
    "rtm",       // tsx.c
    "fsgsbase",  // common.c: nofsgsbase, CR4.FSGSBASE left clear
    "la57",      // without five-level paging (no5lvl)
    "sgx",       // feat_ctl.c: off in the firmware
    "sgx_lc",    // feat_ctl.c: launch control locked
    "enqcmd",    // without PASID support
    "lam",       // without linear address masking support
};

constexpr bool AllRows() {
  for (const char* name : kKernelMayWithhold) {
    bool found = false;
    for (const Flag& f : kFlags) found = found || SameName(f.name, name);
    if (!found) return false;
  }
  for (const Respelled& r : kRespelled) {
    bool found = false;
    for (const Flag& f : kFlags) found = found || SameName(f.name, r.name);
    if (!found) return false;
  }
  return true;
}
static_assert(AllRows(), "every name above is a row of the table");

constexpr std::array<bool, kFlagCount> MayWithhold() {
  std::array<bool, kFlagCount> out{};
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    for (const char* name : kKernelMayWithhold) out[i] = out[i] || SameName(kFlags[i].name, name);
  }
  return out;
}
constexpr std::array<bool, kFlagCount> kMayWithhold = MayWithhold();

// Leaves 1, 7.0 and 0x80000001: the instruction sets a program dispatches on.
constexpr bool IsCommon(const Flag& f) {
  constexpr std::uint8_t kCommonWords[] = {0, 1, 4, 6, 9, 16, 18};
  for (std::uint8_t w : kCommonWords) {
    if (!f.scattered && f.word == w) return true;
  }
  return false;
}

constexpr std::array<FlagGroup, kFlagCount> Groups() {
  std::array<FlagGroup, kFlagCount> out{};
  for (std::size_t i = 0; i < kFlagCount; ++i) out[i] = IsCommon(kFlags[i]) ? FlagGroup::Common : FlagGroup::Other;
  return out;
}
constexpr std::array<FlagGroup, kFlagCount> kGroups = Groups();

}  // namespace

std::span<const Flag> FlagTable() { return kFlags; }

KernelListing::KernelListing(const char* line) : known_(line != nullptr) {
  if (line == nullptr) return;
  for (const char* p = line; *p != '\0';) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (p != start) Mark(start, static_cast<std::size_t>(p - start));
  }
}

void KernelListing::Mark(const char* name, std::size_t length) {
  for (std::size_t s = SlotOf(name, length); kNameSlots[s] >= 0; s = (s + 1) & (kSlots - 1)) {
    const char* row = kFlags[kNameSlots[s]].name;
    if (std::strncmp(row, name, length) == 0 && row[length] == '\0') listed_[kNameSlots[s]] = true;
  }
  for (const Respelled& r : kRespelled) {
    if (std::strncmp(r.other, name, length) == 0 && r.other[length] == '\0') {
      const int row = FlagIndex(r.name);
      if (row >= 0) listed_[row] = true;
    }
  }
}

bool KernelMayWithhold(int row) { return row >= 0 && static_cast<std::size_t>(row) < kFlagCount && kMayWithhold[row]; }

int FlagIndex(const char* name) {
  for (std::size_t s = SlotOf(name); kNameSlots[s] >= 0; s = (s + 1) & (kSlots - 1)) {
    if (std::strcmp(kFlags[kNameSlots[s]].name, name) == 0) return kNameSlots[s];
  }
  return -1;
}

std::vector<std::string> SyntheticFlags(const Leaves& leaves) {
  Sources sources(leaves);
  std::vector<std::string> names;
  for (const Synthetic& f : kSynthetic) {
    for (const CpuidBit& b : f.anyOf) {
      if (sources.Bit(b, false)) {
        names.emplace_back(f.name);
        break;
      }
    }
  }
  return names;
}

int SyntheticIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kSynthetic); ++i) {
    if (std::strcmp(kSynthetic[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::uint32_t SyntheticMask(const Leaves& leaves) {
  static_assert(std::size(kSynthetic) <= 32);
  Sources sources(leaves);
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < std::size(kSynthetic); ++i) {
    for (const CpuidBit& b : kSynthetic[i].anyOf) {
      if (sources.Bit(b, false)) {
        mask |= 1u << i;
        break;
      }
    }
  }
  return mask;
}

FlagSupport JudgeFlags(const Leaves& leaves, std::optional<FlagGroup> group, bool askKernel) {
  FlagSupport support;
  Sources sources(leaves);
  Grant grant(leaves, sources);
  const KernelListing kernel(askKernel ? leaves.cpu.KernelFlags() : nullptr);
  // Each of Linux's CPUID words read once, as its rows come.
  std::uint32_t words[std::size(kWords)] = {};
  bool read[std::size(kWords)] = {};
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    const Flag& f = kFlags[i];
    if (group && *group != kGroups[i]) {
      support.of[i] = Support::Unjudged;
      continue;
    }
    bool present;
    if (f.scattered) {
      present = sources.Bit(f.from, true) || sources.Bit(f.alsoFrom, true);
    } else {
      if (!read[f.word]) {
        read[f.word] = true;
        words[f.word] = sources.Word(f.from);
      }
      present = (words[f.word] >> f.bit) & 1;
    }
    if (!present) continue;
    if (sources.Bit(f.clearedBy, false)) continue;
    // The kernel's word first: it clears what it will not support (noxsave
    // takes AVX's flags with it), and says so by leaving the name out.
    if (kernel.Withholds(i)) {
      support.of[i] = Support::Withheld;
      continue;
    }
    support.of[i] = grant.Allows(f.needs) ? Support::Usable : Support::NotEnabled;
  }
  return support;
}

}  // namespace vornix::decode

namespace vornix::decode {

namespace {

// glibc's levels for glibc-hwcaps (sysdeps/x86/get-isa-level.h); LZCNT is
// Linux's abm.
constexpr const char* kLevels[][9] = {
    {"cmov", "cx8", "fpu", "fxsr", "mmx", "sse", "sse2"},
    {"cx16", "lahf_lm", "popcnt", "pni", "ssse3", "sse4_1", "sse4_2"},
    {"avx", "avx2", "f16c", "fma", "abm", "movbe", "bmi1", "bmi2", "xsave"},  // xsave: OSXSAVE
    {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"},
};

}  // namespace

unsigned X86_64Level(bool (*has)(const char* name, const void* context), const void* context) {
  if (!has("lm", context)) return 0;
  unsigned level = 0;
  for (const auto& names : kLevels) {
    for (const char* name : names) {
      if (name != nullptr && !has(name, context)) return level;
    }
    ++level;
  }
  return level;
}

std::optional<unsigned> X86_64Level(const FlagSupport& support) {
  const unsigned level = X86_64Level(
      [](const char* name, const void* context) {
        const int i = FlagIndex(name);
        return i >= 0 && static_cast<const FlagSupport*>(context)->of[i] == Support::Usable;
      },
      &support);
  return level ? std::optional<unsigned>(level) : std::nullopt;
}

}  // namespace vornix::decode
