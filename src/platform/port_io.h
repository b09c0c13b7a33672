// The Cyrix configuration registers: index to port 0x22, data from 0x23.
#pragma once

#include <cstdint>

namespace vornix {

// The register's byte, or -1 when the platform refuses the port access.
int ReadCyrixConfigRegister(std::uint8_t index);

// The platform's side: the right to use ports 0x22 and 0x23 for one read,
// asked for and handed back. Where the instructions themselves are refused
// (Windows NT), the trial's guard takes the fault.
bool GrantCyrixPorts();
void ReleaseCyrixPorts();

}  // namespace vornix
