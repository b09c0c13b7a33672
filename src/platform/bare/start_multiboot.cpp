// The multiboot image's entry: a multiboot (version 1) loader leaves the
// processor in 32-bit protected mode, paging off, interrupts off, with flat
// segments, and calls the entry with EAX = 0x2BADB002 and EBX pointing at
// its information record. Output goes to the debug console port 0xE9; the
// end is a write to qemu's isa-debug-exit device.
#include <cstddef>
#include <cstdint>

#include "platform/bare/output.h"
#include "platform/bare/ring0.h"

__asm__(
    ".section .multiboot, \"a\"\n"
    ".align 4\n"
    ".long 0x1BADB002\n"   // magic
    ".long 0\n"            // flags: an ELF image, nothing asked of the loader
    ".long -0x1BADB002\n"  // checksum

    ".text\n"
    ".globl vornix_multiboot_entry\n"
    ".type vornix_multiboot_entry, @function\n"
    "vornix_multiboot_entry:\n"
    "cli\n"
    "cld\n"
    "movl $vornix_stack_top, %esp\n"
    "movl %eax, %esi\n"
    // A loader need not clear what the image leaves uninitialised.
    "movl $vornix_bss_begin, %edi\n"
    "movl $vornix_bss_end, %ecx\n"
    "subl %edi, %ecx\n"
    "xorl %eax, %eax\n"
    "rep stosb\n"
    "xorl %ebp, %ebp\n"
    "pushl %ebx\n"
    "pushl %esi\n"
    "call vornix_multiboot_main\n"
    "1: hlt\n"
    "jmp 1b\n"

    ".section .bss\n"
    ".align 16\n"
    ".skip 16384\n"
    "vornix_stack_top:\n"
    ".text\n");

namespace vornix::bare {
namespace {

constexpr std::uint32_t kLoaderMagic = 0x2BADB002;
constexpr std::uint32_t kInfoHasCommandLine = 1u << 2;

// The loader's information record, as far as the command line.
struct MultibootInfo {
  std::uint32_t flags;
  std::uint32_t memLower;
  std::uint32_t memUpper;
  std::uint32_t bootDevice;
  std::uint32_t commandLine;
};

bool SameWord(const char* word, std::size_t n, const char* wanted) {
  std::size_t i = 0;
  for (; i < n && wanted[i] != '\0'; ++i) {
    if (word[i] != wanted[i]) return false;
  }
  return i == n && wanted[i] == '\0';
}

// Whether `wanted` is a whole word of the command line. GRUB 2 passes the
// arguments alone, qemu's -kernel and GRUB Legacy put the image's path
// first: the path is not the bare word, so every word counts.
bool CommandLineHas(const MultibootInfo* info, const char* wanted) {
  if ((info->flags & kInfoHasCommandLine) == 0 || info->commandLine == 0) return false;
  const char* p = reinterpret_cast<const char*>(info->commandLine);
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    const char* word = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (p != word && SameWord(word, static_cast<std::size_t>(p - word), wanted)) return true;
  }
  return false;
}

// What an operating system that supports SSE does: the FPU present and
// usable (EM and TS clear, MP and NE set), then CR4.OSFXSR and
// CR4.OSXMMEXCPT. Without it ORPS raises #UD, as the trial expects. Asked
// for on a real 486, which has no CR4, this faults and the machine stops.
void EnableSse() {
  std::uint32_t cr0;
  __asm__ __volatile__("movl %%cr0, %0" : "=r"(cr0));
  cr0 = (cr0 & ~std::uint32_t{0x4 | 0x8}) | 0x2 | 0x20;
  __asm__ __volatile__("movl %0, %%cr0\n\tfninit" : : "r"(cr0));
  std::uint32_t cr4;
  __asm__ __volatile__("movl %%cr4, %0" : "=r"(cr4));
  cr4 |= 0x200 | 0x400;
  __asm__ __volatile__("movl %0, %%cr4" : : "r"(cr4));
}

}  // namespace

void Write(const char* bytes, std::size_t n) { DebugConsoleWrite(bytes, n); }

}  // namespace vornix::bare

extern "C" [[noreturn, gnu::used]] void vornix_multiboot_main(std::uint32_t magic, const void* info) {
  using namespace vornix::bare;
  if (magic != kLoaderMagic) {
    static constexpr char kNotMultiboot[] = "vornix-multiboot: not started by a multiboot loader\n";
    Write(kNotMultiboot, sizeof kNotMultiboot - 1);
    Exit(kExitFault);
  }
  InstallExceptionHandlers();
  if (CommandLineHas(static_cast<const MultibootInfo*>(info), "osfxsr")) EnableSse();
  Exit(ReportMain());
}
