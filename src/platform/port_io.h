// The Cyrix configuration registers: index to port 0x22, data from 0x23.
#pragma once

#include <cstdint>

namespace vornix {

// The register's byte, or -1 when the platform refuses the port access.
int ReadCyrixConfigRegister(std::uint8_t index);

}  // namespace vornix
