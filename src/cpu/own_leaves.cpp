#include "cpu/own_leaves.h"

#include "cpu/dump.h"
#include "cpu/leaf_catalogue.h"

namespace vornix {
namespace {

CpuidRegs Kept(const CpuidRegs& r, std::uint32_t leaf) {
  const LeafRow* row = LeafRowOf(leaf);
  if (row == nullptr) return r;
  return {r.eax & row->same[0], r.ebx & row->same[1], r.ecx & row->same[2], r.edx & row->same[3]};
}

}  // namespace

void ReadOwnLeaves(Processor& cpu, const CpuidRecord& reference, CpuidRecord& own) {
  for (const auto& [leaf, regs] : reference.leaves) {
    if (AnswersPerProcessor(leaf) && own.leaves.count(leaf) == 0) own.leaves.emplace(leaf, cpu.Cpuid(leaf));
  }
  for (const auto& [key, regs] : reference.subleaves) {
    if (AnswersPerProcessor(key.first) && own.subleaves.count(key) == 0) {
      own.subleaves.emplace(key, cpu.Cpuid(key.first, key.second));
    }
  }
  // Not a CPUID: XGETBV answers on the processor without leaving it.
  std::uint64_t xcr0 = 0;
  if (reference.xcr0 && !own.xcr0 && cpu.ReadXcr0(xcr0)) own.xcr0 = xcr0;
  if (const char* flags = cpu.KernelFlags(); flags != nullptr && !own.kernelFlags) own.kernelFlags.emplace(flags);
}

bool SameKind(const CpuidRecord& own, const CpuidRecord& reference) {
  for (const auto& [leaf, regs] : own.leaves) {
    const auto it = reference.leaves.find(leaf);
    if (it == reference.leaves.end() || !(Kept(regs, leaf) == Kept(it->second, leaf))) return false;
  }
  for (const auto& [key, regs] : own.subleaves) {
    const auto it = reference.subleaves.find(key);
    if (it == reference.subleaves.end() || !(Kept(regs, key.first) == Kept(it->second, key.first))) return false;
  }
  return !own.xcr0 || own.xcr0 == reference.xcr0;
}

CpuidRecord Completed(const CpuidRecord& own, const CpuidRecord& reference) {
  CpuidRecord full = reference;
  for (const auto& [leaf, regs] : own.leaves) full.leaves[leaf] = regs;
  for (const auto& [key, regs] : own.subleaves) full.subleaves[key] = regs;
  if (own.xcr0) full.xcr0 = own.xcr0;
  full.kernelFlags = own.kernelFlags;
  return full;
}

CpuidRecord RecordForItsKind(Processor& cpu, std::vector<CpuidRecord>& kinds) {
  if (kinds.empty() || !cpu.CpuidAvailable()) {
    CpuidRecord full = RecordProcessor(cpu);
    if (kinds.empty()) kinds.push_back(full);
    return full;
  }
  CpuidRecord own;
  ReadOwnLeaves(cpu, kinds.front(), own);
  for (const CpuidRecord& kind : kinds) {
    if (!SameKind(own, kind)) continue;
    ReadOwnLeaves(cpu, kind, own);
    return Completed(own, kind);
  }
  kinds.push_back(RecordProcessor(cpu));
  return kinds.back();
}

}  // namespace vornix
