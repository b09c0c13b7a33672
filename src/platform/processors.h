// The machine's logical processors, each read on itself: for the decoded
// view, which reads each one's own answers. Hosted code, never in the DLL.
#pragma once

#include <functional>

namespace vornix {

// Calls `visit` once for each logical processor the process may run on, on a
// thread of the library's own pinned to that processor; the threads run at
// once, so `visit` must be safe to call concurrently. The caller's thread
// keeps its affinity, priority and signal mask. `cpu` is the system's number
// for the processor, `index` its place among the `count` processors the walk
// may try, in the system's order: `prepare(count)` runs once, on the
// caller's thread, before any visit, so that each visit can write its own
// slot; the slots of those not visited stay as they were. Returns how many
// processors are online and were not visited: those the process may not run
// on, and those no thread could be made for or put on. Where no thread can
// be started or pinned, `visit(cpu, 0)` runs once on the caller's thread and
// every other online processor counts as not visited. What `visit` throws is
// thrown again on the caller's thread once the walk has ended (the first
// processor's, where several throw); a thread whose visit threw reads no
// further processors. `meanwhile` (if given) runs on the caller's thread
// while the visits do; what it throws is thrown again once they have ended.
// `aside` (if given) runs meanwhile on a thread of its own, made before the
// visits' and on no processor in particular, where the system can run it
// beside the caller's thread; on the caller's thread after `meanwhile` where
// no thread can be made for it. What it throws is thrown again as
// `meanwhile`'s is, after it.
// Where `shortfall` is given, it tells which of the processors not visited
// went so for want of resources (no thread could be made for them: a limit
// on threads or on memory), so that the caller need not take the walk for
// the machine; a processor the system refused (a policy, a processor taken
// offline) is not among them.
struct WalkShortfall {
  unsigned processors = 0;
  int error = 0;  // errno's value for why (EAGAIN, ENOMEM)
};
unsigned ForEachProcessor(const std::function<void(unsigned count)>& prepare,
                          const std::function<void(unsigned cpu, unsigned index)>& visit,
                          const std::function<void()>& meanwhile = {}, WalkShortfall* shortfall = nullptr,
                          const std::function<void()>& aside = {});

// The same, for a visit that needs no slot of its own.
inline unsigned ForEachProcessor(const std::function<void(unsigned cpu)>& visit) {
  return ForEachProcessor([](unsigned) {}, [&visit](unsigned cpu, unsigned) { visit(cpu); });
}

}  // namespace vornix
