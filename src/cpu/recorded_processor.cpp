#include "cpu/recorded_processor.h"

namespace vornix {

RecordedProcessor& RecordedProcessor::Set(std::uint32_t leaf, CpuidRegs regs) {
  leaves_[leaf] = regs;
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

CpuidRegs RecordedProcessor::Cpuid(std::uint32_t leaf, std::uint32_t) {
  log_.push_back(leaf);
  if (auto it = leaves_.find(leaf); it != leaves_.end()) return it->second;
  if (unrecorded_ == Unrecorded::EchoHighestStandard) {
    auto leaf0 = leaves_.find(0);
    if (leaf0 != leaves_.end()) {
      if (auto top = leaves_.find(leaf0->second.eax); top != leaves_.end()) return top->second;
    }
  }
  return {};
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

int RecordedProcessor::ReadCyrixDir0() {
  ++dir0Reads_;
  return dir0_ ? *dir0_ : -1;
}

}  // namespace vornix
