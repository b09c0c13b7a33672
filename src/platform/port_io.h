// The Cyrix configuration registers: index to port 0x22, data from 0x23.
#pragma once

#include <cstdint>
#include <optional>

namespace vornix {

// Empty when the platform refuses the port access.
std::optional<std::uint8_t> ReadCyrixConfigRegister(std::uint8_t index);

}  // namespace vornix
