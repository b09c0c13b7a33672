#include "decode/decode.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/text.h"
#include "cpu/dump.h"
#include "cpu/own_leaves.h"
#include "decode/flags.h"
#include "platform/kernel_flags.h"
#include "platform/processors.h"

namespace vornix {
namespace decode {
namespace {

// A hypervisor's twelve bytes, zeros dropped wherever they stand.
std::string HypervisorText(const CpuidRegs& r) {
  std::uint8_t bytes[12];
  StoreRegisterBytes(r.ebx, r.ecx, r.edx, bytes);
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b != 0) text += static_cast<char>(b);
  }
  return text;
}

}  // namespace

Leaves::Leaves(Processor& processor) : cpu(processor) {
  const CpuidRegs leaf0 = cpu.Cpuid(0);
  highest = leaf0.eax;
  std::uint8_t bytes[12];
  StoreVendorBytes(leaf0, bytes);
  vendor = VendorOf(bytes);
  // Up to the first zero, as the legacy records spell it.
  const auto* text = reinterpret_cast<const char*>(bytes);
  vendorId.assign(text, std::find(text, text + 12, '\0'));
  const std::uint32_t top = cpu.Cpuid(0x80000000).eax;
  // Parts without extended leaves answer with anything, often a standard leaf.
  if ((top & 0xFFFF0000) == 0x80000000) highestExtended = top;
}

bool Leaves::Has(std::uint32_t leaf) const {
  return leaf < 0x80000000 ? leaf <= highest : highestExtended != 0 && leaf <= highestExtended;
}

CpuidRegs Leaves::Get(std::uint32_t leaf, std::uint32_t subleaf) const {
  return Has(leaf) ? cpu.Cpuid(leaf, subleaf) : CpuidRegs{};
}

DisplaySignature SignatureOf(std::uint32_t eax) {
  const unsigned family = (eax >> 8) & 0xF;
  const unsigned model = (eax >> 4) & 0xF;
  DisplaySignature s;
  s.stepping = eax & 0xF;
  // Extended family counts from base family 15, extended model from family 6
  // (as Linux reads it; Zhaoxin's family 7 parts use it too).
  s.family = family == 0xF ? family + ((eax >> 20) & 0xFF) : family;
  s.model = family >= 6 ? model + (((eax >> 16) & 0xF) << 4) : model;
  return s;
}

void SetFlags(DecodedProcessor& d, const Leaves& leaves) {
  const FlagSupport support = JudgeFlags(leaves);
  d.flags.clear();
  d.disabledFlags.clear();
  d.withheldFlags.clear();
  for (std::size_t i = 0; i < FlagTable().size(); ++i) {
    if (support.of[i] == Support::Absent) continue;
    d.flags.emplace_back(FlagTable()[i].name);
    if (support.of[i] == Support::NotEnabled || support.of[i] == Support::Withheld) {
      d.disabledFlags.emplace_back(FlagTable()[i].name);
    }
    if (support.of[i] == Support::Withheld) d.withheldFlags.emplace_back(FlagTable()[i].name);
  }
  d.x86_64Level = X86_64Level(support);
  d.syntheticFlags = SyntheticFlags(leaves);
}

}  // namespace decode

DecodedProcessor Decode(Processor& cpu) { return decode::ReadInFull(cpu, false).view; }

