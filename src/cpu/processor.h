// The processor as the library sees it: every instruction that asks the
// hardware something goes through this interface, so the same identification
// code runs on the real part, a recorded dump or a test double.
#pragma once

#include <cstdint>

namespace vornix {

struct CpuidRegs {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
  friend bool operator==(const CpuidRegs&, const CpuidRegs&) = default;
};

class Processor {
 public:

  // Whether bit 21 of EFLAGS (the ID flag) can be toggled.
  virtual bool CpuidAvailable() = 0;

  // CPUID with EAX = leaf and ECX = subleaf. Derived classes bring the
  // one-argument form back with `using Processor::Cpuid`.
  virtual CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) = 0;
  // The leaves the tables read have no subleaves; ECX is then zero.
  CpuidRegs Cpuid(std::uint32_t leaf) { return Cpuid(leaf, 0); }

  // CPUID leaf 0 with EBX, ECX and EDX cleared, under the fault guard: false
  // when the instruction raised anything.
  virtual bool GuardedCpuidLeaf0() = 0;

  // ORPS XMM0, XMM0 under the fault guard: false when it raised anything.
  virtual bool TrySse() = 0;

  // CPUID to serialise, then RDTSC: the full 64-bit count.
  virtual std::uint64_t SerializedTimestamp() = 0;
  // RDTSC alone: tens of cycles where CPUID may cost thousands (it traps to
  // a hypervisor), for reads bracketing another clock's. Not serialised, so
  // it may run a few instructions early.
  virtual std::uint64_t Timestamp() { return SerializedTimestamp(); }

  // Cyrix DIR0: 0xFE to port 0x22, then a byte from port 0x23; -1 when the
  // platform refuses the port access.
  virtual int ReadCyrixDir0() = 0;

  // XGETBV with ECX = 0: the state components the system saves (XCR0).
  // Asked only where leaf 1 ECX bit 27 (OSXSAVE) is set, as XGETBV faults
  // elsewhere. False where this processor cannot tell, as a recording
  // without it or the DLL's own, which never asks.
  virtual bool ReadXcr0(std::uint64_t& /*xcr0*/) { return false; }

  // Of those, the components this process may use now, where the system
  // grants some only on request (Linux's AMX tiles); all of them elsewhere.
  virtual std::uint64_t PermittedXstate() { return ~std::uint64_t{0}; }

  // The flags the running kernel lists for this processor (Linux's "flags"
  // line in /proc/cpuinfo), names between blanks; null where that view
  // cannot be had: another system, no /proc, a recording without it.
  virtual const char* KernelFlags() { return nullptr; }

 protected:
  // Never destroyed through this interface: the real one lives for ever and
  // needs no destructor run.
  ~Processor() = default;
};

// The processor this code runs on.
Processor& RealProcessor();
// The same, with what the system lets this process use of it (XCR0 and
// its grants): for the decoded view, never in the DLL.
Processor& SystemProcessor();

}  // namespace vornix
