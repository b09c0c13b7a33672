// Windows 95 lets the instructions through; NT refuses them as privileged,
// and the trial's guard takes that.
#include "platform/port_io.h"

namespace vornix {

bool GrantCyrixPorts() { return true; }
void ReleaseCyrixPorts() {}

}  // namespace vornix
