// The machine from every logical processor's answers: where each one sits
// (package, core, thread), which caches they share, and the types of core.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "cpu/leaf_catalogue.h"
#include "decode/decode.h"

namespace vornix {
namespace decode {
namespace {

unsigned BitsFor(std::uint64_t count) {
  unsigned bits = 0;
  while (bits < 32 && (std::uint64_t{1} << bits) < count) ++bits;
  return bits;
}

// Leaves 0x1F, 0xB and 0x80000026 list levels up to the first of type 0;
// type 1 is the level whose shift takes the thread bits off (SMT on Intel's,
// "core" on AMD's), and the last level's shift takes off everything below
// the package.
// A list that ends after its first level was cut short (a dump that kept
// subleaf 0 alone): every part that has the leaf states a level above the
// threads, so the next source decides.
bool ExtendedTopology(const Leaves& leaves, std::uint32_t leaf, Place& place) {
  if (!leaves.Has(leaf)) return false;
  const CpuidRegs first = leaves.Get(leaf, 0);
  if (((first.ecx >> 8) & 0xFF) == 0 || (first.ebx & 0xFFFF) == 0) return false;
  Place found;
  found.apicId = first.edx;
  unsigned levels = 0;
  // The level type that is a die: Intel's 5, AMD's 3 (the CCD); leaf 0xB has none.
  const unsigned dieType = leaf == 0x1F ? 5 : leaf == 0x80000026 ? 3 : 0;
  unsigned below = 0;  // the shift of the level under this one
  for (std::uint32_t sub = 0; sub < 16; ++sub) {
    const CpuidRegs r = leaves.Get(leaf, sub);
    const unsigned type = (r.ecx >> 8) & 0xFF;
    if (type == 0) break;
    ++levels;
    const unsigned shift = r.eax & 0x1F;
    if (type == 1) found.threadBits = shift;
    // Intel's shift is the next level's: a die's ID lies above the shift of
    // the level under it. AMD's is the level's own (its "core" level's
    // shift takes the threads off): a CCD's ID lies above the CCD's shift,
    // so two complexes on one CCD (Bergamo's, Strix Point's) are one die.
    if (dieType != 0 && type == dieType) found.dieBits = leaf == 0x80000026 ? shift : below;
    found.coreBits = std::max(found.coreBits, shift);
    below = shift;
  }
  if (levels < 2) return false;
  place = found;
  return true;
}

// 0x80000008 ECX: the APIC ID bits of the cores in a package, or failing
// that the count of threads there.
unsigned AmdPackageBits(const Leaves& leaves, unsigned fallback) {
  if (!leaves.Has(0x80000008)) return fallback;
  const CpuidRegs r = leaves.Get(0x80000008);
  if (const unsigned bits = (r.ecx >> 12) & 0xF; bits != 0) return bits;
  return std::max(fallback, BitsFor((r.ecx & 0xFF) + 1));
}

// Where the L3 is the node's: the node over the whole machine. Leaf
// 0x8000001E's node ID is the system's; without it (family 0x10) the node
// is the half of the package the core's ID falls in, each node holding as
// many cores as the other (Linux's rule for these parts, which reads the
// node from an MSR a recording does not have).
std::optional<std::uint32_t> AmdNodeOf(const Leaves& leaves, const Place& place) {
  const unsigned nodes = AmdNodesPerPackage(leaves);
  if (nodes <= 1) return std::nullopt;
  if (((leaves.Get(0x80000001).ecx >> 22) & 1) && leaves.Has(0x8000001E)) return leaves.Get(0x8000001E).ecx & 0xFF;
  const unsigned cores = leaves.Has(0x80000008) ? (leaves.Get(0x80000008).ecx & 0xFF) + 1 : nodes;
  const unsigned perNode = std::max(1u, cores / nodes);
  const std::uint32_t package = place.coreBits >= 32 ? 0 : place.apicId >> place.coreBits;
  const std::uint32_t core = place.coreBits >= 32 ? place.apicId : place.apicId & ((1u << place.coreBits) - 1);
  return package * nodes + std::min<std::uint32_t>(core / perNode, nodes - 1);
}

}  // namespace

unsigned AmdNodesPerPackage(const Leaves& leaves) {
  if (leaves.vendor != Vendor::Amd || !leaves.Has(1)) return 1;
  const unsigned family = SignatureOf(leaves.Get(1).eax).family;
  if (family != 0x10 && family != 0x15) return 1;
  const CpuidRegs ext = leaves.Get(0x80000001);
  if (((ext.ecx >> 22) & 1) && leaves.Has(0x8000001E)) return ((leaves.Get(0x8000001E).ecx >> 8) & 7) + 1;
  // PkgType 0011b, the G34 package, carries two dies (AMD's BKDGs for
  // families 10h and 15h: Magny-Cours, and Interlagos without topology
  // extensions).
  return (ext.ebx >> 28) == 3 ? 2 : 1;
}

Place PlaceOf(const Leaves& leaves) {
  Place place;
  if (leaves.Traits().amdTopology) {
    if (ExtendedTopology(leaves, 0x80000026, place) || ExtendedTopology(leaves, 0xB, place)) return place;
  } else if (ExtendedTopology(leaves, 0x1F, place) || ExtendedTopology(leaves, 0xB, place)) {
    return place;
  }
  const CpuidRegs leaf1 = leaves.Get(1);
  place.apicId = leaf1.ebx >> 24;
  // Leaf 1's count of IDs in the package means something only with HTT.
  const unsigned logical = (leaf1.edx >> 28) & 1 ? std::max(1u, (leaf1.ebx >> 16) & 0xFF) : 1;
  if (leaves.Traits().amdTopology) {
    place.coreBits = AmdPackageBits(leaves, BitsFor(logical));
    // Threads of a core only from Zen on; family 0x15's compute units are
    // cores of their own, as Linux counts them.
    const bool topologyExtensions = (leaves.Get(0x80000001).ecx >> 22) & 1;
    if (topologyExtensions && leaves.Has(0x8000001E) && SignatureOf(leaf1.eax).family >= 0x17) {
      const CpuidRegs r = leaves.Get(0x8000001E);
      place.apicId = r.eax;
      place.threadBits = BitsFor(((r.ebx >> 8) & 0xFF) + 1);
    }
    place.node = AmdNodeOf(leaves, place);
    return place;
  }
  const CpuidRegs leaf4 = leaves.Get(4);
  const unsigned cores = (leaf4.eax & 0x1F) != 0 ? (leaf4.eax >> 26) + 1 : 1;
  place.coreBits = BitsFor(std::max(logical, cores));
  place.threadBits = BitsFor(std::max(1u, logical / cores));
  return place;
}

namespace {

// A list of levels of leaf 0x1F, 0xB or 0x80000026 read whole: the threads
// of a core and the logical processors of the package, each level's own
// count. Empty where the list is absent or cut short.
std::optional<std::pair<unsigned, unsigned>> LevelCounts(const Leaves& leaves, std::uint32_t leaf) {
  if (!leaves.Has(leaf)) return std::nullopt;
  unsigned threads = 0, logical = 0, levels = 0;
  for (std::uint32_t sub = 0; sub < 16; ++sub) {
    const CpuidRegs r = leaves.Get(leaf, sub);
    const unsigned type = (r.ecx >> 8) & 0xFF;
    if (type == 0) break;
    ++levels;
    if (type == 1) threads = r.ebx & 0xFFFF;
    logical = r.ebx & 0xFFFF;
  }
  if (levels < 2 || threads == 0 || logical < threads) return std::nullopt;
  return std::pair{threads, logical};
}

// Whether the part lists leaf 0xB with nothing in it: parts that have a
// leaf past 0xB without that one answer zeros there.
bool LevelsAbsent(const Leaves& leaves, std::uint32_t leaf) {
  return !leaves.Has(leaf) || ((leaves.Get(leaf, 0).ecx >> 8) & 0xFF) == 0;
}

}  // namespace

// As Linux's topology parsers take them. The levels' own counts first; on
// AMD's parts 0x80000008's count (cores, or from Zen on threads, whose
// number in each core 0x8000001E gives); on the others, without leaf 0xB,
// leaf 1's count of IDs and leaf 4's of cores, which are the package's
// there. Where a part has leaf 0xB but the recording cut it short, leaves 1
// and 4 give the widths of the IDs, not counts: nothing is stated.
std::optional<StatedPackage> StatedPackageOf(const Leaves& leaves) {
  StatedPackage p;
  p.nodes = AmdNodesPerPackage(leaves);
  if (!leaves.Has(1)) return p;
  const bool amd = leaves.Traits().amdTopology;
  // One core's leaves do not tell how many of each type the package has.
  if (!amd && leaves.Has(7) && ((leaves.Get(7).edx >> 15) & 1)) return std::nullopt;
  const std::uint32_t levelLeaves[] = {amd ? 0x80000026u : 0x1Fu, 0xBu};
  for (const std::uint32_t leaf : levelLeaves) {
    if (const auto counts = LevelCounts(leaves, leaf)) {
      p.threadsPerCore = counts->first;
      p.logical = counts->second;
      p.cores = std::max(1u, p.logical / p.threadsPerCore);
      return p;
    }
  }
  const CpuidRegs leaf1 = leaves.Get(1);
  const unsigned ids = (leaf1.edx >> 28) & 1 ? std::max(1u, (leaf1.ebx >> 16) & 0xFF) : 1;
  if (amd) {
    if (!leaves.Has(0x80000008)) {
      p.logical = p.cores = ids;  // K8's first dual cores: one thread each
      return p;
    }
    p.logical = (leaves.Get(0x80000008).ecx & 0xFF) + 1;
    const bool topologyExtensions = (leaves.Get(0x80000001).ecx >> 22) & 1;
    if (topologyExtensions && leaves.Has(0x8000001E) && SignatureOf(leaf1.eax).family >= 0x17) {
      p.threadsPerCore = std::max(1u, ((leaves.Get(0x8000001E).ebx >> 8) & 0xFF) + 1);
    }
    p.cores = std::max(1u, p.logical / p.threadsPerCore);
    return p;
  }
  if (!LevelsAbsent(leaves, 0xB)) return std::nullopt;
  const CpuidRegs leaf4 = leaves.Get(4);
  p.logical = ids;
  p.cores = std::min(ids, (leaf4.eax & 0x1F) != 0 ? (leaf4.eax >> 26) + 1 : 1);
  p.threadsPerCore = std::max(1u, p.logical / p.cores);
  return p;
}

std::optional<AddressSizes> AddressSizesOf(const Leaves& leaves) {
  if (!leaves.Has(0x80000008)) return std::nullopt;
  const CpuidRegs r = leaves.Get(0x80000008);
  return AddressSizes{r.eax & 0xFF, (r.eax >> 8) & 0xFF};
}

CpuidRecord WithoutPerProcessorFields(const CpuidRecord& record) {
  CpuidRecord r = record;
  auto keep = [](CpuidRegs& x, const LeafRow& row) {
    x.eax &= row.same[0];
    x.ebx &= row.same[1];
    x.ecx &= row.same[2];
    x.edx &= row.same[3];
  };
  for (const LeafRow& row : kLeafCatalogue) {
    if (auto it = r.leaves.find(row.leaf); it != r.leaves.end()) keep(it->second, row);
    for (auto it = r.subleaves.lower_bound({row.leaf, 1}); it != r.subleaves.end() && it->first.first == row.leaf;
         ++it) {
      keep(it->second, row);
    }
  }
  return r;
}

std::vector<std::vector<std::size_t>> Groups(const std::vector<CpuidRecord>& processors) {
  std::vector<CpuidRecord> keys;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < processors.size(); ++i) {
    CpuidRecord key = WithoutPerProcessorFields(processors[i]);
    std::size_t g = 0;
    while (g < keys.size() && !(keys[g].leaves == key.leaves && keys[g].subleaves == key.subleaves)) ++g;
    if (g == keys.size()) {
      keys.push_back(std::move(key));
      groups.emplace_back();
    }
    groups[g].push_back(i);
  }
  return groups;
}

namespace {

// A core as the system tells it: its package, die and core_id, else the
// processors on it (Linux before 5.x names no core_id on some machines).
std::string CoreKeyOf(const OnlineProcessor& p) {
  if (p.coreId >= 0) return std::to_string(p.package) + "/" + std::to_string(p.die) + "/" + std::to_string(p.coreId);
  return std::to_string(p.package) + ":" + (p.core.empty() ? "cpu" + std::to_string(p.cpu) : p.core);
}

// One cache among those of its level and type: the system's number for it,
// else the processors on it. The number holds while processors come and go.
std::string CacheKeyOf(const OnlineProcessor::Cache& c) {
  return c.id >= 0 ? "#" + std::to_string(c.id) : c.sharedWith;
}

CacheType CacheTypeOf(char type) {
  return type == 'D' ? CacheType::Data : type == 'I' ? CacheType::Instruction : CacheType::Unified;
}

// Each processor once, in the system's order, however often it is listed.
std::vector<const OnlineProcessor*> EachOnce(const std::vector<OnlineProcessor>& online) {
  std::map<unsigned, const OnlineProcessor*> byCpu;
  for (const OnlineProcessor& p : online) byCpu.emplace(p.cpu, &p);
  std::vector<const OnlineProcessor*> every;
  for (const auto& [cpu, p] : byCpu) every.push_back(p);
  return every;
}

}  // namespace

void CountEveryOnlineProcessor(DecodedProcessor& d, const std::vector<unsigned>& read,
                               const std::vector<OnlineProcessor>& online) {
  d.processorsRead = read;
  d.processorsNotUsable.clear();
  const std::set<unsigned> wasRead(read.begin(), read.end());
  const std::vector<const OnlineProcessor*> every = EachOnce(online);
  for (const OnlineProcessor* p : every) {
    if (wasRead.count(p->cpu) == 0) d.processorsNotUsable.push_back(p->cpu);
  }
  if (d.processorsNotUsable.empty()) return;  // the walk saw every one
  std::set<int> packages;
  std::set<std::string> cores;
  for (const OnlineProcessor* p : every) {
    packages.insert(p->package);
    cores.insert(CoreKeyOf(*p));
  }
  d.topology = {static_cast<unsigned>(packages.size()), static_cast<unsigned>(cores.size()),
                static_cast<unsigned>(every.size())};
  // The system's caches of a level and type: one per instance it tells.
  for (CacheInfo& c : d.caches) {
    // A trace cache is none of the system's: it keeps the count read.
    const char type = c.type == CacheType::Data ? 'D' : c.type == CacheType::Instruction ? 'I'
                      : c.type == CacheType::Trace                                        ? 'T'
                                                                                          : 'U';
    std::set<std::string> instances;
    std::optional<unsigned> sharers;
    for (const OnlineProcessor* p : every) {
      for (const OnlineProcessor::Cache& sc : p->caches) {
        if (sc.level != c.level || sc.type != type) continue;
        instances.insert(CacheKeyOf(sc));
        if (!read.empty() && p->cpu == read.front() && !sharers) sharers = sc.sharers;
      }
    }
    if (instances.empty()) continue;
    c.instances = static_cast<unsigned>(instances.size());
    // A kind of its own keeps the sharing read; the system does not say which kind is whose.
    if (c.variants.empty() && sharers) c.sharedBy = *sharers;
  }
  if (d.coreTypes.size() == 1) {
    d.coreTypes.front().cores = d.topology.cores;
    d.coreTypes.front().threads = d.topology.threads;
    d.coreTypes.front().caches = d.caches;
  }
}

bool PlaceBySystem(std::vector<ProcessorPlace>& places, const std::vector<unsigned>& read,
                   const std::vector<OnlineProcessor>& online, std::map<unsigned, ProcessorPlace>& notRead) {
  if (places.size() != read.size()) return false;
  const std::vector<const OnlineProcessor*> every = EachOnce(online);
  std::map<unsigned, std::size_t> readAt;
  for (std::size_t i = 0; i < read.size(); ++i) readAt.emplace(read[i], i);
  std::size_t found = 0;
  bool allDies = true;
  for (const OnlineProcessor* p : every) {
    found += readAt.count(p->cpu);
    allDies = allDies && p->die >= 0;
  }
  if (found != readAt.size()) return false;
  // Dies where the leaves state them, and the system tells every one's.
  const bool dies = allDies && std::any_of(places.begin(), places.end(), [](const ProcessorPlace& p) {
    return p.die.has_value();
  });
  std::map<int, unsigned> packages;
  std::map<std::pair<int, int>, unsigned> dieNumbers;
  std::map<std::string, unsigned> cores, threads;
  std::map<std::tuple<unsigned, CacheType, std::string>, unsigned> instances;
  std::map<std::pair<unsigned, CacheType>, unsigned> perKind;
  std::vector<ProcessorPlace> placed = places;
  notRead.clear();
  for (const OnlineProcessor* p : every) {
    const auto at = readAt.find(p->cpu);
    ProcessorPlace place = at != readAt.end() ? places[at->second] : ProcessorPlace{};
    place.package = packages.emplace(p->package, static_cast<unsigned>(packages.size())).first->second;
    if (dies) {
      place.die = dieNumbers.emplace(std::pair{p->package, p->die}, static_cast<unsigned>(dieNumbers.size())).first->second;
    } else if (at == readAt.end()) {
      place.die.reset();
    }
    const std::string core = CoreKeyOf(*p);
    place.core = cores.emplace(core, static_cast<unsigned>(cores.size())).first->second;
    place.thread = threads[core]++;
    std::vector<CacheUse> caches;
    for (const OnlineProcessor::Cache& c : p->caches) {
      const CacheType type = CacheTypeOf(c.type);
      auto it = instances.find({c.level, type, CacheKeyOf(c)});
      if (it == instances.end()) it = instances.emplace(std::tuple{c.level, type, CacheKeyOf(c)}, perKind[{c.level, type}]++).first;
      caches.push_back({c.level, type, it->second});
    }
    for (const CacheUse& u : place.caches) {
      const bool told = std::any_of(caches.begin(), caches.end(), [&u](const CacheUse& c) {
        return c.level == u.level && c.type == u.type;
      });
      if (!told) caches.push_back(u);
    }
    std::stable_sort(caches.begin(), caches.end(), [](const CacheUse& a, const CacheUse& b) {
      return a.level != b.level ? a.level < b.level : static_cast<int>(a.type) < static_cast<int>(b.type);
    });
    place.caches = std::move(caches);
    if (at != readAt.end()) {
      placed[at->second] = std::move(place);
    } else {
      notRead.emplace(p->cpu, std::move(place));
    }
  }
  places = std::move(placed);
  return true;
}

void AgreeWithTheWalk(SystemProcessors& s, const std::vector<unsigned>& read, std::vector<std::string>& warnings) {
  if (s.online.empty()) return;  // the system lists none: nothing to agree with
  std::vector<unsigned> sorted(read);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<unsigned> unlisted;
  std::set_difference(sorted.begin(), sorted.end(), s.online.begin(), s.online.end(), std::back_inserter(unlisted));
  auto add = [](std::vector<unsigned>& list, unsigned cpu) {
    list.insert(std::lower_bound(list.begin(), list.end(), cpu), cpu);
  };
  if (!unlisted.empty()) {
    warnings.push_back("processors " + CpuRanges(unlisted) + " were read, but the system's list of online processors (" +
                       CpuRanges(s.online) + ") leaves them out; they are counted online");
    for (const unsigned cpu : unlisted) {
      add(s.online, cpu);
      if (!std::binary_search(s.present.begin(), s.present.end(), cpu)) add(s.present, cpu);
    }
  }
  if (s.described.empty()) return;  // the system places none: it is not in the middle of changing
  std::set<unsigned> placed;
  for (const OnlineProcessor& p : s.described) placed.insert(p.cpu);
  std::vector<unsigned> going;
  for (const unsigned cpu : s.online) {
    if (placed.count(cpu) == 0 && !std::binary_search(sorted.begin(), sorted.end(), cpu)) going.push_back(cpu);
  }
  if (going.empty()) return;
  warnings.push_back("processors " + CpuRanges(going) +
                     " were listed online without their place, as while going offline or coming online; they are "
                     "counted offline");
  for (const unsigned cpu : going) {
    s.online.erase(std::find(s.online.begin(), s.online.end(), cpu));
    if (!std::binary_search(s.present.begin(), s.present.end(), cpu)) add(s.present, cpu);
  }
}

}  // namespace decode

