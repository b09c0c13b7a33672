// The decoded view, from any Processor: the real one, a recorded dump or a
// test's. The pieces are separate so tests can reach each table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/processor.h"
#include "cpu/recorded_processor.h"
#include "cpu/vendor.h"
#include "platform/online_processors.h"
#include "platform/system_info.h"
#include "vornix/decoded.hpp"

namespace vornix {

// One logical processor: the machine is that one alone.
DecodedProcessor Decode(Processor& cpu);
// A machine, from each logical processor's answers (the first one's fill
// the view of one processor); `skipped` counts those that were not read.
// Each group of processors with the same answers is decoded once; of the
// others only their place (and caches, where their sharing differs) is read.
DecodedProcessor Decode(const std::vector<CpuidRecord>& processors, unsigned skipped = 0);
// The same, each record read through the processor beside it in `cpus`, one
// that answers as the record does: the records tell the groups apart, the
// processors are what is decoded.
DecodedProcessor Decode(const std::vector<CpuidRecord>& processors, const std::vector<Processor*>& cpus,
                        unsigned skipped = 0);
// What the walk asks each processor: its own leaves where a processor of
// its kind was read in full (cpu/own_leaves.h), the record completed from
// that one's; or every leaf of every processor, as a dump records them.
enum class WalkReads { OwnLeaves, EveryLeaf };
// Every logical processor the process may run on, each read on a thread of
// the library's own pinned there, with what the system lets its programs
// use; `skipped` (if given) counts the others. `cpus` (if given) gets the
// system's number of each one recorded. DecodeWalk decodes them.
// `meanwhile` (if given) runs on the caller's thread while they are read;
// `aside` (if given) after the reading of the kernel's flags lines, on a
// thread of its own beside them (ForEachProcessor's `aside`).
// A walk cut short for want of resources (no thread to be had for some
// processors: a limit on threads or memory) is no reading of the machine:
// WalkCutShort is thrown, which says how many and why.
class WalkCutShort : public std::bad_alloc {
 public:
  WalkCutShort(unsigned processors, unsigned of, int error);
  const char* what() const noexcept override { return text_; }

