#include "cpu/recorded_processor.h"

#include "cpu/leaf_catalogue.h"
#include <utility>

namespace vornix {

RecordedProcessor& RecordedProcessor::Set(std::uint32_t leaf, CpuidRegs regs) {
  leaves_[leaf] = regs;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetSubleaf(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegs regs) {
  if (subleaf == 0) return Set(leaf, regs);
  subleaves_[{leaf, subleaf}] = regs;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetSubleaves(SubleafMap subleaves) {
  subleaves_.clear();
  for (const auto& [key, regs] : subleaves) SetSubleaf(key.first, key.second, regs);
  return *this;
}
RecordedProcessor& RecordedProcessor::SetUnrecorded(Unrecorded policy) {
  unrecorded_ = policy;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetCpuidAvailable(bool available) {
  cpuidAvailable_ = available;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetCpuidFaults(bool faults) {
  cpuidFaults_ = faults;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetSseFaults(bool faults) {
  sseFaults_ = faults;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetDir0(std::optional<std::uint8_t> dir0) {
  dir0_ = dir0;
  return *this;
}
RecordedProcessor& RecordedProcessor::SetTimestamps(std::vector<std::uint64_t> reads) {
  timestamps_ = std::move(reads);
  timestampIndex_ = 0;
  return *this;
}

RecordedProcessor& RecordedProcessor::SetXcr0(std::uint64_t xcr0, std::uint64_t permitted) {
  xcr0_ = xcr0;
  permitted_ = permitted;
  return *this;
}

RecordedProcessor& RecordedProcessor::SetKernelFlags(std::optional<std::string> line) {
  kernelFlags_ = std::move(line);
  return *this;
}

CpuidRegs RecordedProcessor::UnrecordedLeaf() const {
  if (unrecorded_ == Unrecorded::EchoHighestStandard) {
    auto leaf0 = leaves_.find(0);
    if (leaf0 != leaves_.end()) {
      if (auto top = leaves_.find(leaf0->second.eax); top != leaves_.end()) return top->second;
    }
  }
  return {};
}

bool RecordedProcessor::HasSubleaves(std::uint32_t leaf) const {
  if (const LeafRow* row = LeafRowOf(leaf); row != nullptr && row->EcxSelects()) return true;
  auto next = subleaves_.lower_bound({leaf, 0});
  return next != subleaves_.end() && next->first.first == leaf;
}

CpuidRegs RecordedProcessor::Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  log_.push_back(leaf);
  if (subleaf != 0) {
    if (auto sub = subleaves_.find({leaf, subleaf}); sub != subleaves_.end()) return sub->second;
  }
  auto it = leaves_.find(leaf);
  if (it == leaves_.end()) return UnrecordedLeaf();
  if (subleaf == 0 || !HasSubleaves(leaf)) return it->second;
  CpuidRegs end{};
  // Past the last topology level ECX still echoes the level asked for.
  if (leaf == 0x0B || leaf == 0x1F) end.ecx = subleaf & 0xFF;
  return end;
}

bool RecordedProcessor::GuardedCpuidLeaf0() {
  if (cpuidFaults_ || !cpuidAvailable_) return false;
  Cpuid(0);
  return true;
}

bool RecordedProcessor::TrySse() {
  ++sseTrials_;
  return !sseFaults_;
}

std::uint64_t RecordedProcessor::SerializedTimestamp() {
  if (timestamps_.empty()) return 0;
  const std::size_t i = timestampIndex_ < timestamps_.size() ? timestampIndex_ : timestamps_.size() - 1;
  ++timestampIndex_;
  return timestamps_[i];
}

bool RecordedProcessor::ReadXcr0(std::uint64_t& xcr0) {
  ++xcr0Reads_;
  if (!xcr0_) return false;
  xcr0 = *xcr0_;
  return true;
}

int RecordedProcessor::ReadCyrixDir0() {
  ++dir0Reads_;
  return dir0_ ? *dir0_ : -1;
}

}  // namespace vornix
