// One identification pass: takes the snapshot once and answers questions
// over it. The naming, cache and clock operations live in src/ident and
// src/clock but belong to this object.
#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "cpu/snapshot.h"
#include "cpu/vendor.h"
#include "vornix/vornix.h"

namespace vornix {

class Platform;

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

  // The names come from the tables, so they outlive the probe.
  // src/ident/vendor_name.cpp
  const char* VendorName() const;
  // src/ident/model_name.cpp
  const char* ModelName() const;
  // src/ident/caches.cpp
  void DescribeCaches(CacheRecord& l1Data, CacheRecord& l1Code, CacheRecord& l2, TlbRecord& tlb,
                      CacheRecord& l3) const;
  void DescribeCachesExtended(CacheRecord& l1Data, CacheRecord& l1Code, TlbRecord& tlb) const;
  // src/clock/clock.cpp; reads nothing of the snapshot.
  std::int32_t MeasureClockMhz(Platform& platform) const;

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
