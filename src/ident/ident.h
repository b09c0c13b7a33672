// What the legacy records say of a probed processor: its names and its
// caches, from the tables of src/ident. Freestanding: the DLL's own.
#pragma once

#include "cpu/cpu_probe.h"
#include "vornix/vornix.h"

namespace vornix {

// The names come from the tables, so they outlive the probe.
// vendor_name.cpp
const char* VendorName(const CpuProbe& probe);
// model_name.cpp
const char* ModelName(const CpuProbe& probe);

// caches.cpp: leaf 2's descriptor bytes (Intel), and the bytes of
// 0x80000005 for everyone else.
void DescribeCaches(const CpuProbe& probe, CacheRecord& l1Data, CacheRecord& l1Code, CacheRecord& l2,
                    TlbRecord& tlb, CacheRecord& l3);
void DescribeCachesExtended(const CpuProbe& probe, CacheRecord& l1Data, CacheRecord& l1Code, TlbRecord& tlb);

}  // namespace vornix
