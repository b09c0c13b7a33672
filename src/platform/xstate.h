// What the system grants this process of the state XSAVE manages, beyond
// what XCR0 enables: hosted code, never in the DLL.
#pragma once

#include <cstdint>

namespace vornix {

// The state components this process may use now, where the system grants
// some only on request (Linux's AMX tiles); all bits set elsewhere. One
// system call, no allocation and no lock: signal handlers reach it.
std::uint64_t PermittedXstateComponents();

}  // namespace vornix