namespace {

using decode::Place;

// One cache as one logical processor sees it, and which one it is: the
// processor's APIC ID with the bits of those sharing it taken off.
struct CacheInstance {
  unsigned level;
  CacheType type;
  unsigned bits;
  std::uint32_t id;
  friend bool operator<(const CacheInstance& a, const CacheInstance& b) {
    return std::tie(a.level, a.type, a.bits, a.id) < std::tie(b.level, b.type, b.bits, b.id);
  }
};

// Bits no APIC ID has: an instance known by its node.
constexpr unsigned kNodeBits = 64;

CacheInstance InstanceOf(const CacheInfo& c, const Place& place) {
  if (c.level == 3 && place.node) return {c.level, c.type, kNodeBits, *place.node};
  // Without the leaf's count, L1 and L2 serve a core and L3 the package.
  const unsigned bits = c.sharedBy ? decode::BitsFor(*c.sharedBy) : c.level <= 2 ? place.threadBits : place.coreBits;
  return {c.level, c.type, bits, bits >= 32 ? 0 : place.apicId >> bits};
}

bool SameCache(const CacheInfo& a, const CacheInfo& b) {
  return a.level == b.level && a.type == b.type && a.sizeKb == b.sizeKb && a.ways == b.ways &&
         a.fullyAssociative == b.fullyAssociative && a.lineBytes == b.lineBytes;
}

// What the machine decoding needs of each logical processor.
struct Seen {
  Place place;
  std::vector<CacheInfo> caches;  // with the leaf's sharing counts
};

struct Machine {
  std::vector<Seen> processors;
  std::map<CacheInstance, unsigned> sharers;  // processors on each cache

