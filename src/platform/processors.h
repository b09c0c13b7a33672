// The machine's logical processors, one at a time: for the decoded view,
// which reads each one's own answers. Hosted code, never in the DLL.
#pragma once

#include <functional>

namespace vornix {

// Calls `visit` once for each logical processor the process may run on, on a
// thread of its own pinned to that processor, one after the other; the
// caller's thread keeps its affinity, priority and signal mask. `cpu` is the
// system's number for the processor. Returns how many processors are online
// and were not visited: those the process may not run on, and those the
// thread could not be put on. Where no thread can be started or pinned,
// `visit` runs once on the caller's thread and every other online processor
// counts as not visited. What `visit` throws ends the walk and is thrown
// again on the caller's thread.
unsigned ForEachProcessor(const std::function<void(unsigned cpu)>& visit);

}  // namespace vornix
