#include "decode/decode.h"

#include "decode/flags.h"

#include <cstring>

namespace vornix {
namespace decode {
namespace {

std::string Text12(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  char bytes[12];
  std::memcpy(bytes, &a, 4);
  std::memcpy(bytes + 4, &b, 4);
  std::memcpy(bytes + 8, &c, 4);
  std::string text;
  for (char ch : bytes) {
    if (ch != '\0') text += ch;
  }
  return text;
}

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

Leaves::Leaves(Processor& processor) : cpu(processor) {
  const CpuidRegs leaf0 = cpu.Cpuid(0);
  highest = leaf0.eax;
  vendorId = Text12(leaf0.ebx, leaf0.edx, leaf0.ecx);
  const std::uint32_t top = cpu.Cpuid(0x80000000).eax;
  // Parts without extended leaves answer with anything, often a standard leaf.
  if ((top & 0xFFFF0000) == 0x80000000) highestExtended = top;
}

bool Leaves::Has(std::uint32_t leaf) const {
  return leaf < 0x80000000 ? leaf <= highest : highestExtended != 0 && leaf <= highestExtended;
}

CpuidRegs Leaves::Get(std::uint32_t leaf, std::uint32_t subleaf) const {
  return Has(leaf) ? cpu.Cpuid(leaf, subleaf) : CpuidRegs{};
}

DisplaySignature SignatureOf(std::uint32_t eax) {
  const unsigned family = (eax >> 8) & 0xF;
  const unsigned model = (eax >> 4) & 0xF;
  DisplaySignature s;
  s.stepping = eax & 0xF;
  // Extended family counts from base family 15, extended model from family 6
  // (as Linux reads it; Zhaoxin's family 7 parts use it too).
  s.family = family == 0xF ? family + ((eax >> 20) & 0xFF) : family;
  s.model = family >= 6 ? model + (((eax >> 16) & 0xF) << 4) : model;
  return s;
}

}  // namespace decode

DecodedProcessor Decode(Processor& cpu) {
  DecodedProcessor d;
  if (!cpu.CpuidAvailable()) return d;
  const decode::Leaves leaves(cpu);
  d.vendorId = leaves.vendorId;
  if (leaves.Has(0x80000004)) {
    std::string brand;
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
      const CpuidRegs r = cpu.Cpuid(leaf);
      for (std::uint32_t word : {r.eax, r.ebx, r.ecx, r.edx}) {
        char bytes[4];
        std::memcpy(bytes, &word, 4);
        brand.append(bytes, 4);
      }
    }
    d.brand = decode::Trimmed(brand.substr(0, brand.find('\0')));
  }
  if (leaves.Has(1)) {
    const CpuidRegs leaf1 = cpu.Cpuid(1);
    d.signature = decode::SignatureOf(leaf1.eax);
    d.microarchitecture = decode::Microarchitecture(d.vendorId, *d.signature);
    d.hypervisor = (leaf1.ecx >> 31) != 0;
    // Only then: on bare metal leaf 0x40000000 is whatever the part answers
    // for an unknown leaf.
    if (d.hypervisor) {
      const CpuidRegs hv = cpu.Cpuid(0x40000000);
      d.hypervisorVendor = decode::Text12(hv.ebx, hv.ecx, hv.edx);
      for (char& c : d.hypervisorVendor) {
        if (c < 0x20 || c > 0x7E) c = '?';  // a text for people, whatever the bytes
      }
    }
  }
  const decode::FlagSupport support = decode::JudgeFlags(leaves);
  for (std::size_t i = 0; i < decode::FlagTable().size(); ++i) {
    if (support.of[i] == decode::Support::Absent) continue;
    d.flags.emplace_back(decode::FlagTable()[i].name);
    if (support.of[i] == decode::Support::NotEnabled) d.disabledFlags.emplace_back(decode::FlagTable()[i].name);
  }
  d.x86_64Level = decode::X86_64Level(support);
  d.syntheticFlags = decode::SyntheticFlags(leaves);
  d.caches = decode::Caches(leaves);
  d.tlbs = decode::Tlbs(leaves);
  return d;
}

namespace {

// CPUID answers given by a function, as a processor.
class AnsweringProcessor : public Processor {
 public:
  explicit AnsweringProcessor(const CpuidFunction& cpuid) : cpuid_(cpuid) {}
  bool CpuidAvailable() override { return true; }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    const CpuidAnswer a = cpuid_(leaf, subleaf);
    return {a.eax, a.ebx, a.ecx, a.edx};
  }
  bool GuardedCpuidLeaf0() override { return true; }
  bool TrySse() override { return false; }
  std::uint64_t SerializedTimestamp() override { return 0; }
  int ReadCyrixDir0() override { return -1; }

 private:
  const CpuidFunction& cpuid_;
};

}  // namespace

DecodedProcessor DecodeProcessor() { return Decode(SystemProcessor()); }

DecodedProcessor DecodeProcessor(const CpuidFunction& cpuid) {
  if (!cpuid) return {};
  AnsweringProcessor cpu(cpuid);
  return Decode(cpu);
}

}  // namespace vornix
