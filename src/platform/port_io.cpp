#include "platform/port_io.h"

#include "platform/trial.h"

#if defined(__linux__)
#include <sys/io.h>
#endif

namespace vornix {
namespace {

// Linux hands out port rights per process; ask for just these two.
bool PortsGranted() {
#if defined(__linux__)
  return ioperm(0x22, 2, 1) == 0;
#else
  return true;  // Windows NT refuses at the instruction; the trial's guard takes it
#endif
}

void ReleasePorts() {
#if defined(__linux__)
  ioperm(0x22, 2, 0);
#endif
}

}  // namespace

int ReadCyrixConfigRegister(std::uint8_t index) {
  if (!PortsGranted()) return -1;
  const int value = RunTrial(Trial::CyrixRegister, index);
  ReleasePorts();
  return value;
}

}  // namespace vornix
