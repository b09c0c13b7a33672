#include "platform/port_io.h"

#include "platform/fault_guard.h"

#if defined(__linux__)
#include <sys/io.h>
#endif

namespace vornix {
namespace {

constexpr std::uint16_t kIndexPort = 0x22;
constexpr std::uint16_t kDataPort = 0x23;

struct PortRead {
  std::uint8_t index;
  std::uint8_t value;
};

void ReadRegister(void* context) {
  auto* read = static_cast<PortRead*>(context);
  std::uint8_t value;
  __asm__ __volatile__("outb %b0, %w1" : : "a"(read->index), "Nd"(kIndexPort));
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(kDataPort));
  read->value = value;
}

// Linux hands out port rights per process; ask for just these two.
bool PortsGranted() {
#if defined(__linux__)
  return ioperm(kIndexPort, 2, 1) == 0;
#else
  return true;  // Windows NT refuses at the instruction; the guard catches it
#endif
}

void ReleasePorts() {
#if defined(__linux__)
  ioperm(kIndexPort, 2, 0);
#endif
}

}  // namespace

std::optional<std::uint8_t> ReadCyrixConfigRegister(std::uint8_t index) {
  if (!PortsGranted()) return std::nullopt;
  PortRead read{index, 0};
  const bool done = RunGuarded(ReadRegister, &read);
  ReleasePorts();
  if (!done) return std::nullopt;
  return read.value;
}

}  // namespace vornix
