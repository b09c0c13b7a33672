// Feature flags by name, keyed as Linux keys them: the words it copies from
// CPUID, the bits of each word that /proc/cpuinfo prints, in its order and
// spelling, and the bits it gathers one by one from other leaves.
#include "decode/flags.h"

#include <cstring>
#include <iterator>

#include "cpu/leaf_catalogue.h"
#include "decode/decode.h"

namespace vornix::decode {
namespace {

// The shape of the table's rows (flag_table.inc).
struct Word {
  std::uint32_t leaf;  // 0: a word of Linux's own making, or gathered bit by bit
  std::uint32_t subleaf;
  Reg reg;
};

struct Row {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  Needs needs = Needs::Nothing;
};

struct Scattered {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  CpuidBit from;
};

struct Cleared {
  std::uint8_t word;
  std::uint8_t bit;
  CpuidBit by;
};

struct Synthetic {
  std::uint8_t word;
  std::uint8_t bit;
  const char* name;
  CpuidBit anyOf[3];
};

#include "decode/flag_table.inc"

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

// The makers whose parts before a signature define no ECX of leaf 1 and
// 0x80000001 (their data books give EDX alone, or call ECX reserved): some of
// them leave there what the program had (a C3 Samuel and a WinChip C6 are
// recorded with pointers in it), so those bits are no flags. Intel's and
// AMD's parts before SSE3 answer zero there, and other makers' are read.
// kNever: none of the maker's parts defines them.
constexpr unsigned kNever = ~0u;
struct EcxDefinedFrom {
  Vendor vendor;
  unsigned family, model;  // the first part that defines them
};
constexpr EcxDefinedFrom kEcxDefinedFrom[] = {
    {Vendor::Centaur, 6, 0xA},          // VIA's C7 (Esther) first: SSE3, EST, TM2; WinChips and C3s give EDX alone
    {Vendor::Cyrix, kNever, 0},         // 6x86, MII, MediaGX: EDX alone
    {Vendor::Nsc, kNever, 0},           // Geode GX1 and GX: EBX and ECX reserved
    {Vendor::Rise, kNever, 0},          // mP6: EDX alone
    {Vendor::Sis, kNever, 0},           // SiS 550, Rise's mP6 core
    {Vendor::Umc, kNever, 0},           // U5S: EDX alone
    {Vendor::NexGen, kNever, 0},        // Nx586: EDX alone
    {Vendor::AmdSample, kNever, 0},     // K5 samples
    {Vendor::Transmeta, 0xF, 0},        // Crusoe (family 5): EDX alone; Efficeon on
    {Vendor::TransmetaCpu, 0xF, 0},
};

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
  // The standard and extended ranges' highest leaves are the ones Leaves read.
  bool InRange(std::uint32_t leaf) {
    const std::uint32_t base = RangeBaseOf(leaf);
    const std::uint32_t highest = base == 0            ? leaves_.highest
                                  : base == 0x80000000 ? leaves_.highestExtended
                                                       : Answer(base, 0).eax;
    return LeafInRange(leaf, highest);
  }