decode::Reading decode::ReadInFull(Processor& cpu, bool withPlace) {
  Reading reading;
  DecodedProcessor& d = reading.view;
  d.topology = {1, 1, 1};
  if (!cpu.CpuidAvailable()) {
    d.maker = decode::MakerName(Vendor::Unknown, nullptr, "");
    d.coreTypes.push_back({CoreKind::Uniform, "", 1, 1, {}, {}, {}});
    return reading;
  }
  const decode::Leaves leaves(cpu);
  reading.vendor = leaves.vendor;
  if (withPlace || leaves.Has(1)) reading.kind = decode::StatedKind(leaves);
  if (withPlace) {
    reading.place = decode::PlaceOf(leaves);
    reading.stated = decode::StatedFrequenciesOf(leaves);
  }
  d.vendorId = leaves.vendorId;
  if (leaves.Has(0x80000004)) {
    char brand[48];
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      const CpuidRegs r = cpu.Cpuid(leaf);
      const std::uint32_t words[] = {r.eax, r.ebx, r.ecx, r.edx};
      for (int i = 0; i < 16; ++i) brand[16 * (leaf - 0x80000002) + i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
    }
    const TextSpan text = TrimmedText(brand, sizeof brand);
    d.brand.assign(text.text, text.length);
  }
  std::string namingBrand;  // the brand string, else what the brand index stands for
  if (leaves.Has(1)) {
    const CpuidRegs leaf1 = cpu.Cpuid(1);
    d.signature = decode::SignatureOf(leaf1.eax);
    d.microarchitecture = decode::CoreMicroarchitecture(leaves.vendor, *d.signature, reading.kind, d.brand);
    namingBrand = d.brand.empty() ? decode::BrandOfIndex(leaves.vendor, leaf1.eax, leaf1.ebx) : d.brand;
    d.hypervisor = decode::EcxFlagsDefined(leaves) && (leaf1.ecx >> 31) != 0;
    // Only then: on bare metal leaf 0x40000000 is whatever the part answers
    // for an unknown leaf.
    if (d.hypervisor) {
      const CpuidRegs hv = cpu.Cpuid(0x40000000);
      d.hypervisorVendor = decode::HypervisorText(hv);
      for (char& c : d.hypervisorVendor) {
        if (c < 0x20 || c > 0x7E) c = '?';  // a text for people, whatever the bytes
      }
    }
  }
  decode::SetFlags(d, leaves);
  decode::CachesAndTlbs hierarchy = decode::CacheHierarchy(leaves);
  d.caches = std::move(hierarchy.caches);
  d.tlbs = std::move(hierarchy.tlbs);
  d.addressSizes = decode::AddressSizesOf(leaves);
  d.maker = decode::MakerName(leaves.vendor, d.signature ? &*d.signature : nullptr, d.brand);
  if (d.signature) {
    decode::ProductFamily family = decode::Codename(leaves.vendor, *d.signature, namingBrand, d.caches);
    d.codename = std::move(family.codename);
    d.codenameCandidates = std::move(family.candidates);
  }
  CoreType uniform;
  uniform.microarchitecture = d.microarchitecture;
  uniform.cores = 1;
  uniform.threads = 1;
  uniform.caches = d.caches;
  uniform.tlbs = d.tlbs;
  d.coreTypes.push_back(std::move(uniform));
  return reading;
}

namespace {

// CPUID answers given by a function, as a processor.
class AnsweringProcessor : public Processor {
 public:
  explicit AnsweringProcessor(const CpuidFunction& cpuid) : cpuid_(cpuid) {}
  bool CpuidAvailable() override { return true; }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    const CpuidAnswer a = cpuid_(leaf, subleaf);
    return {a.eax, a.ebx, a.ecx, a.edx};
  }
  bool GuardedCpuidLeaf0() override { return true; }
  bool TrySse() override { return false; }
  std::uint64_t SerializedTimestamp() override { return 0; }
  int ReadCyrixDir0() override { return -1; }

 private:
  const CpuidFunction& cpuid_;
};

}  // namespace


