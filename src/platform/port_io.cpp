#include "platform/port_io.h"

#include "platform/trial.h"

namespace vornix {

int ReadCyrixConfigRegister(std::uint8_t index) {
  if (!GrantCyrixPorts()) return -1;
  const int value = RunTrial(Trial::CyrixRegister, index);
  ReleaseCyrixPorts();
  return value;
}

}  // namespace vornix
