// The identification pass behind GetProcessor, on any processor.
#pragma once

#include <cstdint>

#include "cpu/processor.h"
#include "cpu/snapshot.h"
#include "vornix/vornix.h"

namespace vornix {

class Platform;

// Leaf 1 EDX bit 4: the processor has a time-stamp counter.
inline constexpr std::uint32_t kTimestampCounterBit = 0x10;

// GetProcessor's ten outputs, in its parameter order.
struct ProcessorOutputs {
  char* modelName;
  char* vendorName;
  char* vendorId;
  CacheRecord* l2Cache;
  CacheRecord* l1CodeCache;
  CacheRecord* l1DataCache;
  TlbRecord* tlb;
  CacheRecord* l3Cache;
  SignatureRecord* signature;
  char* clockMhz;
};

// Every step of GetProcessor. With a null `clock` the measurement is skipped
// and the clock text is left as the caller filled it; without CPUID or a
// time-stamp counter it is "0".
void IdentifyProcessor(Processor& cpu, CpuidSnapshot& snapshot, Platform* clock,
                       const ProcessorOutputs& out);

}  // namespace vornix
