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

// Where makers' leaves differ, one row per vendor ID above, in its order;
// the columns:
// - amdCacheLeaves: 0x80000005 and 0x80000006 describe caches and TLBs in
//   AMD's layout (AMD's APM vol. 3, appendix E). Intel's SDM (vol. 2A,
//   CPUID) leaves 0x80000005 reserved; Cyrix's MediaGX answers it with
//   leaf-2 style bytes. Linux reads them so for Centaur's and Transmeta's
//   parts too (cpu_detect_cache_sizes, in centaur.c and transmeta.c);
//   Zhaoxin's are Centaur's designs.
// - intelDescriptors: leaf 2's bytes mean what the SDM's descriptor table
//   says; VIA's and Zhaoxin's parts answer with Intel's codes, Cyrix's
//   MediaGXm and NSC's Geode GX1 with codes of their own.
// - amdTopology: packages, cores, caches and core types come from AMD's
//   leaves 0x8000001D, 0x8000001E and 0x80000026 (APM vol. 3, appendix E),
//   not Intel's 4, 0xB, 0x1F and 0x1A; Hygon's Dhyana is AMD's Zen (Linux's
//   hygon.c).
// - ownLeaves: the first leaf of the maker's own range past 0x80000000's,
//   bounded by its EAX; 0 for none. Transmeta's 0x80860000 (Linux's
//   transmeta.c), Centaur's 0xC0000000 (VIA's PadLock programming guide;
//   Linux's centaur.c and zhaoxin.c).
struct VendorTraits {
  Vendor vendor;
  bool amdCacheLeaves;
  bool intelDescriptors;
  bool amdTopology;
  std::uint32_t ownLeaves;
};

inline constexpr VendorTraits kVendorTraits[] = {
    // vendor              AMD 0x80000005  Intel leaf 2  AMD topology  own range
    {Vendor::Intel,        false,          true,         false,        0},
    {Vendor::Amd,          true,           false,        true,         0},
    {Vendor::AmdSample,    false,          false,        false,        0},  // K5 samples: no extended leaves
    {Vendor::Umc,          false,          false,        false,        0},
    {Vendor::Cyrix,        false,          false,        false,        0},
    {Vendor::NexGen,       false,          false,        false,        0},
    {Vendor::Centaur,      true,           true,         false,        0xC0000000},
    {Vendor::Rise,         false,          false,        false,        0},
    {Vendor::Transmeta,    true,           false,        false,        0x80860000},
    {Vendor::TransmetaCpu, true,           false,        false,        0x80860000},
    {Vendor::Nsc,          false,          false,        false,        0},
    {Vendor::Sis,          false,          false,        false,        0},
    {Vendor::Vortex,       false,          false,        false,        0},
    {Vendor::Rdc,          false,          false,        false,        0},
    {Vendor::Hygon,        true,           false,        true,         0},
    {Vendor::Zhaoxin,      true,           true,         false,        0xC0000000},
    {Vendor::Via,          true,           false,        false,        0},
    {Vendor::VirtualCpu,   true,           false,        false,        0},  // as Windows on Arm's emulator answers
};

constexpr bool TraitsFollowTheVendorIds() {
  if (sizeof kVendorTraits / sizeof kVendorTraits[0] != sizeof kVendorIds / sizeof kVendorIds[0]) return false;
  for (unsigned i = 0; i < sizeof kVendorIds / sizeof kVendorIds[0]; ++i) {
    if (kVendorTraits[i].vendor != kVendorIds[i].vendor) return false;
  }
  return true;
}
static_assert(TraitsFollowTheVendorIds(), "one traits row per vendor ID, in the same order");

// An unknown maker's leaves are read as no maker's in particular.
inline constexpr VendorTraits kNoTraits{Vendor::Unknown, false, false, false, 0};

constexpr const VendorTraits& TraitsOf(Vendor vendor) {
  for (const VendorTraits& row : kVendorTraits) {
    if (row.vendor == vendor) return row;
  }
  return kNoTraits;
}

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