  std::uint32_t CoreOf(std::size_t i) const {
    const Place& p = processors[i].place;
    return p.threadBits >= 32 ? 0 : p.apicId >> p.threadBits;
  }
  std::optional<std::uint32_t> DieOf(std::size_t i) const {
    const Place& p = processors[i].place;
    if (!p.dieBits) return std::nullopt;
    return *p.dieBits >= 32 ? 0 : p.apicId >> *p.dieBits;
  }
  std::uint32_t PackageOf(std::size_t i) const {
    const Place& p = processors[i].place;
    return p.coreBits >= 32 ? 0 : p.apicId >> p.coreBits;
  }

  // The caches of `members`, a line for each level and type in the order
  // processor `first` lists them (then those it lacks), each counted among
  // the members and shared as the whole machine shares it; where they differ
  // in make or sharing, each kind as a variant.
  std::vector<CacheInfo> Caches(std::size_t first, const std::vector<std::size_t>& members) const {
    struct Kind {
      CacheInfo cache;  // with the machine's sharing
      std::set<CacheInstance> instances;
      std::vector<unsigned> processors;
    };
    std::vector<std::pair<CacheInfo, std::vector<Kind>>> levels;  // level and type, then their kinds
    auto levelOf = [&levels](const CacheInfo& c) -> std::vector<Kind>& {
      for (auto& [key, kinds] : levels) {
        if (key.level == c.level && key.type == c.type) return kinds;
      }
      levels.emplace_back(c, std::vector<Kind>{});
      return levels.back().second;
    };
    std::vector<std::size_t> order = {first};
    for (const std::size_t m : members) {
      if (m != first) order.push_back(m);
    }
    for (const std::size_t m : order) {
      for (CacheInfo c : processors[m].caches) {
        const CacheInstance instance = InstanceOf(c, processors[m].place);
        c.sharedBy = sharers.at(instance);
        std::vector<Kind>& kinds = levelOf(c);
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&c](const Kind& k) {
          return SameCache(k.cache, c) && k.cache.sharedBy == c.sharedBy;
        });
        if (kind == kinds.end()) kind = kinds.insert(kinds.end(), Kind{c, {}, {}});
        kind->instances.insert(instance);
        kind->processors.push_back(static_cast<unsigned>(m));
      }
    }
    std::vector<CacheInfo> caches;
    for (auto& [key, kinds] : levels) {
      CacheInfo c = kinds.front().cache;
      c.instances = 0;
      for (Kind& k : kinds) {
        c.instances += static_cast<unsigned>(k.instances.size());
        std::sort(k.processors.begin(), k.processors.end());
      }
      if (kinds.size() > 1) {
        for (const Kind& k : kinds) {
          const CacheInfo& v = k.cache;
          c.variants.push_back({v.sizeKb, v.ways, v.fullyAssociative, v.lineBytes, v.sharedBy,
                                static_cast<unsigned>(k.instances.size()), k.processors});
          // Above, only what every kind has.
          if (v.sizeKb != c.sizeKb) c.sizeKb.reset();
          if (v.ways != c.ways) c.ways.reset();
          if (v.lineBytes != c.lineBytes) c.lineBytes.reset();
          if (v.sharedBy != c.sharedBy) c.sharedBy.reset();
          c.fullyAssociative = c.fullyAssociative && v.fullyAssociative;
        }
      }
      caches.push_back(std::move(c));
    }
    std::stable_sort(caches.begin(), caches.end(), [](const CacheInfo& a, const CacheInfo& b) {
      return a.level != b.level ? a.level < b.level : static_cast<int>(a.type) < static_cast<int>(b.type);
    });
    return caches;
  }
};