namespace {

// The kinds the walk's threads have met, each read in full by the first
// thread to meet it while those that meet it later wait for that record.
// Nobody waits while reading in full, so no wait is for a waiter.
class KindBook {
 public:
  // One processor's record, read on the caller's thread (pinned to it).
  CpuidRecord Record(Processor& cpu) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (kinds_.empty() || !cpu.CpuidAvailable()) return ReadInFull(cpu, lock, CpuidRecord{});
    Kind& first = kinds_.front();
    if (!Wait(first, lock)) return RecordProcessor(cpu);
    lock.unlock();
    CpuidRecord own;
    ReadOwnLeaves(cpu, *first.full, own);
    lock.lock();
    // The kinds met so far, those still being read told by the leaves
    // their first processor answered alike.
    for (Kind& kind : kinds_) {
      if (!SameKind(own, kind.full ? *kind.full : kind.key)) continue;
      if (!Wait(kind, lock)) return RecordProcessor(cpu);
      lock.unlock();
      ReadOwnLeaves(cpu, *kind.full, own);
      return Completed(own, *kind.full);
    }
    return ReadInFull(cpu, lock, std::move(own));
  }

 private:
  struct Kind {
    CpuidRecord key;  // its first processor's own leaves, read as the first kind's
    std::optional<CpuidRecord> full;
    bool failed = false;
  };

  // Until `kind` is read; false where its reading failed.
  bool Wait(Kind& kind, std::unique_lock<std::mutex>& lock) {
    read_.wait(lock, [&kind] { return kind.full || kind.failed; });
    return !kind.failed;
  }

  CpuidRecord ReadInFull(Processor& cpu, std::unique_lock<std::mutex>& lock, CpuidRecord key) {
    Kind& kind = kinds_.emplace_back();
    kind.key = std::move(key);
    lock.unlock();
    try {
      CpuidRecord full = RecordProcessor(cpu);
      lock.lock();
      kind.full = full;
      read_.notify_all();
      return full;
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      kind.failed = true;
      read_.notify_all();
      throw;
    }
  }

  std::mutex mutex_;
  std::condition_variable read_;
  std::deque<Kind> kinds_;  // stays where it is while others are added
};

}  // namespace

WalkCutShort::WalkCutShort(unsigned processors, unsigned of, int error) {
  std::snprintf(text_, sizeof text_, "%u of the %u processors could not be read: no thread could be made for them (%s)",
                processors, of, std::strerror(error));
}

std::vector<CpuidRecord> RecordEveryProcessor(unsigned* skipped, std::vector<unsigned>* cpus,
                                              const std::function<void()>& meanwhile, WalkReads reads,
                                              const std::function<void()>& aside) {
  // The kernel writes every processor's block at each read of the file: read
  // once, beside the walk's threads, each line then goes to its own
  // processor's record.
  std::map<unsigned, std::string> kernel;
  auto alongside = [&kernel, &aside] {
    kernel = KernelFlagLines();
    if (aside) aside();
  };
  // Each processor is read on a thread of its own, into its own slot.
  struct Slot {
    CpuidRecord record;
    unsigned cpu = 0;
    bool read = false;
  };
  std::vector<Slot> slots;
  KindBook book;
  WalkShortfall shortfall;
  const unsigned refused = ForEachProcessor([&slots](unsigned count) { slots.resize(count); },
                                            [&slots, &book, reads](unsigned cpu, unsigned index) {
    slots[index].record = reads == WalkReads::EveryLeaf ? RecordProcessor(SystemProcessor())
                                                        : book.Record(SystemProcessor());
    slots[index].cpu = cpu;
    slots[index].read = true;
  }, meanwhile, &shortfall, alongside);
  if (shortfall.processors > 0) throw WalkCutShort(shortfall.processors, static_cast<unsigned>(slots.size()), shortfall.error);
  std::vector<CpuidRecord> records;
  if (cpus != nullptr) cpus->clear();
  for (Slot& slot : slots) {
    if (!slot.read) continue;
    if (const auto line = kernel.find(slot.cpu); line != kernel.end()) slot.record.kernelFlags = line->second;
    records.push_back(std::move(slot.record));
    if (cpus != nullptr) cpus->push_back(slot.cpu);
  }
  if (skipped != nullptr) *skipped = refused;
  return records;
}

