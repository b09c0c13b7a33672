// Feature flags keyed as Linux keys them (arch/x86/include/asm/cpufeatures.h):
// a capability word is one CPUID register copied whole, a flag is a bit of a
// word, and the scattered flags are single bits Linux gathers from other
// leaves into words of its own. Only the bits /proc/cpuinfo prints have a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/processor.h"

namespace vornix::decode {

struct Leaves;

enum class Reg : std::uint8_t { Eax, Ebx, Ecx, Edx };

// What a program needs of the system besides the bit before it may use the
// feature, as glibc judges its usable features (and Linux, for AMX, also
// the process's permission).
enum class Needs : std::uint8_t {
  Nothing,
  Osxsave,      // leaf 1 ECX bit 27: the system has XSAVE on
  AvxState,     // XCR0: SSE and AVX state
  Avx512State,  // XCR0: SSE, AVX, opmask and both ZMM halves
  AmxState,     // XCR0: tile configuration and data, and the permission to use them
  MpxState,     // XCR0: bound registers and their configuration
  ApxState,     // XCR0: the extended general registers
  Ospke,        // leaf 7 ECX bit 4: the system has protection keys on
  KeyLocker,    // leaf 0x19 EBX bit 0 (AESKLE): the system has Key Locker on
};

// A flag the view reports: its place among Linux's words and the CPUID bit
// (or the two bits: Linux's mba) it comes from.
struct CpuidBit {
  std::uint32_t leaf = 0;
  std::uint32_t subleaf = 0;
  Reg reg = Reg::Eax;
  std::uint8_t bit = 0;
};
struct Flag {
  const char* name;
  std::uint8_t word;
  std::uint8_t bit;
  CpuidBit from;
  CpuidBit alsoFrom;   // leaf 0: none
  CpuidBit clearedBy;  // Linux drops the flag where this bit is set; leaf 0: never
  Needs needs;
  bool scattered;
};

// Every flag, in /proc/cpuinfo's order.
std::span<const Flag> FlagTable();
// The row of a flag by its name, or -1: a hash and a probe or two.
int FlagIndex(const char* name);

// NotEnabled: the system has not enabled the state it needs (XCR0, the
// process's grants); Withheld: the kernel does not list it for the processor.
enum class Support : std::uint8_t { Absent, Usable, NotEnabled, Withheld, Unjudged /* of the group not asked */ };
constexpr std::size_t kMaxFlags = 320;
struct FlagSupport {
  std::array<Support, kMaxFlags> of{};  // by row of FlagTable()
};

// The flags of leaves 1, 7.0 and 0x80000001, or all the others.
enum class FlagGroup : std::uint8_t { Common, Other };

// Which flags the processor reports, and which of them this process may
// use: XCR0 is read (through the processor) only where a flag present
// needs it and OSXSAVE is set; a flag present that the kernel's flags line
// for the processor leaves out (under the name it prints, or one it printed
// before) is withheld, where the processor tells that line. All flags, or
// those of one group.
// Without `askKernel` the kernel's line is not asked for (nor read).
FlagSupport JudgeFlags(const Leaves& leaves, std::optional<FlagGroup> group = std::nullopt, bool askKernel = true);

// Linux's own flags that say it lets processes use a feature whose CPUID
// flag it hides: user_shstk, a shadow stack (SHSTK) for user mode.
inline constexpr const char* kKernelGrants[] = {"user_shstk"};
// The index of a name among them, or -1.
int KernelGrantIndex(const char* name);

// The rows a kernel's flags line lists, by the names it prints or those
// older kernels printed, and the grants it lists; unknown names are passed
// over. A line of no names tells nothing: no kernel runs on a processor
// without listing some of it. And a 64-bit process runs on long mode and
// the x86-64 baseline whatever a line leaves out of them (clearcpuid=lm).
class KernelListing {
 public:
  // Null: the kernel's view is not told, and nothing is withheld.
  explicit KernelListing(const char* line);
  // Built name by name as the line is read, with no allocation: untold
  // until Told().
  constexpr KernelListing() : known_(false) {}
  void Told() { known_ = named_; }
  void Listed(const char* name, std::size_t length) { Mark(name, length); }
  bool Withholds(std::size_t row) const;
  // kKernelGrants[grant] left out of a line that is told.
  bool WithholdsGrant(std::size_t grant) const { return known_ && !granted_[grant]; }

 private:
  void Mark(const char* name, std::size_t length);
  bool known_;
  bool named_ = false;  // some name read, known or not
  std::array<bool, kMaxFlags> listed_{};
  std::array<bool, std::size(kKernelGrants)> granted_{};
};

// Linux's own flags that CPUID bits alone decide (constant_tsc, ibpb, ...),
// in /proc/cpuinfo's order.
std::vector<std::string> SyntheticFlags(const Leaves& leaves);

// The highest x86-64 psABI level (1 to 4) whose every feature is usable;
// empty on a part without long mode.
std::optional<unsigned> X86_64Level(const FlagSupport& support);
// The same by any judge: the highest level whose every flag `has` says yes
// to (Linux's names), 0 where it says no to lm.
unsigned X86_64Level(bool (*has)(const char* name, const void* context), const void* context);

// The synthetic flags one by one: the row of a name, or -1; and which rows
// the processor's bits decide set, as a mask by row.
int SyntheticIndex(const char* name);
std::uint32_t SyntheticMask(const Leaves& leaves);

// A feature no row stands for, judged by its own CPUID bit as a flag is:
// present where `from` is set (and `alsoFrom` too, where it names a leaf),
// usable where the system grants what it needs besides.
struct BitFeature {
  const char* name;
  CpuidBit from;
  CpuidBit alsoFrom;  // leaf 0: none
  Needs needs = Needs::Nothing;
  const char* kernelGrant = nullptr;  // one of kKernelGrants, which Linux's line must list; null: none
};
constexpr std::size_t kMaxBitFeatures = 32;
using BitSupport = std::array<Support, kMaxBitFeatures>;  // by index of the features judged
// Absent, Usable or NotEnabled, by CPUID and XCR0 alone: a grant of the
// kernel's is the caller's to ask.
BitSupport JudgeBits(const Leaves& leaves, std::span<const BitFeature> features);

// GCC's names for __builtin_cpu_supports where they differ from Linux's
// ("sse4.2", "pclmul", "avx512vnni"): Linux's name, or null. The levels
// ("x86-64", "x86-64-v2" to "-v4") are not flags: X86_64LevelName gives
// their number, or 0 for any other name.
const char* LinuxFlagName(const char* gccName);
unsigned X86_64LevelName(const char* name);
// GCC's names for bits that Linux prints no flag for ("osxsave", "shstk",
// "avx10.1-512"), with their bits; GccBitIndex gives a name's index among
// them, or -1.
std::span<const BitFeature> GccBits();
int GccBitIndex(const char* name);

}  // namespace vornix::decode