bool HasL3(const std::vector<CacheInfo>& caches) {
  return std::any_of(caches.begin(), caches.end(), [](const CacheInfo& c) { return c.level == 3; });
}

}  // namespace

namespace decode {

CoreKind StatedKind(const decode::Leaves& leaves) {
  if (leaves.Traits().amdTopology) {
    if (!leaves.Has(0x80000026)) return CoreKind::Uniform;
    const CpuidRegs r = leaves.Get(0x80000026, 0);
    if (((r.ecx >> 8) & 0xFF) == 0) return CoreKind::Uniform;
    return (r.ebx >> 28) == 1 ? CoreKind::Efficiency : CoreKind::Performance;
  }
  if (!leaves.Has(0x1A)) return CoreKind::Uniform;
  switch (leaves.Get(0x1A).eax >> 24) {
    case 0x20: return CoreKind::Efficiency;  // Atom
    case 0x40: return CoreKind::Performance;  // Core
    default: return CoreKind::Uniform;
  }
}

}  // namespace decode

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// "2 of the 5 processors recorded repeat APIC ID 0x6 of an earlier one; ..."
std::string RepeatedIdWarning(std::size_t recorded, std::size_t repeats, const std::set<std::uint32_t>& ids) {
  std::string text = std::to_string(repeats) + " of the " + std::to_string(recorded) + " processors recorded ";
  if (ids.size() == 1) {
    text += (repeats == 1 ? "repeats" : "repeat") + std::string(" APIC ID ") + Hex(*ids.begin()) + " of an earlier one";
  } else {
    text += "repeat the APIC IDs of earlier ones (" + std::to_string(ids.size()) + " different IDs)";
  }
  return text + "; the machine is counted from the " + std::to_string(recorded - repeats) + " distinct IDs";
}