 private:
  char text_[192];
};
std::vector<CpuidRecord> RecordEveryProcessor(unsigned* skipped, std::vector<unsigned>* cpus = nullptr,
                                              const std::function<void()>& meanwhile = {},
                                              WalkReads reads = WalkReads::OwnLeaves,
                                              const std::function<void()>& aside = {});
// ---- each logical processor's place, as lscpu -e lists them
// A cache one processor uses: which of the machine's instances of it.
struct CacheUse {
  unsigned level = 0;
  CacheType type = CacheType::Unified;
  unsigned index = 0;  // numbered in the order the processors first use them
};
struct ProcessorPlace {
  std::uint32_t apicId = 0;
  // Numbered from 0 in the order the processors come: packages, cores over
  // the whole machine, threads within their core.
  unsigned package = 0;
  unsigned core = 0;
  unsigned thread = 0;
  std::optional<unsigned> die;  // over the whole machine, where the leaves state dies
  CoreKind type = CoreKind::Uniform;
  std::vector<CacheUse> caches;  // by level, data before instruction
};
// One for each record, in their order; empty for none, or without CPUID.
std::vector<ProcessorPlace> PlaceEveryProcessor(const std::vector<CpuidRecord>& processors);

// Leaf 0x16's frequencies, in MHz; each empty where the leaf gives 0.
struct StatedFrequencies {
  std::optional<unsigned> baseMhz;
  std::optional<unsigned> maxMhz;
  std::optional<unsigned> busMhz;
};
// Empty without leaf 0x16, or where it states none of them.
std::optional<StatedFrequencies> StatedFrequenciesOf(Processor& cpu);

// A machine decoded once: the view Decode gives, and from the same
// readings each processor's place and the first one's stated frequencies.
struct DecodedMachine {
  DecodedProcessor view;
  std::vector<ProcessorPlace> places;  // as PlaceEveryProcessor has them
  std::optional<StatedFrequencies> stated;
  // Under a mask, the online processors not read, by the system's number,
  // placed as the system describes them (their APIC ID and type unknown).
  std::map<unsigned, ProcessorPlace> notRead;
};
// What the records are: a recording (a dump, answers given by a caller), which
// may hold fewer processors than the package its leaves state, and is then
// described as that package; or this machine's walk, every processor the
// process could read, which is the machine as it is.
enum class RecordsOf { Recording, ThisMachine };
DecodedMachine DecodeMachine(const std::vector<CpuidRecord>& processors, unsigned skipped = 0,
                             RecordsOf of = RecordsOf::Recording);
DecodedMachine DecodeMachine(const std::vector<CpuidRecord>& processors, const std::vector<Processor*>& cpus,
                             unsigned skipped = 0, RecordsOf of = RecordsOf::Recording);
// RecordEveryProcessor's records (`cpus`, the system's number of each),
// decoded as a dump of them is; where some were skipped, the topology and
// the caches' sharing are counted over every online processor the system
// describes (decode::CountEveryOnlineProcessor), and every processor is
// placed and numbered as the whole machine has it (decode::PlaceBySystem).
// `system` is the one reading of the system's description every count and
// row is taken from (read here where not given and some were skipped); it
// is made to agree with the walk (decode::AgreeWithTheWalk), and a warning
// says where its online list has changed since.
DecodedMachine DecodeWalk(const std::vector<CpuidRecord>& records, const std::vector<unsigned>& cpus,
                          unsigned skipped, SystemProcessors* system = nullptr);

namespace decode {

// What every decoder starts from: leaf 0 and 0x80000000 read once.
struct Leaves {
  Processor& cpu;
  std::string vendorId;
  Vendor vendor = Vendor::Unknown;
  std::uint32_t highest = 0;          // highest standard leaf
  std::uint32_t highestExtended = 0;  // 0 when 0x80000000 does not answer with one
  explicit Leaves(Processor& processor);
  bool Has(std::uint32_t leaf) const;
  CpuidRegs Get(std::uint32_t leaf, std::uint32_t subleaf = 0) const;
  const VendorTraits& Traits() const { return TraitsOf(vendor); }
};

DisplaySignature SignatureOf(std::uint32_t leaf1Eax);
// Whether leaf 1's ECX and 0x80000001's hold flags on this part: not on
// those whose makers defined neither register for them (a C3 Samuel, a
// Geode, a Cyrix), where the bits, the hypervisor's among them, are
// whatever the register held before.
bool EcxFlagsDefined(const Leaves& leaves);
// flags, disabledFlags, syntheticFlags and x86_64Level from the processor's
// answers and what its system enables.
void SetFlags(DecodedProcessor& d, const Leaves& leaves);
// Whose tables name a part: the vendor ID's maker's, but Zhaoxin's for its
// parts under "CentaurHauls", Centaur's under "VIA VIA VIA ", and nobody's
// for a processor an emulator or hypervisor made up (Unknown).
Vendor DesignerOf(Vendor vendor, const DisplaySignature& s, const std::string& brand);
// The maker's name for people ("Intel", "Zhaoxin", "DM&P"), from the vendor
// ID and, where makers share one, the signature and brand; "Unknown" for a
// vendor ID no table knows.
std::string MakerName(Vendor vendor, const DisplaySignature* s, const std::string& brand);
// Every pattern word matches some word of the brand: '#' a digit, '?' any
// character, '*' any run of them, letters in either case.
bool BrandMatches(std::string_view brand, std::string_view patterns);
// The name an Intel part without a brand string stands for by its brand
// index (leaf 1 EBX bits 0-7); empty for none, or another maker.
std::string BrandOfIndex(Vendor vendor, std::uint32_t leaf1Eax, std::uint32_t leaf1Ebx);
// The core design of a processor that states no type of core; empty where
// the maker's table has none for sure (no row, or two designs share it).
std::string Microarchitecture(Vendor vendor, const DisplaySignature& s, const std::string& brand = {});
// The product family ("Raptor Lake-S", "Milan-X"), from the signature, the
// brand's model number (or the brand index's name) and the caches' sizes;
// where they do not decide, empty, with the families it could be.
struct ProductFamily {
  std::string codename;
  std::vector<std::string> candidates;  // the codename alone where decided; none for an unknown signature
};
ProductFamily Codename(Vendor vendor, const DisplaySignature& s, const std::string& brand,
                       const std::vector<CacheInfo>& caches);
// Both at once: leaf 2's bytes describe caches and TLBs alike.
struct CachesAndTlbs {
  std::vector<CacheInfo> caches;
  std::vector<TlbInfo> tlbs;
};
CachesAndTlbs CacheHierarchy(const Leaves& leaves);
std::optional<AddressSizes> AddressSizesOf(const Leaves& leaves);

// Where a logical processor sits: its APIC ID, and how many of the ID's low
// bits tell the thread within its core and the core within its package.
struct Place {
  std::uint32_t apicId = 0;
  unsigned threadBits = 0;
  unsigned coreBits = 0;  // thread and core bits together: above them, the package
  // The bits below the die, where a level of the leaves states dies (Intel's
  // 0x1F type 5, AMD's 0x80000026 type 3, the CCD); empty elsewhere.
  std::optional<unsigned> dieBits;
  // The node over the whole machine, on AMD's packages of more than one node
  // before Zen, where the L3 is the node's; empty elsewhere.
  std::optional<std::uint32_t> node;
};
// From leaf 0x1F or 0xB (Intel and others), 0x80000026, 0xB or 0x8000001E
// with 0x80000008 (AMD), else leaf 1 with leaf 4 or 0x80000008.
Place PlaceOf(const Leaves& leaves);
// AMD's nodes in one package where the family puts the L3 on the node
// (family 0x10's two-die G34 parts, family 0x15): leaf 0x8000001E's count,
// else 2 for the G34 package (0x80000001 EBX's PkgType); 1 elsewhere.
unsigned AmdNodesPerPackage(const Leaves& leaves);

// The package as one logical processor's leaves state it: its logical
// processors, cores and threads in each core. Empty where they do not
// state it for sure (a list of levels cut short, a hybrid part's mix).
struct StatedPackage {
  unsigned logical = 1;
  unsigned cores = 1;
  unsigned threadsPerCore = 1;
  unsigned nodes = 1;  // AmdNodesPerPackage
};
std::optional<StatedPackage> StatedPackageOf(const Leaves& leaves);

// One logical processor read through once: the view Decode gives of it,
// and what a machine's decoding needs of it besides.
struct Reading {
  DecodedProcessor view;
  Vendor vendor = Vendor::Unknown;
  CoreKind kind = CoreKind::Uniform;  // as its own leaves state it
  std::optional<Place> place;         // where asked for
  std::optional<StatedFrequencies> stated;  // with the place
};
Reading ReadInFull(Processor& cpu, bool withPlace);
std::optional<StatedFrequencies> StatedFrequenciesOf(const Leaves& leaves);

// The answer with the fields that differ from one logical processor to the
// next set to zero: APIC IDs, the sharing counts read with them, the
// processor's row in Intel's hardware feedback table, serial numbers and
// Centaur's present temperature and voltage.
CpuidRecord WithoutPerProcessorFields(const CpuidRecord& record);
// Indexes of the processors whose answers agree but for those fields, in
// the order each group's first one comes.
std::vector<std::vector<std::size_t>> Groups(const std::vector<CpuidRecord>& processors);

// Topology, and the caches' sharing and instances, counted over every
// processor of `online` (the system's description), where some of them are
// not among those read (`read`, the system's numbers); names both.
void CountEveryOnlineProcessor(DecodedProcessor& d, const std::vector<unsigned>& read,
                               const std::vector<OnlineProcessor>& online);
// The places of the processors read (`places`, the system's numbers in
// `read`) numbered as the system numbers the whole machine, and those of
// the others of `online` beside them in `notRead`: packages, dies, cores
// and each level's cache instances from 0 in the system's order, threads
// within their core, as the walk of every processor numbers them. Caches
// the system does not describe keep the walk's numbers. False, and nothing
// changed, where a processor read is not among those described.
bool PlaceBySystem(std::vector<ProcessorPlace>& places, const std::vector<unsigned>& read,
                   const std::vector<OnlineProcessor>& online, std::map<unsigned, ProcessorPlace>& notRead);
// The system's reading made to agree with the walk, a sentence in
// `warnings` for each thing settled: a processor read is online whatever
// the list said; one listed online whose place the system no longer tells
// (where it tells others'), and that was not read, is coming or going, and
// counts as offline.
void AgreeWithTheWalk(SystemProcessors& s, const std::vector<unsigned>& read, std::vector<std::string>& warnings);

// A core type's own design ("Gracemont"), else the signature's; empty where
// neither is known.
std::string CoreMicroarchitecture(Vendor vendor, const DisplaySignature& s, CoreKind kind,
                                  const std::string& brand = {});
// The type a processor's own leaves give it: Intel's leaf 0x1A, AMD's
// 0x80000026; Uniform where they say nothing.
CoreKind StatedKind(const Leaves& leaves);

}  // namespace decode
}  // namespace vornix
