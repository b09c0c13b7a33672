// The multiboot image's fault guard. In ring 0 the processor's exceptions
// come straight to our IDT; the one rule of every guard applies: a fault on
// the current trial's instructions continues at the trial's exit (the
// interrupt frame's EIP moved, then IRET), anything else stops the machine
// with the vector and the address. One processor, one thread: the current
// trial is a plain global.
#include <cstdint>

#include "base/text.h"
#include "platform/bare/ring0.h"
#include "platform/trial.h"

// One entry stub per vector. The processor pushes an error code for 8,
// 10-14, 17, 21, 29 and 30; the others push a zero in its place, so every
// frame has the same shape.
#define VORNIX_ISR(n) "vornix_isr" #n ":\n pushl $0\n pushl $" #n "\n jmp vornix_isr_common\n"
#define VORNIX_ISR_CODE(n) "vornix_isr" #n ":\n pushl $" #n "\n jmp vornix_isr_common\n"

__asm__(
    ".text\n"
    VORNIX_ISR(0) VORNIX_ISR(1) VORNIX_ISR(2) VORNIX_ISR(3)
    VORNIX_ISR(4) VORNIX_ISR(5) VORNIX_ISR(6) VORNIX_ISR(7)
    VORNIX_ISR_CODE(8) VORNIX_ISR(9) VORNIX_ISR_CODE(10) VORNIX_ISR_CODE(11)
    VORNIX_ISR_CODE(12) VORNIX_ISR_CODE(13) VORNIX_ISR_CODE(14) VORNIX_ISR(15)
    VORNIX_ISR(16) VORNIX_ISR_CODE(17) VORNIX_ISR(18) VORNIX_ISR(19)
    VORNIX_ISR(20) VORNIX_ISR_CODE(21) VORNIX_ISR(22) VORNIX_ISR(23)
    VORNIX_ISR(24) VORNIX_ISR(25) VORNIX_ISR(26) VORNIX_ISR(27)
    VORNIX_ISR(28) VORNIX_ISR_CODE(29) VORNIX_ISR_CODE(30) VORNIX_ISR(31)
    "vornix_isr_common:\n"
    "pushal\n"
    "cld\n"
    "pushl %esp\n"
    "call vornix_multiboot_exception\n"
    "addl $4, %esp\n"
    "popal\n"
    "addl $8, %esp\n"  // vector and error code
    "iret\n"

    ".section .rodata\n"
    ".align 4\n"
    "vornix_isr_table:\n"
    ".long vornix_isr0, vornix_isr1, vornix_isr2, vornix_isr3\n"
    ".long vornix_isr4, vornix_isr5, vornix_isr6, vornix_isr7\n"
    ".long vornix_isr8, vornix_isr9, vornix_isr10, vornix_isr11\n"
    ".long vornix_isr12, vornix_isr13, vornix_isr14, vornix_isr15\n"
    ".long vornix_isr16, vornix_isr17, vornix_isr18, vornix_isr19\n"
    ".long vornix_isr20, vornix_isr21, vornix_isr22, vornix_isr23\n"
    ".long vornix_isr24, vornix_isr25, vornix_isr26, vornix_isr27\n"
    ".long vornix_isr28, vornix_isr29, vornix_isr30, vornix_isr31\n"
    ".text\n");

extern "C" const std::uint32_t vornix_isr_table[32];

namespace vornix {
namespace {

// What the stubs leave on the stack: PUSHAL's eight, the vector, the error
// code, and the processor's frame (no privilege change: EIP, CS, EFLAGS).
struct ExceptionFrame {
  std::uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  std::uint32_t vector, error;
  std::uint32_t eip, cs, eflags;
};

struct Gate {
  std::uint16_t offsetLow;
  std::uint16_t selector;
  std::uint8_t zero;
  std::uint8_t type;  // present, ring 0, 32-bit interrupt gate
  std::uint16_t offsetHigh;
};
static_assert(sizeof(Gate) == 8);

struct [[gnu::packed]] TableRegister {
  std::uint16_t limit;
  std::uint32_t base;
};

Gate g_idt[32];
const TrialSite* volatile g_site = nullptr;

constexpr char kHex[] = "0123456789ABCDEF";

void Hex(char* out, std::uint32_t value) {
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kHex[value & 0xF];
}

}  // namespace

int RunTrial(const TrialSite& site, unsigned argument) {
  return RunAsCurrent(g_site, site, argument);
}

// Ring 0 has the ports.
bool GrantCyrixPorts() { return true; }
void ReleaseCyrixPorts() {}

namespace bare {

void InstallExceptionHandlers() {
  // The gates use the code segment the loader left us in.
  std::uint16_t cs;
  __asm__ __volatile__("movw %%cs, %0" : "=r"(cs));
  for (unsigned v = 0; v < 32; ++v) {
    const std::uint32_t at = vornix_isr_table[v];
    g_idt[v] = Gate{static_cast<std::uint16_t>(at), cs, 0, 0x8E, static_cast<std::uint16_t>(at >> 16)};
  }
  const TableRegister idtr{sizeof g_idt - 1, reinterpret_cast<std::uint32_t>(g_idt)};
  __asm__ __volatile__("lidt %0" : : "m"(idtr));
}

}  // namespace bare
}  // namespace vornix

extern "C" [[gnu::used]] void vornix_multiboot_exception(vornix::ExceptionFrame* frame) {
  using namespace vornix;
  const TrialSite* site = g_site;
  if (site != nullptr && site->Raised(frame->eip)) {
    frame->eip = static_cast<std::uint32_t>(site->Resume());
    return;
  }
  char message[64];
  char* p = message;
  CopyText(p, "vornix-multiboot: exception ");
  p += TextLength(p);
  FormatDecimal(static_cast<std::int32_t>(frame->vector), p);
  p += TextLength(p);
  CopyText(p, " at EIP ");
  p += TextLength(p);
  Hex(p, frame->eip);
  p += 8;
  *p++ = '\n';
  bare::DebugConsoleWrite(message, static_cast<std::size_t>(p - message));
  bare::Exit(bare::kExitFault);
}
