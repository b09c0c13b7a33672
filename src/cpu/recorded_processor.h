// A processor whose answers are written down beforehand: by a test, or read
// from a CPUID dump. It also keeps a log of the leaves asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu/processor.h"

namespace vornix {

// Answers for subleaves 1 and up, keyed by leaf and subleaf.
using SubleafMap = std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegs>;

// One logical processor's CPUID answers, as a dump or a walk over the
// machine's processors records them.
struct CpuidRecord {
  std::map<std::uint32_t, CpuidRegs> leaves;  // subleaf 0 of each leaf
  SubleafMap subleaves;                       // subleaves 1 and up
  // What the system lets this processor's programs use, where it was read:
  // XCR0 (asked only where OSXSAVE is set), and of its state the part the
  // system grants this process only on request (Linux's AMX tiles), where
  // the system grants some so; and the kernel's flags line.
  std::optional<std::uint64_t> xcr0;
  std::optional<std::uint64_t> permittedXstate;
  std::optional<std::string> kernelFlags;
};

class RecordedProcessor : public Processor {
 public:
  // What a leaf that was not recorded answers. Real parts differ: many Intel
  // parts (and qemu) echo the highest standard leaf, others give zeros.
  enum class Unrecorded { Zeros, EchoHighestStandard };

  RecordedProcessor() = default;
  explicit RecordedProcessor(std::map<std::uint32_t, CpuidRegs> leaves) : leaves_(std::move(leaves)) {}
  explicit RecordedProcessor(const CpuidRecord& record)
      : leaves_(record.leaves), kernelFlags_(record.kernelFlags), xcr0_(record.xcr0),
        permitted_(record.permittedXstate.value_or(~std::uint64_t{0})) {
    SetSubleaves(record.subleaves);
  }

  RecordedProcessor& Set(std::uint32_t leaf, CpuidRegs regs);
  // A further subleaf (ECX >= 1) of a leaf; subleaf 0 is what Set records.
  RecordedProcessor& SetSubleaf(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegs regs);
  RecordedProcessor& SetSubleaves(SubleafMap subleaves);
  RecordedProcessor& SetUnrecorded(Unrecorded policy);
  RecordedProcessor& SetCpuidAvailable(bool available);
  RecordedProcessor& SetCpuidFaults(bool faults);
  RecordedProcessor& SetSseFaults(bool faults);
  RecordedProcessor& SetDir0(std::optional<std::uint8_t> dir0);
  // Successive time-stamp reads; the last value repeats once they run out.
  RecordedProcessor& SetTimestamps(std::vector<std::uint64_t> reads);
  // What XGETBV and the system's grant answer; without it XCR0 is not told.
  RecordedProcessor& SetXcr0(std::uint64_t xcr0, std::uint64_t permitted = ~std::uint64_t{0});
  // The kernel's flags line; without it the kernel's view is not told.
  RecordedProcessor& SetKernelFlags(std::optional<std::string> line);

  bool CpuidAvailable() override { return cpuidAvailable_; }
  using Processor::Cpuid;
  // An unrecorded subleaf answers as real parts do: zeros (the end of the
  // list) for the leaves that enumerate subleaves, subleaf 0 for the others.
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;
  bool GuardedCpuidLeaf0() override;
  bool TrySse() override;
  std::uint64_t SerializedTimestamp() override;
  int ReadCyrixDir0() override;
  bool ReadXcr0(std::uint64_t& xcr0) override;
  std::uint64_t PermittedXstate() override { return permitted_; }
  const char* KernelFlags() override { return kernelFlags_ ? kernelFlags_->c_str() : nullptr; }

  const std::vector<std::uint32_t>& CpuidLog() const { return log_; }
  std::size_t Dir0Reads() const { return dir0Reads_; }
  std::size_t SseTrials() const { return sseTrials_; }
  std::size_t TimestampReads() const { return timestampIndex_; }
  std::size_t Xcr0Reads() const { return xcr0Reads_; }
  const std::map<std::uint32_t, CpuidRegs>& Leaves() const { return leaves_; }
  const SubleafMap& Subleaves() const { return subleaves_; }

 private:
  CpuidRegs UnrecordedLeaf() const;
  bool HasSubleaves(std::uint32_t leaf) const;

  std::map<std::uint32_t, CpuidRegs> leaves_;
  std::optional<std::string> kernelFlags_;
  SubleafMap subleaves_;
  Unrecorded unrecorded_ = Unrecorded::Zeros;
  bool cpuidAvailable_ = true;
  bool cpuidFaults_ = false;
  bool sseFaults_ = false;
  std::optional<std::uint8_t> dir0_;
  std::vector<std::uint64_t> timestamps_;
  std::size_t timestampIndex_ = 0;
  std::size_t dir0Reads_ = 0;
  std::size_t sseTrials_ = 0;
  std::vector<std::uint32_t> log_;
  std::optional<std::uint64_t> xcr0_;
  std::uint64_t permitted_ = ~std::uint64_t{0};
  std::size_t xcr0Reads_ = 0;
};

}  // namespace vornix