// The machine as its processors' answers place it, the type of core each
// one is, and the APIC IDs as they came.
struct BuiltMachine {
  Machine machine;
  std::vector<CoreKind> kinds;
  std::vector<std::uint32_t> apicIds;
};

BuiltMachine BuildMachine(std::vector<Seen> seen, std::vector<CoreKind> kinds) {
  Machine machine;
  machine.processors = std::move(seen);
  std::vector<std::uint32_t> apicIds;
  for (const Seen& s : machine.processors) apicIds.push_back(s.place.apicId);
  const std::size_t count = apicIds.size();
  // Two with one APIC ID: parts before the Pentium 4 leave it zero, and so
  // does a dump put together by hand. Each is then a package of its own.
  if (std::set<std::uint32_t>(apicIds.begin(), apicIds.end()).size() != count) {
    for (std::size_t i = 0; i < count; ++i) {
      machine.processors[i].place = {static_cast<std::uint32_t>(i), 0, 0, std::nullopt, std::nullopt};
      for (CacheInfo& c : machine.processors[i].caches) c.sharedBy.reset();
    }
  }
  for (const Seen& s : machine.processors) {
    for (const CacheInfo& c : s.caches) ++machine.sharers[InstanceOf(c, s.place)];
  }
  // E-cores without the L3 the others have are the low-power ones.
  const bool anyL3 = std::any_of(machine.processors.begin(), machine.processors.end(),
                                 [](const Seen& s) { return HasL3(s.caches); });
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == CoreKind::Efficiency && anyL3 && !HasL3(machine.processors[i].caches)) {
      kinds[i] = CoreKind::LowPowerEfficiency;
    }
  }
  return {std::move(machine), std::move(kinds), std::move(apicIds)};
}

