// One naming step per maker. Each answers the model name for a processor
// whose vendor ID it owns, or null when its tables assign none.
#pragma once

namespace vornix {

class CpuProbe;

const char* IntelModelName(const CpuProbe& probe);
const char* AmdModelName(const CpuProbe& probe);
const char* CyrixModelName(const CpuProbe& probe);
const char* NexGenModelName(const CpuProbe& probe);
const char* CentaurModelName(const CpuProbe& probe);
const char* RiseModelName(const CpuProbe& probe);
const char* TransmetaModelName(const CpuProbe& probe);
const char* UmcModelName(const CpuProbe& probe);

}  // namespace vornix
