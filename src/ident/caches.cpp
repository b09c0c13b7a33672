#include "cpu/cpu_probe.h"

namespace vornix {

void CpuProbe::DescribeCaches(CacheRecord&, CacheRecord&, CacheRecord&, TlbRecord&, CacheRecord&) const {}

void CpuProbe::DescribeCachesExtended(CacheRecord&, CacheRecord&, TlbRecord&) const {}

}  // namespace vornix