// Each processor's row: every one as it came, repeated IDs and all.
std::vector<ProcessorPlace> PlacesOf(std::vector<Seen> seen, std::vector<CoreKind> stated) {
  auto [machine, kinds, apicIds] = BuildMachine(std::move(seen), std::move(stated));
  (void)apicIds;
  // One type of core throughout is no type at all, as the decoded view has it.
  if (std::set<CoreKind>(kinds.begin(), kinds.end()).size() <= 1) kinds.assign(kinds.size(), CoreKind::Uniform);
  std::map<std::uint32_t, unsigned> packages, cores, dies;
  std::map<std::uint32_t, unsigned> threadsSeen;
  std::map<CacheInstance, unsigned> instances;
  std::map<std::pair<unsigned, CacheType>, unsigned> perKind;
  std::vector<ProcessorPlace> places;
  for (std::size_t i = 0; i < machine.processors.size(); ++i) {
    ProcessorPlace p;
    p.apicId = machine.processors[i].place.apicId;
    p.package = packages.emplace(machine.PackageOf(i), static_cast<unsigned>(packages.size())).first->second;
    p.core = cores.emplace(machine.CoreOf(i), static_cast<unsigned>(cores.size())).first->second;
    p.thread = threadsSeen[machine.CoreOf(i)]++;
    if (const auto die = machine.DieOf(i)) p.die = dies.emplace(*die, static_cast<unsigned>(dies.size())).first->second;
    p.type = kinds[i];
    for (const CacheInfo& c : machine.processors[i].caches) {
      if (c.type == CacheType::Trace) continue;  // lscpu's columns are caches of bytes
      const CacheInstance key = InstanceOf(c, machine.processors[i].place);
      auto it = instances.find(key);
      if (it == instances.end()) it = instances.emplace(key, perKind[{c.level, c.type}]++).first;
      p.caches.push_back({c.level, c.type, it->second});
    }
    places.push_back(std::move(p));
  }
  return places;
}

// Whether two records' cache leaves (4, 0x8000001D) agree to the bit, the
// sharing counts that may differ in one group included: their caches are
// then one list.
bool SameCacheLeaves(const CpuidRecord& a, const CpuidRecord& b) {
  for (const LeafRow& row : kLeafCatalogue) {
    if (row.end != SubleafEnd::CacheTypeZero) continue;
    const auto x = a.leaves.find(row.leaf), y = b.leaves.find(row.leaf);
    if ((x == a.leaves.end()) != (y == b.leaves.end()) || (x != a.leaves.end() && !(x->second == y->second))) {
      return false;
    }
    auto from = [&row](const CpuidRecord& r) { return r.subleaves.lower_bound({row.leaf, 1}); };
    auto to = [&row](const CpuidRecord& r) { return r.subleaves.lower_bound({row.leaf + 1, 0}); };
    if (!std::equal(from(a), to(a), from(b), to(b))) return false;
  }
  return true;
}

}  // namespace

DecodedProcessor Decode(const std::vector<CpuidRecord>& records, unsigned skipped) {
  return DecodeMachine(records, skipped).view;
}

DecodedProcessor Decode(const std::vector<CpuidRecord>& records, const std::vector<Processor*>& cpus,
                        unsigned skipped) {
  return DecodeMachine(records, cpus, skipped).view;
}

