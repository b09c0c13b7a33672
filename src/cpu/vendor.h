// The maker, known once from leaf 0: one enumerator per vendor ID text, so
// that "GenuineTMx86" and "TransmetaCPU" stay apart where the legacy tables
// tell them apart. Freestanding: the DLL uses it too.
#pragma once

#include <cstdint>

#include "cpu/processor.h"

namespace vornix {

enum class Vendor : std::uint8_t {
  Unknown,
  Intel,
  Amd,
  AmdSample,  // "AMD ISBETTER", early K5 samples
  Umc,
  Cyrix,
  NexGen,
  Centaur,  // IDT, VIA and Zhaoxin's first parts
  Rise,
  Transmeta,
  TransmetaCpu,
  Nsc,
  Sis,
  Vortex,
  Rdc,
  Hygon,
  Zhaoxin,
  Via,
  VirtualCpu,  // Microsoft's x86 emulator on Arm
};

struct VendorIdRow {
  Vendor vendor;
  const char* id;  // at most 12 bytes; a shorter one ends with a zero byte
};

inline constexpr VendorIdRow kVendorIds[] = {
    {Vendor::Intel, "GenuineIntel"},
    {Vendor::Amd, "AuthenticAMD"},
    {Vendor::AmdSample, "AMD ISBETTER"},
    {Vendor::Umc, "UMC UMC UMC"},
    {Vendor::Cyrix, "CyrixInstead"},
    {Vendor::NexGen, "NexGenDriven"},
    {Vendor::Centaur, "CentaurHauls"},
    {Vendor::Rise, "RiseRiseRise"},
    {Vendor::Transmeta, "GenuineTMx86"},
    {Vendor::TransmetaCpu, "TransmetaCPU"},
    {Vendor::Nsc, "Geode by NSC"},
    {Vendor::Sis, "SiS SiS SiS "},
    {Vendor::Vortex, "Vortex86 SoC"},
    {Vendor::Rdc, "Genuine  RDC"},
    {Vendor::Hygon, "HygonGenuine"},
    {Vendor::Zhaoxin, "  Shanghai  "},
    {Vendor::Via, "VIA VIA VIA "},
    {Vendor::VirtualCpu, "Virtual CPU "},
};

// Three registers' bytes in the order given, each lowest byte first.
constexpr void StoreRegisterBytes(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint8_t (&out)[12]) {
  const std::uint32_t words[3] = {a, b, c};
  for (int i = 0; i < 12; ++i) out[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

// Leaf 0 spells the vendor ID in EBX, EDX, ECX.
constexpr void StoreVendorBytes(const CpuidRegs& leaf0, std::uint8_t (&out)[12]) {
  StoreRegisterBytes(leaf0.ebx, leaf0.edx, leaf0.ecx, out);
}

// The text is the bytes up to the first zero (all twelve when there is
// none), compared whole and case-sensitively.
constexpr Vendor VendorOf(const std::uint8_t (&bytes)[12]) {
  for (const VendorIdRow& row : kVendorIds) {
    int i = 0;
    while (i < 12 && row.id[i] != '\0' && static_cast<char>(bytes[i]) == row.id[i]) ++i;
    if (i == 12 || (row.id[i] == '\0' && bytes[i] == 0)) return row.vendor;
  }
  return Vendor::Unknown;
}

constexpr Vendor VendorOf(const CpuidRegs& leaf0) {
  std::uint8_t bytes[12] = {};
  StoreVendorBytes(leaf0, bytes);
  return VendorOf(bytes);
}

}  // namespace vornix
