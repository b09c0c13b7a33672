// libvornix.so's decoded view of a processor, for C++ callers: the signature
// with its extended fields, caches and TLBs from the leaves that describe
// them, feature flags by name and the hypervisor, if any; and of the machine
// around it: its logical processors, their topology and their types of core.
// It stands beside the three C functions, whose answers it leaves as they
// are; VORNIX.dll does not carry it.
// C++17 or later.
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

enum class CacheType { Data, Instruction, Unified };

struct CacheInfo {
  unsigned level = 0;
  CacheType type = CacheType::Unified;
  std::optional<unsigned> sizeKb;
  std::optional<unsigned> ways;  // empty when fully associative, or not told
  bool fullyAssociative = false;
  std::optional<unsigned> lineBytes;
  // Logical processors sharing it: those read that do, counted from their
  // APIC IDs; where only one was read, the leaf's own figure (the most IDs
  // the cache could serve, which may exceed those present).
  std::optional<unsigned> sharedBy;
  unsigned instances = 1;  // how many of it the processors read have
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
  std::string brand;                          // leaves 0x80000002..4, blanks trimmed; empty when absent
  std::optional<DisplaySignature> signature;  // empty without leaf 1
  std::string microarchitecture;              // "Zen 3"; empty where no signature names one for sure
  // The machine: what the first logical processor read says above, all of
  // them below.
  unsigned logicalProcessors = 1;             // read
  unsigned skippedProcessors = 0;             // online, but not read: the process may not run on them, or no thread could
  Topology topology;
  std::optional<AddressSizes> addressSizes;   // empty without leaf 0x80000008
  std::vector<CacheInfo> caches;              // by level, data before instruction
  std::vector<TlbInfo> tlbs;
  std::vector<CoreType> coreTypes;            // performance, efficiency, low-power; or one, uniform
  std::vector<std::string> flags;             // in /proc/cpuinfo's order and spelling
  std::vector<std::string> disabledFlags;     // of those, what the system does not let this process use now
  std::vector<std::string> syntheticFlags;    // Linux's own that CPUID bits decide: constant_tsc, ibpb...
  std::optional<unsigned> x86_64Level;        // psABI level 1 to 4 usable here; empty without long mode
  bool hypervisor = false;                    // leaf 1 ECX bit 31
  std::string hypervisorVendor;               // leaf 0x40000000's twelve bytes, zeros dropped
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