DecodedMachine DecodeMachine(const std::vector<CpuidRecord>& records, unsigned skipped, RecordsOf of) {
  std::vector<RecordedProcessor> processors(records.begin(), records.end());
  std::vector<Processor*> cpus;
  for (RecordedProcessor& p : processors) cpus.push_back(&p);
  return DecodeMachine(records, cpus, skipped, of);
}

namespace {

// The package's caches from one processor's (with the leaves' sharing
// counts): each one's instances among the package's processors, placed as
// the leaves lay out their APIC IDs (cores one after another, their threads
// within), and the processors on each.
std::vector<CacheInfo> PackageCaches(std::vector<CacheInfo> caches, const decode::Place& place,
                                     const decode::StatedPackage& p) {
  std::vector<std::uint32_t> ids;
  const unsigned threadBits = std::min(place.threadBits, 16u);
  for (unsigned core = 0; core < p.cores && ids.size() < 65536; ++core) {
    for (unsigned thread = 0; thread < p.threadsPerCore; ++thread) ids.push_back(core << threadBits | thread);
  }
  for (CacheInfo& c : caches) {
    c.variants.clear();
    if (c.level == 3 && p.nodes > 1) {
      c.instances = p.nodes;
    } else {
      const unsigned bits = c.sharedBy ? decode::BitsFor(*c.sharedBy) : c.level <= 2 ? threadBits : 32;
      std::set<std::uint32_t> instances;
      for (const std::uint32_t id : ids) instances.insert(bits >= 32 ? 0 : id >> bits);
      c.instances = static_cast<unsigned>(std::max<std::size_t>(1, instances.size()));
    }
    if (p.logical % c.instances == 0) c.sharedBy = p.logical / c.instances;
  }
  return caches;
}

// A recording of fewer processors than its one package holds. Of one
// processor (`cpuid -1`, a collection's single block), the package as its
// leaves state it, and that one was recorded; of more, a warning.
void AsTheStatedPackage(DecodedMachine& result, Processor& first, std::size_t blocks) {
  DecodedProcessor& d = result.view;
  if (!first.CpuidAvailable() || d.topology.packages != 1 || d.coreTypes.size() > 1) return;
  const decode::Leaves leaves(first);
  const std::optional<decode::StatedPackage> stated = decode::StatedPackageOf(leaves);
  if (!stated || stated->logical <= d.topology.threads) return;
  const unsigned recorded = d.topology.threads;
  if (blocks > 1) {
    // Blocks enough, some of them one processor twice: said already.
    if (blocks >= stated->logical) return;
    // What several of them read is theirs (their sharing, their kinds of
    // cache); the rest of the package is not guessed at.
    d.warnings.push_back("the recording holds " + std::to_string(recorded) + " of the " +
                         std::to_string(stated->logical) +
                         " logical processors its leaves state for the package; the machine is counted from "
                         "those recorded");
    return;
  }
  d.recordedProcessors = recorded;
  d.logicalProcessors = stated->logical;
  d.topology = {1, stated->cores, stated->logical};
  d.caches = PackageCaches(decode::CacheHierarchy(leaves).caches, decode::PlaceOf(leaves), *stated);
  CoreType& type = d.coreTypes.front();
  type.cores = d.topology.cores;
  type.threads = d.topology.threads;
  type.caches = d.caches;
  d.warnings.push_back("the recording holds " + std::to_string(recorded) + " of the " +
                       std::to_string(stated->logical) +
                       " logical processors its leaves state for the package; the machine is that package "
                       "as they state it");
}

DecodedMachine DecodeRecords(const std::vector<CpuidRecord>& all, const std::vector<Processor*>& allCpus,
                             unsigned skipped);

}  // namespace

DecodedMachine DecodeMachine(const std::vector<CpuidRecord>& all, const std::vector<Processor*>& allCpus,
                             unsigned skipped, RecordsOf of) {
  DecodedMachine result = DecodeRecords(all, allCpus, skipped);
  if (of == RecordsOf::Recording && !all.empty() && skipped == 0) AsTheStatedPackage(result, *allCpus.front(), all.size());
  return result;
}