  // Linux gathers its scattered bits wherever the leaf is in range; its
  // words only from the maker's own ranges, and a counted subleaf only
  // where subleaf 0 counts it.
  bool Readable(const CpuidBit& b, bool scattered) {
    if ((b.leaf == 1 || b.leaf == 0x80000001) && b.reg == Reg::Ecx && !EcxFlagsDefined(leaves_)) return false;
    if (scattered) return InRange(b.leaf);
    if (!LeafRangeIsFor(b.leaf, leaves_.vendor)) return false;
    // Centaur's word 5 from the C3 on (family 6): a WinChip answers with a
    // copy of 0x80000001 there, and Linux reads it for family 6 and up alone.
    if (b.leaf == 0xC0000001 && leaves_.vendor == Vendor::Centaur && ((leaves_.Get(1).eax >> 8) & 0xF) < 6) {
      return false;
    }
    if (b.subleaf != 0 && SubleavesCounted(b.leaf) && (!InRange(b.leaf) || Answer(b.leaf, 0).eax < b.subleaf)) {
      return false;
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
    if (needs == Needs::KeyLocker) return leaves_.Has(0x19) && (sources_.Answer(0x19, 0).ebx & 1);
    // XGETBV faults unless the system has set CR4.OSXSAVE, which leaf 1 mirrors.
    if (!leaves_.Has(1) || !EcxFlagsDefined(leaves_) || !OsxsaveOf(sources_.Answer(1, 0))) return false;
    if (needs == Needs::Osxsave) return true;
    if (!asked_) Ask();
    if (!known_) return true;  // a recording that does not tell
    std::uint64_t state = 0;
    switch (needs) {
      case Needs::AvxState: state = 0x6; break;
      case Needs::Avx512State: state = 0xE6; break;
      case Needs::AmxState: state = 0x60000; break;
      case Needs::MpxState: state = 0x18; break;
      case Needs::ApxState: state = 0x80000; break;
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

constexpr bool AllRows() {
  for (const Respelled& r : kRespelled) {
    bool found = false;
    for (const Flag& f : kFlags) found = found || SameName(f.name, r.name);
    if (!found) return false;
  }
  return true;
}
static_assert(AllRows(), "every name above is a row of the table");

// What this very process runs on, which no line can take from it: a 64-bit
// program's long mode and the x86-64 baseline its code is built for
// (glibc's level 1, below).
#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kRunsOn[] = {"lm", "cmov", "cx8", "fpu", "fxsr", "mmx", "sse", "sse2"};
#else
constexpr const char* kRunsOn[] = {nullptr};
#endif

constexpr std::array<bool, kFlagCount> RunsThisProcess() {
  std::array<bool, kFlagCount> out{};
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    for (const char* name : kRunsOn) out[i] = out[i] || (name != nullptr && SameName(kFlags[i].name, name));
  }
  return out;
}
constexpr std::array<bool, kFlagCount> kRunsThisProcess = RunsThisProcess();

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

bool EcxFlagsDefined(const Leaves& leaves) {
  for (const EcxDefinedFrom& row : kEcxDefinedFrom) {
    if (row.vendor != leaves.vendor) continue;
    if (row.family == kNever) return false;
    const DisplaySignature s = SignatureOf(leaves.Get(1).eax);
    return s.family > row.family || (s.family == row.family && s.model >= row.model);
  }
  return true;
}

KernelListing::KernelListing(const char* line) : known_(false) {
  if (line == nullptr) return;
  for (const char* p = line; *p != '\0';) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (p != start) Mark(start, static_cast<std::size_t>(p - start));
  }
  Told();
}

bool KernelListing::Withholds(std::size_t row) const {
  return known_ && !listed_[row] && !(row < kFlagCount && kRunsThisProcess[row]);
}

void KernelListing::Mark(const char* name, std::size_t length) {
  named_ = true;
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
  for (std::size_t i = 0; i < std::size(kKernelGrants); ++i) {
    if (std::strncmp(kKernelGrants[i], name, length) == 0 && kKernelGrants[i][length] == '\0') granted_[i] = true;
  }
}

int KernelGrantIndex(const char* name) {
  for (std::size_t i = 0; i < std::size(kKernelGrants); ++i) {
    if (std::strcmp(kKernelGrants[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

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

BitSupport JudgeBits(const Leaves& leaves, std::span<const BitFeature> features) {
  BitSupport support{};
  Sources sources(leaves);
  Grant grant(leaves, sources);
  for (std::size_t i = 0; i < features.size() && i < support.size(); ++i) {
    const BitFeature& f = features[i];
    if (!sources.Bit(f.from, false) || (f.alsoFrom.leaf != 0 && !sources.Bit(f.alsoFrom, false))) continue;
    support[i] = grant.Allows(f.needs) ? Support::Usable : Support::NotEnabled;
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
