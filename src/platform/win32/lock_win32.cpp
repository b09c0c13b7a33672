// A flag taken with InterlockedExchange, which every Windows since 95 has.
// Waiters sleep: the holder is inside a two-second measurement anyway.
#include <windows.h>

#include "platform/lock.h"

namespace vornix {
namespace {
LONG volatile g_held = 0;
}

void LockIdentification() {
  while (InterlockedExchange(const_cast<LONG*>(&g_held), 1) != 0) ::Sleep(1);
}

void UnlockIdentification() { InterlockedExchange(const_cast<LONG*>(&g_held), 0); }

}  // namespace vornix
