// The multiboot image's own pieces: it runs in ring 0 with nothing below it.
// The entry and the fault guard both speak through qemu's two ports, so
// those stand here, and neither file calls into the other's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix::bare {

// The exit status for a fault no trial takes.
inline constexpr int kExitFault = 1;

inline constexpr std::uint16_t kDebugConsole = 0xE9;
inline constexpr std::uint16_t kDebugExit = 0xF4;

inline void OutByte(std::uint16_t port, std::uint8_t value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}

// Every byte to the debug console port.
inline void DebugConsoleWrite(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) OutByte(kDebugConsole, static_cast<std::uint8_t>(bytes[i]));
}

// The machine stops, through qemu's isa-debug-exit where it is: qemu ends
// with (status << 1) | 1; without the device, stop here.
[[noreturn]] inline void Exit(int status) {
  OutByte(kDebugExit, static_cast<std::uint8_t>(status));
  for (;;) __asm__ __volatile__("cli\n\thlt");
}

// An IDT for the processor's 32 exception vectors, loaded: a fault on the
// current trial's instructions resumes at the trial's exit, any other fault
// stops the machine with a message.
void InstallExceptionHandlers();

}  // namespace vornix::bare
