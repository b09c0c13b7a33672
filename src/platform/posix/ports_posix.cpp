// Linux hands out port rights per thread. The trial asks for ports 0x22 and
// 0x23 itself, in the child that runs it (or around its window), so that
// the calling thread's own rights are never touched.
#include "platform/port_io.h"

namespace vornix {

bool GrantCyrixPorts() { return true; }
void ReleaseCyrixPorts() {}

}  // namespace vornix