namespace {

DecodedMachine DecodeRecords(const std::vector<CpuidRecord>& all, const std::vector<Processor*>& allCpus,
                             unsigned skipped) {
  DecodedMachine result;
  DecodedProcessor& d = result.view;
  if (all.empty()) {
    d.logicalProcessors = 0;
    d.skippedProcessors = skipped;
    return result;
  }
  if (!allCpus.front()->CpuidAvailable()) {
    d = Decode(*allCpus.front());
    d.skippedProcessors = skipped;
    return result;
  }

  // Each group's first processor read through once, in full; of the others
  // their place alone, and their caches where their sharing is their own.
  const auto allGroups = decode::Groups(all);
  std::vector<decode::Reading> readings;
  std::vector<std::size_t> groupOf(all.size());
  for (std::size_t g = 0; g < allGroups.size(); ++g) {
    readings.push_back(decode::ReadInFull(*allCpus[allGroups[g].front()], true));
    for (const std::size_t m : allGroups[g]) groupOf[m] = g;
  }
  std::vector<Seen> allSeen(all.size());
  std::vector<CoreKind> allKinds(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t first = allGroups[groupOf[i]].front();
    const decode::Reading& group = readings[groupOf[i]];
    allKinds[i] = group.kind;
    if (i == first) {
      allSeen[i] = {*group.place, group.view.caches};
      continue;
    }
    const decode::Leaves leaves(*allCpus[i]);
    allSeen[i].place = decode::PlaceOf(leaves);
    allSeen[i].caches = SameCacheLeaves(all[i], all[first]) ? group.view.caches : decode::CacheHierarchy(leaves).caches;
  }
  result.places = PlacesOf(allSeen, allKinds);
  result.stated = readings[groupOf[0]].stated;
  d = readings[groupOf[0]].view;
  d.skippedProcessors = skipped;
  if (all.size() == 1) return result;

  // Some IDs repeated: a dump that recorded one processor more than once.
  // The machine is the processors whose IDs are their own, and says so.
  std::vector<std::size_t> kept;
  std::set<std::uint32_t> seenIds, repeated;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (seenIds.insert(allSeen[i].place.apicId).second) {
      kept.push_back(i);
    } else {
      repeated.insert(allSeen[i].place.apicId);
    }
  }
  std::optional<std::string> warning;
  if (kept.size() == all.size() || (seenIds.size() == 1 && *seenIds.begin() == 0)) {
    kept.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) kept[i] = i;
  } else {
    warning = RepeatedIdWarning(all.size(), all.size() - kept.size(), repeated);
  }
  auto warned = [&warning, &result] {
    if (warning) result.view.warnings.insert(result.view.warnings.begin(), *warning);
    return std::move(result);
  };
  if (kept.size() == 1) return warned();

  std::vector<Seen> keptSeen;
  std::vector<CoreKind> keptKinds;
  for (const std::size_t i : kept) {
    keptSeen.push_back(allSeen[i]);
    keptKinds.push_back(readings[groupOf[i]].kind);
  }
  auto [machine, kinds, apicIds] = BuildMachine(std::move(keptSeen), std::move(keptKinds));
  (void)apicIds;
  // From here on, the processors kept, numbered as they come.
  const std::size_t count = kept.size();
  auto viewOf = [&](std::size_t k) -> const decode::Reading& { return readings[groupOf[kept[k]]]; };

  std::vector<std::size_t> every(count);
  for (std::size_t i = 0; i < count; ++i) every[i] = i;
  std::set<std::uint32_t> packages, cores;
  for (std::size_t i = 0; i < count; ++i) {
    packages.insert(machine.PackageOf(i));
    cores.insert(machine.CoreOf(i));
  }
  d.logicalProcessors = static_cast<unsigned>(count);
  d.topology = {static_cast<unsigned>(packages.size()), static_cast<unsigned>(cores.size()),
                static_cast<unsigned>(count)};
  d.caches = machine.Caches(0, every);

  const std::set<CoreKind> distinct(kinds.begin(), kinds.end());
  if (distinct.size() <= 1) {
    d.coreTypes.front().cores = d.topology.cores;
    d.coreTypes.front().threads = d.topology.threads;
    d.coreTypes.front().caches = d.caches;
    return warned();
  }

  // A type is the groups of its kind, its view the first one's.
  const Vendor vendor = viewOf(0).vendor;
  d.coreTypes.clear();
  std::vector<std::vector<std::string>> typeFlags;
  for (const CoreKind kind : {CoreKind::Performance, CoreKind::Efficiency, CoreKind::LowPowerEfficiency,
                              CoreKind::Uniform}) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == kind) members.push_back(i);
    }
    if (members.empty()) continue;
    const DecodedProcessor& view = viewOf(members.front()).view;
    CoreType type;
    type.type = kind;
    type.microarchitecture = view.signature ? decode::CoreMicroarchitecture(vendor, *view.signature, kind, view.brand) : "";
    if (type.microarchitecture.empty()) type.microarchitecture = view.microarchitecture;
    std::set<std::uint32_t> typeCores;
    for (const std::size_t m : members) typeCores.insert(machine.CoreOf(m));
    type.cores = static_cast<unsigned>(typeCores.size());
    type.threads = static_cast<unsigned>(members.size());
    type.caches = machine.Caches(members.front(), members);
    type.tlbs = view.tlbs;
    d.coreTypes.push_back(std::move(type));
    typeFlags.push_back(view.flags);
  }
  // A type's flags: those some other type lacks.
  for (std::size_t t = 0; t < d.coreTypes.size(); ++t) {
    for (const std::string& flag : typeFlags[t]) {
      const bool everywhere = std::all_of(typeFlags.begin(), typeFlags.end(), [&flag](const auto& flags) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
      });
      if (!everywhere) d.coreTypes[t].flags.push_back(flag);
    }
  }
  return warned();
}

}  // namespace

std::vector<ProcessorPlace> PlaceEveryProcessor(const std::vector<CpuidRecord>& records) {
  return DecodeMachine(records).places;
}

std::optional<StatedFrequencies> StatedFrequenciesOf(Processor& cpu) {
  if (!cpu.CpuidAvailable()) return std::nullopt;
  return decode::StatedFrequenciesOf(decode::Leaves(cpu));
}

std::optional<StatedFrequencies> decode::StatedFrequenciesOf(const Leaves& leaves) {
  // Intel's leaf; other makers answer zeros or leave it out.
  if (!leaves.Has(0x16)) return std::nullopt;
  const CpuidRegs r = leaves.Get(0x16);
  auto mhz = [](std::uint32_t v) { return (v & 0xFFFF) != 0 ? std::optional<unsigned>(v & 0xFFFF) : std::nullopt; };
  StatedFrequencies f{mhz(r.eax), mhz(r.ebx), mhz(r.ecx)};
  if (!f.baseMhz && !f.maxMhz && !f.busMhz) return std::nullopt;
  return f;
}

}  // namespace vornix
