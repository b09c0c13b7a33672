// libvornix.so's decoded view of a processor, for C++ callers: the signature
// with its extended fields, caches and TLBs from the leaves that describe
// them, feature flags by name and the hypervisor, if any; and of the machine
// around it: its logical processors, their topology and their types of core.
// It stands beside the three C functions, whose answers it leaves as they
// are; VORNIX.dll does not carry it.
// C++17 or later.
//
// What it ties a caller to: std::string, std::vector, std::optional and
// std::function cross the library's boundary, so a program must be built
// with the same C++ standard library, in the same ABI, as libvornix.so
// (Debian's libstdc++ with its C++11 string ABI), and every change of these
// structures is a change of the library's ABI. From C, from another C++
// runtime and from any other language take vornix_describe in
// vornix/vornix.h instead: the same view as one JSON document, behind a
// C ABI that does not change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#if defined(__ELF__)
#define VORNIX_DECODED_API __attribute__((visibility("default")))
#else
#define VORNIX_DECODED_API
#endif

namespace vornix {

// Family and model as the processor means them: the extended fields added in
// (family 25, model 1 for a Zen 3 EPYC, where the legacy record says 15 and 1).
struct DisplaySignature {
  unsigned family = 0;
  unsigned model = 0;
  unsigned stepping = 0;
};

// Trace: NetBurst's trace cache of decoded instructions, level 1, whose size
// is in thousands of µops (Intel's "12K-µop"), not in bytes.
enum class CacheType { Data, Instruction, Unified, Trace };

// One kind among a machine's caches of one level and type, where they are
// not all alike (a hybrid part's two L1s, a chiplet's stacked L3).
struct CacheVariant {
  std::optional<unsigned> sizeKb;  // as CacheInfo's
  std::optional<unsigned> ways;
  bool fullyAssociative = false;
  std::optional<unsigned> lineBytes;
  std::optional<unsigned> sharedBy;
  unsigned instances = 1;
  std::vector<unsigned> processors;  // those on one of them, by their place in the order read
};

struct CacheInfo {
  unsigned level = 0;
  CacheType type = CacheType::Unified;
  // KB; a trace cache's in thousands of µops, never bytes: no sum of bytes
  // counts it.
  std::optional<unsigned> sizeKb;
  std::optional<unsigned> ways;  // empty when fully associative, or not told
  bool fullyAssociative = false;
  std::optional<unsigned> lineBytes;
  // Logical processors sharing it: those read that do, counted from their
  // APIC IDs; where only one was read, the leaf's own figure (the most IDs
  // the cache could serve, which may exceed those present).
  std::optional<unsigned> sharedBy;
  unsigned instances = 1;  // how many of it the processors read have
  // Where the caches of this level and type differ: each kind, and above
  // only what they all share (the others empty); `instances` counts them all.
  std::vector<CacheVariant> variants;
};

// Load and Store: Intel's leaf 0x18 describes such one-way TLBs.
enum class TlbType { Data, Instruction, Unified, Load, Store };

struct TlbInfo {
  unsigned level = 0;
  TlbType type = TlbType::Data;
  std::vector<unsigned> pageSizesKb;  // 4, 2048, 4096, 1048576
  std::optional<unsigned> entries;
  std::optional<unsigned> ways;
  bool fullyAssociative = false;
  std::optional<unsigned> sharedBy;
};

// Totals for the processors read.
struct Topology {
  unsigned packages = 0;
  unsigned cores = 0;
  unsigned threads = 0;
};

// Leaf 0x80000008's widths of addresses, in bits.
struct AddressSizes {
  unsigned physicalBits = 0;
  unsigned virtualBits = 0;
};

// Uniform: a machine whose cores are all of one type.
enum class CoreKind { Performance, Efficiency, LowPowerEfficiency, Uniform };

// One type of core, as its first logical processor describes it.
struct CoreType {
  CoreKind type = CoreKind::Uniform;
  std::string microarchitecture;  // "Gracemont"; empty where none is known for sure
  unsigned cores = 0;
  unsigned threads = 0;
  std::vector<CacheInfo> caches;   // instances among this type's processors
  std::vector<TlbInfo> tlbs;
  std::vector<std::string> flags;  // those this type has and another type lacks
};

struct DecodedProcessor {
  std::string vendorId;                       // leaf 0, e.g. "AuthenticAMD"
  std::string maker;                          // "AMD", "Zhaoxin", "DM&P"; "Unknown" for a vendor ID no table knows
  std::string brand;                          // leaves 0x80000002..4, blanks trimmed; empty when absent
  std::optional<DisplaySignature> signature;  // empty without leaf 1
  std::string microarchitecture;              // the first processor's core design, "Zen 3"; empty where not known for sure
  std::string codename;                       // product family, "Milan-X"; empty where nothing decides it
  std::vector<std::string> codenameCandidates;  // the families it could be: the codename alone where decided
  // The machine: what the first logical processor read says above, all of
  // them below.
  unsigned logicalProcessors = 1;             // read; of a recording that holds fewer than its package, the package's
  // A recording of fewer logical processors than the package its leaves
  // state (`cpuid -1`, one block of a collection's file): how many it holds.
  // The machine above is then that package, as its leaves state it. Empty
  // where the records are the whole machine.
  std::optional<unsigned> recordedProcessors;
  unsigned skippedProcessors = 0;             // online, but not read: the process may not run on them, or no thread could
  Topology topology;
  std::optional<AddressSizes> addressSizes;   // empty without leaf 0x80000008
  std::vector<CacheInfo> caches;              // by level, data before instruction
  std::vector<TlbInfo> tlbs;
  std::vector<CoreType> coreTypes;            // performance, efficiency, low-power; or one, uniform
  std::vector<std::string> flags;             // in /proc/cpuinfo's order and spelling
  std::vector<std::string> disabledFlags;     // of those, what the system does not let this process use now
  std::vector<std::string> withheldFlags;     // of those, what the kernel does not list for the processor
  std::vector<std::string> syntheticFlags;    // Linux's own that CPUID bits decide: constant_tsc, ibpb...
  std::optional<unsigned> x86_64Level;        // psABI level 1 to 4 usable here; empty without long mode
  bool hypervisor = false;                    // leaf 1 ECX bit 31
  std::string hypervisorVendor;               // leaf 0x40000000's twelve bytes, zeros dropped
  // What the answers themselves put in doubt, one sentence each: processors
  // of a recording that repeat an APIC ID, and so are counted once; a
  // recording that holds fewer processors than its package.
  std::vector<std::string> warnings;
  // This machine under an affinity mask or a cpuset: the system's numbers of
  // the processors read, and of the online ones this process may not run on
  // (counted above from the system's own description). Empty where every
  // one was read, and for a recording.
  std::vector<unsigned> processorsRead;
  std::vector<unsigned> processorsNotUsable;
};

// One CPUID answer; the function below is asked for leaf and subleaf (ECX).
struct CpuidAnswer {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
using CpuidFunction = std::function<CpuidAnswer(std::uint32_t leaf, std::uint32_t subleaf)>;

// Each of these allocates the strings and vectors it returns, and throws
// std::bad_alloc where memory runs out (for this machine, also when it runs
// out on the library's thread: it is thrown again here).
//
// This machine: every logical processor the process may run on, each read on
// a thread of the library's own. Where no such thread can be made, or put on
// a processor, the caller's own processor is read and the others are counted
// in skippedProcessors.
VORNIX_DECODED_API DecodedProcessor DecodeProcessor();
// A processor known by its answers: a recorded dump, another machine's.
VORNIX_DECODED_API DecodedProcessor DecodeProcessor(const CpuidFunction& cpuid);
// A machine known by its answers, one function for each logical processor.
VORNIX_DECODED_API DecodedProcessor DecodeProcessor(const std::vector<CpuidFunction>& processors);

}  // namespace vornix
