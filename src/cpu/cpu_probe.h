// One identification pass: takes the snapshot once and answers questions
// over it. The names and caches (src/ident/ident.h) and the clock
// (src/clock/clock.h) are read from it by the layers above.
#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "cpu/snapshot.h"
#include "cpu/vendor.h"
#include "vornix/vornix.h"

namespace vornix {

class CpuProbe {
 public:
  // The probe reads and writes `snapshot` but keeps no copy of it.
  explicit CpuProbe(Processor& cpu, CpuidSnapshot& snapshot = ProcessSnapshot());
  virtual ~CpuProbe();
  CpuProbe(const CpuProbe&) = delete;
  CpuProbe& operator=(const CpuProbe&) = delete;

  // Takes the snapshot the first time; later calls answer from the first.
  bool Probe();

  std::uint32_t GetFamily() const { return (snapshot_.signature >> 8) & 0xF; }
  std::uint32_t GetModel() const { return (snapshot_.signature >> 4) & 0xF; }
  std::uint32_t GetStepping() const { return snapshot_.signature & 0xF; }
  std::uint32_t GetType() const { return (snapshot_.signature >> 12) & 0x3; }
  // Only the Intel names look at these, to keep later parts out of old rows.
  std::uint32_t GetExtendedModel() const { return (snapshot_.signature >> 16) & 0xF; }
  std::uint32_t GetExtendedFamily() const { return (snapshot_.signature >> 20) & 0xFF; }
  // The vendor bytes up to the first zero; the snapshot's terminator field
  // ends a full twelve.
  const char* GetVendorId() const { return reinterpret_cast<const char*>(snapshot_.vendor); }
  Vendor GetVendor() const { return VendorOf(snapshot_.vendor); }
  std::uint32_t GetTlbByte(std::uint32_t shift) const { return ByteOf(snapshot_.l1Info[1], shift); }
  std::uint32_t GetL1DataByte(std::uint32_t shift) const { return ByteOf(snapshot_.l1Info[2], shift); }
  std::uint32_t GetL1CodeByte(std::uint32_t shift) const { return ByteOf(snapshot_.l1Info[3], shift); }

  const CpuidSnapshot& Snapshot() const { return snapshot_; }
  Processor& Cpu() const { return cpu_; }

 private:
  static std::uint32_t ByteOf(std::uint32_t word, std::uint32_t shift) {
    return (word >> (shift % 32)) & 0xFF;
  }

  Processor& cpu_;
  CpuidSnapshot& snapshot_;
  std::int32_t probed_ = 0;  // 0 not yet; 1 probed, CPUID present; -1 probed, none
};

}  // namespace vornix
