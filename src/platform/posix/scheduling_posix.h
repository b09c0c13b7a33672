// The calling thread's scheduling, read from the kernel itself (pthread's
// cached policy misses what was set behind its back) and packed into one
// PriorityValue: policy, real-time priority, nice value and reset-on-fork.
// A SCHED_DEADLINE thread, or one the kernel will not describe, reads as
// kLeaveAlone, which every Set ignores.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vornix {

inline constexpr PriorityValue kLeaveAlone = -1;

PriorityValue ReadThreadScheduling();
// kLeaveAlone unless the thread may go higher than it is: real-time FIFO at
// the highest priority the process may take, its nice value and flags kept.
PriorityValue RaisedThreadScheduling();
// kLeaveAlone unless the thread is in a fair class: as it is, with a time
// slice of `ns` (Linux 6.12 on; older kernels ignore the slice).
PriorityValue ShortSliceScheduling(std::uint32_t ns);
// Ignores kLeaveAlone and what the thread is known to have already; a
// refusal is ignored too.
void WriteThreadScheduling(PriorityValue value);

}  // namespace vornix