DecodedMachine DecodeWalk(const std::vector<CpuidRecord>& records, const std::vector<unsigned>& cpus,
                          unsigned skipped, SystemProcessors* system) {
  DecodedMachine machine = DecodeMachine(records, skipped, RecordsOf::ThisMachine);
  std::optional<SystemProcessors> own;
  if (system == nullptr && skipped > 0) system = &own.emplace(ReadSystemProcessors());
  if (system == nullptr || !system->known || system->online.empty()) return machine;
  const std::vector<unsigned> listed = system->online;
  std::vector<std::string> warnings;
  decode::AgreeWithTheWalk(*system, cpus, warnings);
  // Under a mask the machine is still every online processor: counted,
  // placed and numbered from the one reading, where it places every one read.
  std::vector<OnlineProcessor> online;
  std::set<unsigned> placed;
  for (const OnlineProcessor& p : system->described) {
    if (!std::binary_search(system->online.begin(), system->online.end(), p.cpu)) continue;
    online.push_back(p);
    placed.insert(p.cpu);
  }
  const bool everyReadPlaced =
      std::all_of(cpus.begin(), cpus.end(), [&placed](unsigned cpu) { return placed.count(cpu) > 0; });
  const bool someNotRead = placed.size() > std::set<unsigned>(cpus.begin(), cpus.end()).size();
  if (everyReadPlaced && someNotRead && machine.places.size() == cpus.size()) {
    // A processor the walk was to read and could not: the rest of the
    // places are read now.
    if (!system->placesInFull) {
      CompletePlaces(*system);
      online.clear();
      for (const OnlineProcessor& p : system->described) {
        if (std::binary_search(system->online.begin(), system->online.end(), p.cpu)) online.push_back(p);
      }
    }
    decode::CountEveryOnlineProcessor(machine.view, cpus, online);
    decode::PlaceBySystem(machine.places, cpus, online, machine.notRead);
  } else if (skipped > 0 && !everyReadPlaced) {
    warnings.push_back("the system does not tell the place of every processor read; the machine is counted from "
                       "those read");
  }
  // Online and not read, as the reading has it: the walk's own count was
  // taken at another moment.
  std::size_t notRead = 0;
  for (const unsigned cpu : system->online) notRead += std::find(cpus.begin(), cpus.end(), cpu) == cpus.end();
  machine.view.skippedProcessors = static_cast<unsigned>(notRead);
  // Processors that came or went while they were read: the report is of the
  // one reading, and says so.
  if (const auto again = ReadOnlineProcessors(system->root); again && *again != listed) {
    auto named = [](const std::vector<unsigned>& cpus) {
      const std::string ranges = CpuRanges(cpus);
      return ranges.empty() ? std::string("none") : ranges;
    };
    warnings.push_back("the online processors changed while they were read (" + named(listed) + ", then " +
                       named(*again) + "); every count and row here is of the first reading");
  }
  std::vector<std::string>& all = machine.view.warnings;
  all.insert(all.end(), warnings.begin(), warnings.end());
  return machine;
}

DecodedProcessor DecodeProcessor() {
  unsigned skipped = 0;
  std::vector<unsigned> cpus;
  const std::vector<CpuidRecord> records = RecordEveryProcessor(&skipped, &cpus);
  return DecodeWalk(records, cpus, skipped).view;
}

DecodedProcessor DecodeProcessor(const CpuidFunction& cpuid) {
  if (!cpuid) return {};
  AnsweringProcessor cpu(cpuid);
  return Decode(cpu);
}

DecodedProcessor DecodeProcessor(const std::vector<CpuidFunction>& processors) {
  std::vector<CpuidRecord> records;
  for (const CpuidFunction& cpuid : processors) {
    if (!cpuid) continue;
    AnsweringProcessor cpu(cpuid);
    records.push_back(RecordProcessor(cpu));
  }
  return Decode(records);
}

}  // namespace vornix
