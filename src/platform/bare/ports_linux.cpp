// Linux hands out port rights per process; ask for just these two.
#include "platform/bare/linux_syscalls.h"
#include "platform/port_io.h"

namespace vornix {

bool GrantCyrixPorts() { return bare::Syscall3(bare::kSysIoperm, 0x22, 2, 1) == 0; }
void ReleaseCyrixPorts() { bare::Syscall3(bare::kSysIoperm, 0x22, 2, 0); }

}  // namespace vornix
