// Runs one piece of code and reports whether the processor raised an
// exception in it. A fault is taken only by the guard of the thread that
// raised it; everything else goes on to whoever handled it before.
#pragma once

namespace vornix {

// True when fn(context) completed; false when it faulted, in which case
// execution resumes here on the same thread.
bool RunGuarded(void (*fn)(void*), void* context);

}  // namespace vornix
