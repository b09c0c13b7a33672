// The multiboot image's own pieces: it runs in ring 0 with nothing below it.
#pragma once

namespace vornix::bare {

// The exit status for a fault no trial takes.
inline constexpr int kExitFault = 1;

// An IDT for the processor's 32 exception vectors, loaded: a fault on the
// current trial's instructions resumes at the trial's exit, any other fault
// stops the machine with a message.
void InstallExceptionHandlers();

// The machine stops, through qemu's isa-debug-exit where it is.
[[noreturn]] void Exit(int status);

}  // namespace vornix::bare
