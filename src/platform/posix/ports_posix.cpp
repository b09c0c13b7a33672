// Linux hands out port rights per process; ask for just these two.
#include <sys/io.h>

#include "platform/port_io.h"

namespace vornix {

bool GrantCyrixPorts() { return ioperm(0x22, 2, 1) == 0; }
void ReleaseCyrixPorts() { ioperm(0x22, 2, 0); }

}  // namespace vornix
