// Core design and product family by display signature: one table per maker,
// rows sorted by family, model and stepping. A design is named only where
// every part of the row has it; a product family only where the signature
// (or, below, the brand string's model number or a cache size) decides it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "decode/decode.h"

namespace vornix::decode {
namespace {

struct Design {
  unsigned family, firstModel, lastModel;
  const char* microarchitecture;  // nullptr: the signature serves two designs
  const char* codename;           // nullptr: the signature alone does not tell the product family
  unsigned firstStepping = 0, lastStepping = 0xF;
};

template <std::size_t N>
constexpr bool Ordered(const Design (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    const Design& b = rows[i];
    if (b.firstModel > b.lastModel || b.firstStepping > b.lastStepping || b.lastStepping > 0xF) return false;
    if (i == 0) continue;
    const Design& a = rows[i - 1];
    if (a.family < b.family) continue;
    if (a.family > b.family) return false;
    if (a.lastModel < b.firstModel) continue;
    // Only the steppings of one model (or one range) may split it.
    if (a.firstModel != b.firstModel || a.lastModel != b.lastModel || a.lastStepping >= b.firstStepping) return false;
  }
  return true;
}

// Intel: the "Processor Signatures" tables of the Software Developer's Manual
// (vol. 4, table 2-1), the processors' errata documents and datasheets, and
// the symbol in Linux's arch/x86/include/asm/intel-family.h, named on each row.
constexpr Design kIntel[] = {
    // family first last  design           codename
    {0x3, 0x00, 0x0F, "80386", nullptr},                           // Intel386: emulators answer for it
    {0x4, 0x00, 0x0F, "80486", nullptr},                           // Intel486 DX, SX, DX2, SL, SX2, DX4
    {0x5, 0x00, 0x01, "P5", "P5"},                                 // Pentium 60/66; INTEL_FAM5_START
    {0x5, 0x02, 0x02, "P5", "P54C"},                               // Pentium 75-200; INTEL_PENTIUM_75
    {0x5, 0x03, 0x03, "P5", "P24T"},                               // Pentium OverDrive for 486 sockets
    {0x5, 0x04, 0x04, "P5", "P55C"},                               // Pentium MMX; INTEL_PENTIUM_MMX
    {0x5, 0x07, 0x07, "P5", "P54C"},                               // mobile Pentium, 0.35 um
    {0x5, 0x08, 0x08, "P5", "Tillamook"},                          // mobile Pentium MMX, 0.25 um
    {0x6, 0x01, 0x01, "P6", "P6"},                                 // Pentium Pro; INTEL_PENTIUM_PRO
    {0x6, 0x03, 0x03, "P6", "Klamath"},                            // INTEL_PENTIUM_II_KLAMATH
    {0x6, 0x05, 0x05, "P6", nullptr},                              // Deschutes, Covington, Tonga, Drake
    {0x6, 0x06, 0x06, "P6", nullptr},                              // Mendocino, Dixon
    {0x6, 0x07, 0x07, "P6", "Katmai|Tanner"},                      // Tanner by its L2 below
    {0x6, 0x08, 0x08, "P6", nullptr},                              // Coppermine, Coppermine-128, Cascades
    {0x6, 0x09, 0x09, "Pentium M", "Banias", 5, 0xF},             // Pentium M B1; Timna's engineering parts below it
    {0x6, 0x0A, 0x0A, "P6", "Cascades"},                           // Pentium III Xeon, 1 or 2 MB
    {0x6, 0x0B, 0x0B, "P6", "Tualatin"},                           // INTEL_PENTIUM_III_TUALATIN
    {0x6, 0x0D, 0x0D, "Pentium M", "Dothan"},                      // INTEL_PENTIUM_M_DOTHAN
    {0x6, 0x0E, 0x0E, "Core", "Yonah"},                            // INTEL_CORE_YONAH
    {0x6, 0x0F, 0x0F, "Core 2", nullptr},                          // INTEL_CORE2_MEROM: Merom, Conroe, Woodcrest...
    {0x6, 0x16, 0x16, "Core 2", nullptr},                          // INTEL_CORE2_MEROM_L: Merom-L, Conroe-L
    {0x6, 0x17, 0x17, "Penryn", nullptr},                          // INTEL_CORE2_PENRYN: Penryn, Wolfdale, Yorkfield...
    {0x6, 0x1A, 0x1A, "Nehalem", nullptr},                         // INTEL_NEHALEM_EP: Bloomfield, Gainestown
    {0x6, 0x1C, 0x1C, "Bonnell", nullptr},                         // INTEL_ATOM_BONNELL: Diamondville, Pineview...
    {0x6, 0x1D, 0x1D, "Penryn", "Dunnington"},                     // INTEL_CORE2_DUNNINGTON
    {0x6, 0x1E, 0x1E, "Nehalem", nullptr},                         // INTEL_NEHALEM: Lynnfield, Clarksfield...
    {0x6, 0x1F, 0x1F, "Nehalem", nullptr},                         // INTEL_NEHALEM_G: Auburndale, Havendale
    {0x6, 0x25, 0x25, "Westmere", nullptr},                        // INTEL_WESTMERE: Clarkdale, Arrandale
    {0x6, 0x26, 0x26, "Bonnell", "Lincroft"},                      // INTEL_ATOM_BONNELL_MID
    {0x6, 0x27, 0x27, "Saltwell", "Penwell"},                      // INTEL_ATOM_SALTWELL_MID
    {0x6, 0x2A, 0x2A, "Sandy Bridge", "Sandy Bridge"},             // INTEL_SANDYBRIDGE
    {0x6, 0x2C, 0x2C, "Westmere", nullptr},                        // INTEL_WESTMERE_EP: Gulftown, Westmere-EP
    {0x6, 0x2D, 0x2D, "Sandy Bridge", nullptr},                    // INTEL_SANDYBRIDGE_X: -E, -EP, -EN
    {0x6, 0x2E, 0x2E, "Nehalem", "Beckton"},                       // INTEL_NEHALEM_EX
    {0x6, 0x2F, 0x2F, "Westmere", "Westmere-EX"},                  // INTEL_WESTMERE_EX
    {0x6, 0x35, 0x35, "Saltwell", "Cloverview"},                   // INTEL_ATOM_SALTWELL_TABLET
    {0x6, 0x36, 0x36, "Saltwell", nullptr},                        // INTEL_ATOM_SALTWELL: Cedarview, Centerton
    {0x6, 0x37, 0x37, "Silvermont", "Bay Trail"},                  // INTEL_ATOM_SILVERMONT
    {0x6, 0x3A, 0x3A, "Ivy Bridge", "Ivy Bridge"},                 // INTEL_IVYBRIDGE
    {0x6, 0x3C, 0x3C, "Haswell", "Haswell"},                       // INTEL_HASWELL
    {0x6, 0x3D, 0x3D, "Broadwell", "Broadwell"},                   // INTEL_BROADWELL
    {0x6, 0x3E, 0x3E, "Ivy Bridge", nullptr},                      // INTEL_IVYBRIDGE_X: -E, -EP, -EX
    {0x6, 0x3F, 0x3F, "Haswell", nullptr},                         // INTEL_HASWELL_X: -E, -EP, -EX
    {0x6, 0x45, 0x45, "Haswell", "Haswell"},                       // INTEL_HASWELL_L
    {0x6, 0x46, 0x46, "Haswell", "Crystal Well"},                  // INTEL_HASWELL_G
    {0x6, 0x47, 0x47, "Broadwell", "Broadwell"},                   // INTEL_BROADWELL_G
    {0x6, 0x4A, 0x4A, "Silvermont", "Merrifield"},                 // INTEL_ATOM_SILVERMONT_MID
    {0x6, 0x4C, 0x4C, "Airmont", nullptr},                         // INTEL_ATOM_AIRMONT: Cherry Trail, Braswell
    {0x6, 0x4D, 0x4D, "Silvermont", nullptr},                      // INTEL_ATOM_SILVERMONT_D: Avoton, Rangeley
    {0x6, 0x4E, 0x4E, "Skylake", "Skylake"},                       // INTEL_SKYLAKE_L
    {0x6, 0x4F, 0x4F, "Broadwell", nullptr},                       // INTEL_BROADWELL_X: -E, -EP, -EX
    {0x6, 0x55, 0x55, "Skylake", nullptr, 0x0, 0x4},               // INTEL_SKYLAKE_X: -SP, -X, -W, -D
    {0x6, 0x55, 0x55, "Skylake", "Cascade Lake", 0x5, 0x7},        // CASCADELAKE_X
    {0x6, 0x55, 0x55, "Skylake", "Cooper Lake", 0xA, 0xB},         // COOPERLAKE_X
    {0x6, 0x56, 0x56, "Broadwell", "Broadwell-DE"},                // INTEL_BROADWELL_D
    {0x6, 0x57, 0x57, "Knights Landing", "Knights Landing"},       // INTEL_XEON_PHI_KNL
    {0x6, 0x5A, 0x5A, "Silvermont", "Moorefield"},                 // INTEL_ATOM_SILVERMONT_MID2 (Anniedale)
    {0x6, 0x5C, 0x5C, "Goldmont", "Apollo Lake"},                  // INTEL_ATOM_GOLDMONT
    {0x6, 0x5D, 0x5D, "Silvermont", "SoFIA"},                      // Atom x3
    {0x6, 0x5E, 0x5E, "Skylake", "Skylake"},                       // INTEL_SKYLAKE
    {0x6, 0x5F, 0x5F, "Goldmont", "Denverton"},                    // INTEL_ATOM_GOLDMONT_D
    {0x6, 0x66, 0x66, "Palm Cove", "Cannon Lake"},                 // INTEL_CANNONLAKE_L
    {0x6, 0x6A, 0x6A, "Sunny Cove", "Ice Lake-SP"},                // INTEL_ICELAKE_X
    {0x6, 0x6C, 0x6C, "Sunny Cove", "Ice Lake-D"},                 // INTEL_ICELAKE_D
    {0x6, 0x75, 0x75, "Airmont", "Lightning Mountain"},            // INTEL_ATOM_AIRMONT_NP
    {0x6, 0x7A, 0x7A, "Goldmont Plus", "Gemini Lake"},             // INTEL_ATOM_GOLDMONT_PLUS
    {0x6, 0x7D, 0x7D, "Sunny Cove", "Ice Lake"},                   // INTEL_ICELAKE
    {0x6, 0x7E, 0x7E, "Sunny Cove", "Ice Lake"},                   // INTEL_ICELAKE_L
    {0x6, 0x85, 0x85, "Knights Mill", "Knights Mill"},             // INTEL_XEON_PHI_KNM
    {0x6, 0x86, 0x86, "Tremont", nullptr},                         // INTEL_ATOM_TREMONT_D: Snow Ridge, Jacobsville
    {0x6, 0x8A, 0x8A, nullptr, "Lakefield"},                       // INTEL_LAKEFIELD: Sunny Cove and Tremont
    {0x6, 0x8C, 0x8C, "Willow Cove", "Tiger Lake"},                // INTEL_TIGERLAKE_L
    {0x6, 0x8D, 0x8D, "Willow Cove", "Tiger Lake-H"},              // INTEL_TIGERLAKE
    {0x6, 0x8E, 0x8E, "Skylake", nullptr, 0x0, 0xA},               // INTEL_KABYLAKE_L: Kaby, Amber, Coffee Lake
    {0x6, 0x8E, 0x8E, "Skylake", "Whiskey Lake", 0xB, 0xB},        // WHISKEYLAKE_L
    {0x6, 0x8E, 0x8E, "Skylake", nullptr, 0xC, 0xF},               // Whiskey, Amber, Comet Lake
    {0x6, 0x8F, 0x8F, "Golden Cove", "Sapphire Rapids"},           // INTEL_SAPPHIRERAPIDS_X
    {0x6, 0x96, 0x96, "Tremont", "Elkhart Lake"},                  // INTEL_ATOM_TREMONT
    {0x6, 0x97, 0x97, "Golden Cove", "Alder Lake-S"},              // INTEL_ALDERLAKE; no type stated: P-cores alone
    {0x6, 0x9A, 0x9A, nullptr, "Alder Lake"},                      // INTEL_ALDERLAKE_L: -P, -U
    {0x6, 0x9C, 0x9C, "Tremont", "Jasper Lake"},                   // INTEL_ATOM_TREMONT_L
    {0x6, 0x9D, 0x9D, "Sunny Cove", "Spring Hill"},                // INTEL_ICELAKE_NNPI
    {0x6, 0x9E, 0x9E, "Skylake", "Kaby Lake", 0x0, 0x9},           // INTEL_KABYLAKE
    {0x6, 0x9E, 0x9E, "Skylake", "Coffee Lake", 0xA, 0xD},         // COFFEELAKE
    {0x6, 0xA5, 0xA5, "Skylake", "Comet Lake"},                    // INTEL_COMETLAKE
    {0x6, 0xA6, 0xA6, "Skylake", "Comet Lake"},                    // INTEL_COMETLAKE_L
    {0x6, 0xA7, 0xA7, "Cypress Cove", "Rocket Lake"},              // INTEL_ROCKETLAKE
    {0x6, 0xAA, 0xAA, nullptr, "Meteor Lake"},                     // INTEL_METEORLAKE_L
    {0x6, 0xAC, 0xAC, nullptr, "Meteor Lake"},                     // INTEL_METEORLAKE
    {0x6, 0xAD, 0xAD, "Redwood Cove", "Granite Rapids"},           // INTEL_GRANITERAPIDS_X
    {0x6, 0xAE, 0xAE, "Redwood Cove", "Granite Rapids-D"},         // INTEL_GRANITERAPIDS_D
    {0x6, 0xAF, 0xAF, "Crestmont", "Sierra Forest"},               // INTEL_ATOM_CRESTMONT_X
    {0x6, 0xB5, 0xB5, nullptr, "Arrow Lake-U"},                    // INTEL_ARROWLAKE_U
    {0x6, 0xB6, 0xB6, "Crestmont", "Grand Ridge"},                 // INTEL_ATOM_CRESTMONT
    {0x6, 0xB7, 0xB7, "Raptor Cove", "Raptor Lake-S"},             // INTEL_RAPTORLAKE; P-cores alone in Xeon E-2400
    {0x6, 0xBA, 0xBA, nullptr, "Raptor Lake-P"},                   // INTEL_RAPTORLAKE_P
    {0x6, 0xBD, 0xBD, nullptr, "Lunar Lake"},                      // INTEL_LUNARLAKE_M
    {0x6, 0xBE, 0xBE, "Gracemont", nullptr},                       // INTEL_ATOM_GRACEMONT: Alder Lake-N, Twin Lake
    {0x6, 0xBF, 0xBF, "Golden Cove", "Raptor Lake-S"},             // INTEL_RAPTORLAKE_S: Alder Lake's C0 and H0 dies
    {0x6, 0xC5, 0xC5, nullptr, "Arrow Lake-H"},                    // INTEL_ARROWLAKE_H
    {0x6, 0xC6, 0xC6, nullptr, "Arrow Lake-S"},                    // INTEL_ARROWLAKE
    {0x6, 0xCC, 0xCC, nullptr, "Panther Lake"},                    // INTEL_PANTHERLAKE_L
    {0x6, 0xCF, 0xCF, "Raptor Cove", "Emerald Rapids"},            // INTEL_EMERALDRAPIDS_X
    {0x6, 0xD5, 0xD5, nullptr, "Wildcat Lake"},                    // INTEL_WILDCATLAKE_L
    {0x6, 0xD7, 0xD7, "Raptor Cove", "Bartlett Lake"},             // INTEL_BARTLETTLAKE
    {0x6, 0xDD, 0xDD, "Darkmont", "Clearwater Forest"},            // INTEL_ATOM_DARKMONT_X
    {0x6, 0xE5, 0xE5, nullptr, "Panther Lake"},                    // INTEL_PANTHERLAKE_R
    {0xF, 0x00, 0x01, "NetBurst", nullptr},                        // INTEL_P4_WILLAMETTE: Willamette, Foster
    {0xF, 0x02, 0x02, "NetBurst", nullptr},                        // Northwood, Prestonia, Gallatin
    {0xF, 0x03, 0x03, "NetBurst", nullptr},                        // INTEL_P4_PRESCOTT: Prescott, Nocona
    {0xF, 0x04, 0x04, "NetBurst", nullptr},                        // INTEL_P4_PRESCOTT_2M: Smithfield, Irwindale...
    {0xF, 0x06, 0x06, "NetBurst", nullptr},                        // INTEL_P4_CEDARMILL: Cedar Mill, Presler, Dempsey
    {0x12, 0x01, 0x01, nullptr, "Nova Lake"},                      // INTEL_NOVALAKE
    {0x12, 0x03, 0x03, nullptr, "Nova Lake"},                      // INTEL_NOVALAKE_L
    {0x13, 0x01, 0x01, "Panther Cove", "Diamond Rapids"},          // INTEL_DIAMONDRAPIDS_X
};

// AMD: the revision guides and processor programming references of each
// family, for the model ranges they cover (by publication number where
// checked: 41322 family 10h, 48063 family 15h models 00h-0Fh, 51603 models
// 30h-3Fh, 53564 models 60h-6Fh, 54945 family 17h model 01h, 56683 family 19h
// models 00h-0Fh, 56214 model 21h); K8 by the revision guides 25759 (RG25759,
// revisions B to E) and 33610 (RG33610, F and G), the socket by the model's
// low two bits as the BKDGs 26094 and 32559 give it; K5 to K7 by their data
// sheets and the shared collections; Linux's amd.c and the amdgpu driver's
// apu-asic-info-table for the newest.
constexpr Design kAmd[] = {
    // family first last  design       codename
    {0x04, 0x03, 0x09, "Am486", nullptr},
    {0x04, 0x0E, 0x0F, "Am5x86", nullptr},
    {0x05, 0x00, 0x00, "K5", "SSA/5"},
    {0x05, 0x01, 0x03, "K5", "5k86"},
    {0x05, 0x06, 0x06, "K6", "K6"},
    {0x05, 0x07, 0x07, "K6", "Little Foot"},
    {0x05, 0x08, 0x08, "K6", "Chomper", 0x0, 0xB},
    {0x05, 0x08, 0x08, "K6", "Chomper Extended", 0xC, 0xF},
    {0x05, 0x09, 0x09, "K6", "Sharptooth"},
    {0x05, 0x0A, 0x0A, "Geode LX", nullptr},                       // Geode LX data book: no codename published
    {0x05, 0x0D, 0x0D, "K6", nullptr},                             // K6-2+/K6-III+ (0.18 um): no codename published
    {0x06, 0x01, 0x01, "K7", "Argon"},
    {0x06, 0x02, 0x02, "K7", "Pluto|Orion"},                       // 0.18 um Slot A: one die; Orion = the 900-1000 MHz bins (no CPUID fact)
    {0x06, 0x03, 0x03, "K7", "Spitfire"},
    {0x06, 0x04, 0x04, "K7", "Thunderbird"},
    {0x06, 0x06, 0x06, "K7", "Palomino"},                          // mobile Athlon 4 "Corvette" is this die
    {0x06, 0x07, 0x07, "K7", "Morgan"},                            // mobile Duron "Camaro" is this die
    {0x06, 0x08, 0x08, "K7", "Thoroughbred", 0x0, 0x0},            // Thoroughbred A
    {0x06, 0x08, 0x08, "K7", "Thoroughbred|Applebred", 0x1, 0xF},  // T-bred B (256 KB), Applebred (Duron, 64 KB): by L2 below; Geode NX is T-bred B
    {0x06, 0x0A, 0x0A, "K7", "Barton|Thorton"},                    // by L2 below (existing cache rules)
    // K8, revisions B to E (RG25759; socket by skt)
    {0x0F, 0x04, 0x04, "K8", "ClawHammer"},                        // SH7-B0/C0/CG, 754: Athlon 64, mobile Athlon 64
    {0x0F, 0x05, 0x05, "K8", "SledgeHammer"},                      // SH7-B3/C0/CG, 940: Opteron, Athlon 64 FX-51/53
    {0x0F, 0x07, 0x07, "K8", "ClawHammer"},                        // SH7-CG, 939: Athlon 64, FX-53/55
    {0x0F, 0x08, 0x08, "K8", "ClawHammer"},                        // CH7-CG, 754
    {0x0F, 0x0B, 0x0B, "K8", "ClawHammer"},                        // CH7-CG, 939
    {0x0F, 0x0C, 0x0C, "K8", "Newcastle|Paris|Odessa|Dublin"},     // DH7-CG, 754
    {0x0F, 0x0E, 0x0F, "K8", "Newcastle|Paris|Odessa|Dublin"},     // DH7-CG, 754 (0E) and 939 (0F)
    {0x0F, 0x14, 0x14, "K8", "Winchester|Oakville"},               // SH7-D0, 754: few parts
    {0x0F, 0x15, 0x15, "K8", nullptr},                             // SH8-D0, 940: no shipping product known
    {0x0F, 0x17, 0x17, "K8", "Winchester"},                        // SH8-D0, 939
    {0x0F, 0x18, 0x18, "K8", "Winchester|Oakville|Georgetown|Sonora"},  // CH-D0, 754
    {0x0F, 0x1B, 0x1B, "K8", "Winchester"},                        // CH-D0, 939
    {0x0F, 0x1C, 0x1C, "K8", "Winchester|Palermo|Oakville|Georgetown|Sonora"},  // DH8-D0, 754
    {0x0F, 0x1F, 0x1F, "K8", "Winchester|Palermo"},                // DH8-D0, 939
    {0x0F, 0x21, 0x21, "K8", "Italy|Egypt"},                       // JH-E1/E6, 940: dual-core Opteron 2xx / 8xx
    {0x0F, 0x23, 0x23, "K8", "Toledo|Denmark"},                    // JH-E6, 939: Athlon 64 X2 and FX-60 / Opteron 1xx
    {0x0F, 0x24, 0x24, "K8", "Lancaster|Newark"},                  // SH-E5, 754: Turion 64 / mobile Athlon 64
    {0x0F, 0x25, 0x25, "K8", "Troy|Athens|Venus"},                 // SH-E4, 940: Opteron 2xx / 8xx / 1xx
    {0x0F, 0x27, 0x27, "K8", "San Diego|Venus"},                   // SH-E4, 939: Athlon 64 and FX-55/57 / Opteron 1xx
    {0x0F, 0x2B, 0x2B, "K8", "Manchester"},                        // BH-E4, 939: Athlon 64 X2 2x512 KB
    {0x0F, 0x2C, 0x2C, "K8", "Venice|Palermo|Albany|Roma"},        // DH-E3/E6, 754
    {0x0F, 0x2F, 0x2F, "K8", "Venice|Palermo"},                    // DH-E3/E6, 939
    // K8, revisions F and G (RG33610; socket by skt)
    {0x0F, 0x41, 0x41, "K8", "Santa Rosa"},                        // JH-F2/F3, Socket F: Opteron 22xx/82xx
    {0x0F, 0x43, 0x43, "K8", "Windsor|Santa Ana"},                 // JH-F2/F3, AM2: Athlon 64 X2, FX-62 / Opteron 12xx
    {0x0F, 0x48, 0x48, "K8", "Taylor|Trinidad"},                   // BH-F2, S1g1: Turion 64 X2, by L2 below
    {0x0F, 0x4B, 0x4B, "K8", "Windsor"},                           // BH-F2, AM2: Athlon 64 X2 2x512 KB
    {0x0F, 0x4C, 0x4C, "K8", "Keene|Richmond"},                    // DH-F2, S1g1: mobile Sempron / Turion 64 MK
    {0x0F, 0x4F, 0x4F, "K8", "Orleans|Manila"},                    // DH-F2, AM2: Athlon 64 / Sempron
    {0x0F, 0x5D, 0x5D, "K8", "Santa Rosa"},                        // JH-F3, Socket F
    {0x0F, 0x5F, 0x5F, "K8", "Orleans|Manila"},                    // DH-F2/F3, AM2
    {0x0F, 0x68, 0x68, "K8", "Tyler"},                             // BH-G1/G2, S1g1: Turion 64 X2 TL-5x/6x, Athlon 64 X2 TK
    {0x0F, 0x6B, 0x6B, "K8", "Brisbane"},                          // BH-G1/G2, AM2: Athlon (64) X2, Sempron X2
    {0x0F, 0x6C, 0x6C, "K8", "Sherman|Huron"},                     // DH-G2, S1g1/ASB1
    {0x0F, 0x6F, 0x6F, "K8", "Lima|Sparta|Huron"},                 // DH-G2, AM2/ASB1
    {0x0F, 0x7C, 0x7C, "K8", "Sherman|Huron"},                     // DH-G2, S1g1/ASB1
    {0x0F, 0x7F, 0x7F, "K8", "Lima|Sparta|Huron"},                 // DH-G1/G2, AM2/ASB1
    {0x0F, 0xC1, 0xC1, "K8", "Windsor"},                           // JH-F3, Socket F (1207 FX): Athlon 64 FX-7x
    // K10 (RG41322; illumos amd_revmap: models 4-6 by L3/core count)
    {0x10, 0x00, 0x00, "K10", nullptr},                            // DR-A0..A2 engineering samples only
    {0x10, 0x02, 0x02, "K10", "Barcelona|Budapest|Agena|Toliman|Kuma"},          // DR-B1/B2/B3/BA
    {0x10, 0x04, 0x04, "K10", "Deneb|Heka|Callisto|Shanghai|Suzuka"},            // RB-C2/C3, 6 MB L3
    {0x10, 0x05, 0x05, "K10", "Propus|Rana|Champlain"},                          // BL-C2/C3, quad die, no L3
    {0x10, 0x06, 0x06, "K10", "Regor|Sargas|Caspian|Champlain|Geneva"},          // DA-C2/C3, dual die, no L3
    {0x10, 0x08, 0x08, "K10", "Istanbul|Lisbon"},                  // HY-D0 (Opteron 24xx/84xx) / HY-D1 (41xx)
    {0x10, 0x09, 0x09, "K10", "Magny-Cours"},                      // HY-D1, G34: Opteron 61xx
    {0x10, 0x0A, 0x0A, "K10", "Thuban|Zosma"},                     // PH-E0: Phenom II X6 / X4 "T"
    {0x11, 0x03, 0x03, "K8", "Griffin"},                           // LG-B1 (illumos amd_revmap: only model 3)
    {0x12, 0x01, 0x01, "K10", "Llano"},                            // LN-B0 (illumos amd_revmap: only model 1)
    {0x14, 0x00, 0x0F, "Bobcat", "Ontario|Zacate|Desna"},          // ON-B0 (model 1), ON-C0 (model 2): by brand below
    {0x15, 0x00, 0x01, "Bulldozer", "Zambezi|Interlagos|Valencia|Zurich"},       // 48063: OR-B2
    {0x15, 0x02, 0x02, "Piledriver", "Vishera|Abu Dhabi|Seoul|Delhi"},          // 48063: OR-C0
    {0x15, 0x10, 0x10, "Piledriver", "Trinity"},
    {0x15, 0x13, 0x13, "Piledriver", "Richland"},
    {0x15, 0x30, 0x37, "Steamroller", "Kaveri"},                   // 51603
    {0x15, 0x38, 0x38, "Steamroller", "Godavari"},
    {0x15, 0x60, 0x64, "Excavator", "Carrizo"},                    // 53564
    {0x15, 0x65, 0x65, "Excavator", "Bristol Ridge"},
    {0x15, 0x70, 0x7F, "Excavator", "Stoney Ridge"},
    {0x16, 0x00, 0x0F, "Jaguar", "Kabini|Temash|Kyoto"},           // family 16h models 00h-0Fh: KB-A1 00700F01h
    {0x16, 0x20, 0x2F, "Jaguar", "Cato"},                          // not re-checked
    {0x16, 0x30, 0x3F, "Puma", "Beema|Mullins|Carrizo-L"},         // family 16h models 30h-3Fh: ML-A1 00730F01h
    {0x17, 0x00, 0x01, "Zen", "Summit Ridge"},                     // EPYC, EPYC 3000, Threadripper below
    {0x17, 0x08, 0x08, "Zen+", "Pinnacle Ridge"},
    {0x17, 0x10, 0x11, "Zen", "Raven Ridge"},
    {0x17, 0x18, 0x18, "Zen+", "Picasso"},
    {0x17, 0x20, 0x2F, "Zen", "Dali"},
    {0x17, 0x30, 0x3F, "Zen 2", "Rome"},                           // Threadripper below
    {0x17, 0x40, 0x4F, "Zen 2", nullptr},                          // 4700S: a console die
    {0x17, 0x60, 0x67, "Zen 2", "Renoir"},
    {0x17, 0x68, 0x68, "Zen 2", "Lucienne"},
    {0x17, 0x70, 0x7F, "Zen 2", "Matisse"},
    {0x17, 0x80, 0x8F, "Zen 2", nullptr},
    {0x17, 0x90, 0x90, "Zen 2", "Van Gogh"},                       // Steam Deck LCD "AMD Custom APU 0405" (Aerith)
    {0x17, 0x91, 0x91, "Zen 2", "Sephiroth"},                      // Steam Deck OLED "AMD Custom APU 0932", 6 nm
    {0x17, 0x92, 0x9F, "Zen 2", nullptr},
    {0x17, 0xA0, 0xAF, "Zen 2", "Mendocino"},                      // Ryzen 7x20
    {0x19, 0x00, 0x07, "Zen 3", "Milan"},                          // Milan-X by L3
    {0x19, 0x08, 0x0F, "Zen 3", "Chagall"},
    {0x19, 0x10, 0x17, "Zen 4", "Genoa"},                          // Genoa-X by L3
    {0x19, 0x18, 0x1F, "Zen 4", "Storm Peak"},
    {0x19, 0x20, 0x2F, "Zen 3", "Vermeer"},
    {0x19, 0x40, 0x4F, "Zen 3+", "Rembrandt"},                     // Rembrandt-R (7x35/7x36, Z2 Go) by brand below
    {0x19, 0x50, 0x5F, "Zen 3", "Cezanne|Barcelo|Barcelo-R"},      // by brand below (amdgpu apu-asic-info-table)
    {0x19, 0x60, 0x6F, "Zen 4", "Raphael"},                        // also EPYC 4004; Dragon Range by brand below
    {0x19, 0x70, 0x74, "Zen 4", "Phoenix"},                        // 7x40, Z1 Extreme
    {0x19, 0x75, 0x77, "Zen 4", "Phoenix|Hawk Point"},             // 8000G desktop / 8x40, Ryzen 200, Z2
    {0x19, 0x78, 0x78, nullptr, "Phoenix 2"},                      // 7545U, 7440U, Z1
    {0x19, 0x79, 0x7F, nullptr, "Phoenix 2|Hawk Point 2"},         // 8500G/8300G / 8540U, 8440U, Ryzen 5 220
    {0x19, 0x80, 0x9F, "Zen 4", nullptr},                          // MI300C, MI300A
    {0x19, 0xA0, 0xAF, "Zen 4c", "Bergamo|Siena"},                 // both 00AA0F02h: by brand below
    {0x1A, 0x00, 0x0F, "Zen 5", "Turin"},                          // Shimada Peak below
    {0x1A, 0x10, 0x1F, "Zen 5c", "Turin Dense"},
    {0x1A, 0x20, 0x2F, nullptr, "Strix Point"},                    // Ryzen AI 300, Z2 Extreme = 0x24
    {0x1A, 0x40, 0x4F, "Zen 5", "Granite Ridge"},                  // Fire Range, Grado (EPYC 4005) below
    {0x1A, 0x50, 0x5F, "Zen 6", nullptr},                          // Linux amd.c, bsp_init_amd(): the Zen 6 ranges
    {0x1A, 0x60, 0x67, nullptr, "Krackan Point"},                  // Ryzen AI 5 340 = 00B60F00h
    {0x1A, 0x68, 0x6F, nullptr, "Krackan Point 2"},                // the four-core Ryzen AI 5 330 die
    {0x1A, 0x70, 0x70, "Zen 5", "Strix Halo"},
    {0x1A, 0x80, 0xAF, "Zen 6", nullptr},                          // Linux amd.c
    {0x1A, 0xC0, 0xCF, "Zen 6", nullptr},                          // Linux amd.c
};

// Cyrix: the data books of each part; family 4 answers CPUID only once its
// configuration register enables it.
constexpr Design kCyrix[] = {
    {0x4, 0x04, 0x04, "MediaGX", "GX"},
    {0x4, 0x09, 0x09, "5x86", "M1sc"},
    {0x5, 0x02, 0x03, "6x86", "M1"},
    {0x5, 0x04, 0x04, "MediaGX", "GXm"},
    {0x6, 0x00, 0x00, "MII", "M2"},        // 6x86MX and MII
    {0x6, 0x05, 0x05, "Joshua", "Cyrix III"},
};

constexpr Design kNexGen[] = {
    {0x5, 0x00, 0x00, "Nx586", nullptr},
};

// IDT, then VIA: Centaur's data sheets, and the C3's and C7's by core name.
// Zhaoxin's parts under the same vendor ID are named from Zhaoxin's table.
constexpr Design kCentaur[] = {
    {0x5, 0x04, 0x04, "WinChip C6", nullptr},
    {0x5, 0x08, 0x08, "WinChip 2", nullptr},
    {0x5, 0x09, 0x09, "WinChip 3", nullptr},
    {0x6, 0x06, 0x06, "Samuel", "C5A"},                       // Cyrix III, C3
    {0x6, 0x07, 0x07, "Samuel 2", "C5B", 0x0, 0x7},
    {0x6, 0x07, 0x07, "Ezra", "C5C", 0x8, 0xF},
    {0x6, 0x08, 0x08, "Ezra-T", "C5N"},
    {0x6, 0x09, 0x09, "Nehemiah", "C5XL", 0x0, 0x7},
    {0x6, 0x09, 0x09, "Nehemiah", "C5P", 0x8, 0xF},
    {0x6, 0x0A, 0x0A, "Esther", "C5J"},                       // C7
    {0x6, 0x0D, 0x0D, "Esther", "C5J"},                       // C7-M, C7-D
    {0x6, 0x0F, 0x0F, "Isaiah", nullptr, 0x0, 0xD},           // Nano, Nano X2: CN, CNQ
    {0x6, 0x0F, 0x0F, nullptr, nullptr, 0xE, 0xF},            // Nano QuadCore (CNR) and Zhaoxin's ZX-C
    {0x6, 0x47, 0x47, "CNS", "CHA"},                          // the eight-core server part shown in 2019, never sold
};

constexpr Design kRise[] = {
    {0x5, 0x00, 0x00, "mP6", "Kirin"},     // 0.25 um
    {0x5, 0x02, 0x02, "mP6", "Lynx"},      // 0.18 um
    {0x5, 0x08, 0x09, "mP6 II", nullptr},
};

constexpr Design kTransmeta[] = {
    {0x5, 0x04, 0x04, "Crusoe", nullptr},   // TM3200 to TM5800
    {0xF, 0x02, 0x03, "Efficeon", nullptr}, // TM8600, TM8800
};

constexpr Design kUmc[] = {
    {0x4, 0x01, 0x02, "U5", nullptr},       // U5D, U5S
};

// National Semiconductor: the Geode data books.
constexpr Design kNsc[] = {
    {0x5, 0x04, 0x04, "MediaGX", "Geode GX1"},
    {0x5, 0x05, 0x05, "Geode GX", "Geode GX2"},
};

// SiS's 55x SoCs carry Rise's mP6, as DM&P's first Vortex86 did under the same vendor ID.
constexpr Design kSis[] = {
    {0x5, 0x00, 0x00, "mP6", "SiS 55x|Vortex86"},
};

// DM&P: Linux's arch/x86/kernel/cpu/vortex.c, and the DX3's data sheet.
constexpr Design kVortex[] = {
    {0x5, 0x02, 0x02, "Vortex86", "Vortex86DX"},
    {0x5, 0x08, 0x08, "Vortex86", "Vortex86MX"},
    {0x6, 0x00, 0x00, "Vortex86", "Vortex86EX|Vortex86EX2"},  // the EX2 states its name in the brand
    {0x6, 0x01, 0x01, "Vortex86", "Vortex86DX3"},
};

// RDC's IAD 100 SoC.
constexpr Design kRdc[] = {
    {0x5, 0x08, 0x08, nullptr, "IAD 100"},
};

// Hygon: Linux's arch/x86/kernel/cpu/hygon.c; the first models are Zen cores.
constexpr Design kHygon[] = {
    {0x18, 0x00, 0x01, "Zen", "Dhyana"},
};

// Zhaoxin: its product briefs by core name; the desktop (KaiXian) and server
// (KaiSheng) lines share their cores, and the brand tells them apart.
constexpr Design kZhaoxin[] = {
    {0x6, 0x0F, 0x0F, "ZhangJiang", "ZX-C", 0xE, 0xF},
    {0x6, 0x19, 0x19, "ZhangJiang", "ZX-C+"},
    {0x7, 0x1B, 0x1B, "WuDaoKou", "KX-5000|KH-20000"},
    {0x7, 0x3B, 0x3B, "LuJiaZui", "KX-6000|KH-30000"},
    {0x7, 0x5B, 0x5B, "YongFeng", "KH-40000"},
    {0x7, 0x6B, 0x6B, "ShiJiDaDao", "KX-7000"},
};

static_assert(Ordered(kIntel) && Ordered(kAmd) && Ordered(kCyrix) && Ordered(kNexGen) && Ordered(kCentaur) &&
                  Ordered(kRise) && Ordered(kTransmeta) && Ordered(kUmc) && Ordered(kNsc) && Ordered(kSis) &&
                  Ordered(kVortex) && Ordered(kRdc) && Ordered(kHygon) && Ordered(kZhaoxin),
              "rows of one family must be sorted and must not overlap");

// Families whose every part is one design: where no row above names the
// model (an emulator's choice of one, say), the design still holds.
struct FamilyDesign {
  Vendor vendor;
  unsigned family;
  const char* microarchitecture;
};

constexpr FamilyDesign kFamilyDesigns[] = {
    {Vendor::Intel, 0x3, "80386"},
    {Vendor::Intel, 0x4, "80486"},
    {Vendor::Intel, 0xF, "NetBurst"},
    {Vendor::Amd, 0x0F, "K8"},
    {Vendor::Amd, 0x10, "K10"},
    {Vendor::Amd, 0x11, "K8"},
    {Vendor::Amd, 0x12, "K10"},
    {Vendor::Amd, 0x14, "Bobcat"},
};

struct Span {
  const Design* rows;
  std::size_t count;
};
template <std::size_t N>
constexpr Span Of(const Design (&rows)[N]) {
  return {rows, N};
}

Span TableOf(Vendor vendor) {
  switch (vendor) {
    case Vendor::Intel: return Of(kIntel);
    case Vendor::Amd: return Of(kAmd);
    case Vendor::Cyrix: return Of(kCyrix);
    case Vendor::NexGen: return Of(kNexGen);
    case Vendor::Centaur: return Of(kCentaur);
    case Vendor::Rise: return Of(kRise);
    case Vendor::Transmeta:
    case Vendor::TransmetaCpu: return Of(kTransmeta);
    case Vendor::Umc: return Of(kUmc);
    case Vendor::Nsc: return Of(kNsc);
    case Vendor::Sis: return Of(kSis);
    case Vendor::Vortex: return Of(kVortex);
    case Vendor::Rdc: return Of(kRdc);
    case Vendor::Hygon: return Of(kHygon);
    case Vendor::Zhaoxin: return Of(kZhaoxin);
    default: return {nullptr, 0};
  }
}

const Design* RowOf(Vendor vendor, const DisplaySignature& s) {
  const Span table = TableOf(vendor);
  for (std::size_t i = 0; i < table.count; ++i) {
    const Design& d = table.rows[i];
    if (d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel && s.stepping >= d.firstStepping &&
        s.stepping <= d.lastStepping) {
      return &d;
    }
  }
  return nullptr;
}

// Parts with several types of core: one signature, a design for each type.
// Low-power E-cores without a row of their own are their E-cores' design.
struct CoreDesign {
  Vendor vendor;
  unsigned family, firstModel, lastModel;
  CoreKind kind;
  const char* name;
};

constexpr Vendor kIntelVendor = Vendor::Intel;
constexpr Vendor kAmdVendor = Vendor::Amd;

// Intel's by intel-family.h's comments; AMD's by the revision guides.
constexpr CoreDesign kCoreDesigns[] = {
    // vendor       family first last  kind                             name
    {kIntelVendor, 0x6, 0x8A, 0x8A, CoreKind::Performance, "Sunny Cove"},  // Lakefield
    {kIntelVendor, 0x6, 0x8A, 0x8A, CoreKind::Efficiency, "Tremont"},
    {kIntelVendor, 0x6, 0x97, 0x97, CoreKind::Performance, "Golden Cove"},  // Alder Lake
    {kIntelVendor, 0x6, 0x97, 0x97, CoreKind::Efficiency, "Gracemont"},
    {kIntelVendor, 0x6, 0x9A, 0x9A, CoreKind::Performance, "Golden Cove"},
    {kIntelVendor, 0x6, 0x9A, 0x9A, CoreKind::Efficiency, "Gracemont"},
    {kIntelVendor, 0x6, 0xAA, 0xAA, CoreKind::Performance, "Redwood Cove"},  // Meteor Lake
    {kIntelVendor, 0x6, 0xAA, 0xAA, CoreKind::Efficiency, "Crestmont"},
    {kIntelVendor, 0x6, 0xAC, 0xAC, CoreKind::Performance, "Redwood Cove"},
    {kIntelVendor, 0x6, 0xAC, 0xAC, CoreKind::Efficiency, "Crestmont"},
    {kIntelVendor, 0x6, 0xB5, 0xB5, CoreKind::Performance, "Redwood Cove"},  // Arrow Lake-U
    {kIntelVendor, 0x6, 0xB5, 0xB5, CoreKind::Efficiency, "Crestmont"},
    {kIntelVendor, 0x6, 0xB7, 0xB7, CoreKind::Performance, "Raptor Cove"},  // Raptor Lake
    {kIntelVendor, 0x6, 0xB7, 0xB7, CoreKind::Efficiency, "Gracemont"},
    {kIntelVendor, 0x6, 0xBA, 0xBA, CoreKind::Performance, "Raptor Cove"},
    {kIntelVendor, 0x6, 0xBA, 0xBA, CoreKind::Efficiency, "Gracemont"},
    {kIntelVendor, 0x6, 0xBD, 0xBD, CoreKind::Performance, "Lion Cove"},  // Lunar Lake
    {kIntelVendor, 0x6, 0xBD, 0xBD, CoreKind::Efficiency, "Skymont"},
    {kIntelVendor, 0x6, 0xBF, 0xBF, CoreKind::Performance, "Golden Cove"},
    {kIntelVendor, 0x6, 0xBF, 0xBF, CoreKind::Efficiency, "Gracemont"},
    {kIntelVendor, 0x6, 0xC5, 0xC5, CoreKind::Performance, "Lion Cove"},  // Arrow Lake-H
    {kIntelVendor, 0x6, 0xC5, 0xC5, CoreKind::Efficiency, "Skymont"},
    {kIntelVendor, 0x6, 0xC5, 0xC5, CoreKind::LowPowerEfficiency, "Crestmont"},
    {kIntelVendor, 0x6, 0xC6, 0xC6, CoreKind::Performance, "Lion Cove"},  // Arrow Lake-S
    {kIntelVendor, 0x6, 0xC6, 0xC6, CoreKind::Efficiency, "Skymont"},
    {kIntelVendor, 0x6, 0xCC, 0xCC, CoreKind::Performance, "Cougar Cove"},  // Panther Lake
    {kIntelVendor, 0x6, 0xCC, 0xCC, CoreKind::Efficiency, "Darkmont"},
    {kIntelVendor, 0x6, 0xD5, 0xD5, CoreKind::Performance, "Cougar Cove"},  // Wildcat Lake
    {kIntelVendor, 0x6, 0xD5, 0xD5, CoreKind::Efficiency, "Darkmont"},
    {kIntelVendor, 0x6, 0xE5, 0xE5, CoreKind::Performance, "Cougar Cove"},
    {kIntelVendor, 0x6, 0xE5, 0xE5, CoreKind::Efficiency, "Darkmont"},
    {kIntelVendor, 0x12, 0x01, 0x03, CoreKind::Performance, "Coyote Cove"},  // Nova Lake
    {kIntelVendor, 0x12, 0x01, 0x03, CoreKind::Efficiency, "Arctic Wolf"},

    {kAmdVendor, 0x1A, 0x20, 0x2F, CoreKind::Performance, "Zen 5"},  // Strix Point
    {kAmdVendor, 0x1A, 0x20, 0x2F, CoreKind::Efficiency, "Zen 5c"},
    {kAmdVendor, 0x1A, 0x60, 0x6F, CoreKind::Performance, "Zen 5"},  // Krackan Point, Gorgon Point
    {kAmdVendor, 0x1A, 0x60, 0x6F, CoreKind::Efficiency, "Zen 5c"},
};

const char* CoreRow(Vendor vendor, const DisplaySignature& s, CoreKind kind) {
  for (const CoreDesign& d : kCoreDesigns) {
    if (d.vendor == vendor && d.family == s.family && s.model >= d.firstModel && s.model <= d.lastModel &&
        d.kind == kind) {
      return d.name;
    }
  }
  return nullptr;
}

// The makers' own rules where one signature serves several product families:
// the brand string's model number (an "HX" suffix for the mobile forms of the
// desktop dies, "EPYC" or "Threadripper" for the server and workstation forms
// of AMD's) and the L3 of parts with stacked cache.
//
// A rule's text is words of a pattern, each of which must match some word of
// the brand (case aside): '#' a digit, '?' any character, '*' any run of them.
struct BrandRule {
  Vendor vendor;
  unsigned family, firstModel, lastModel;
  const char* patterns;
  const char* codename;
  unsigned firstStepping = 0, lastStepping = 0xF;
};

constexpr BrandRule kBrandRules[] = {
    {kIntelVendor, 0x6, 0x97, 0x97, "*#HX", "Alder Lake-HX"},
    {kIntelVendor, 0x6, 0xB7, 0xB7, "*#HX", "Raptor Lake-HX"},
    {kIntelVendor, 0x6, 0xBF, 0xBF, "*#HX", "Raptor Lake-HX"},
    {kIntelVendor, 0x6, 0xC6, 0xC6, "*#HX", "Arrow Lake-HX"},
    // K8 rev CG, DH7 die (RG25759)
    {kAmdVendor, 0x0F, 0x0C, 0x0F, "Mobile Sempron*", "Dublin"},           // mobile Sempron, 130 nm
    {kAmdVendor, 0x0F, 0x0C, 0x0F, "Sempron*", "Paris"},                   // Sempron 3100+ (754)
    {kAmdVendor, 0x0F, 0x0C, 0x0F, "Mobile Athlon*", "Odessa"},            // mobile Athlon 64 / XP-M, 512 KB
    {kAmdVendor, 0x0F, 0x0C, 0x0F, "Athlon*", "Newcastle"},                // Athlon 64 512 KB, 754/939
    // K8 rev D (RG25759)
    {kAmdVendor, 0x0F, 0x14, 0x1F, "Mobile Sempron*", "Georgetown|Sonora"}, // one die, one name form
    {kAmdVendor, 0x0F, 0x14, 0x1F, "Sempron*", "Palermo"},                 // Sempron 90 nm (e.g. 10FC0h 2800+)
    {kAmdVendor, 0x0F, 0x14, 0x1F, "Mobile Athlon*", "Oakville"},          // mobile Athlon 64, 90 nm
    {kAmdVendor, 0x0F, 0x14, 0x1F, "Athlon*", "Winchester"},               // Athlon 64, 90 nm
    // K8 rev E (RG25759)
    {kAmdVendor, 0x0F, 0x21, 0x21, "Opteron* 8##*", "Egypt"},              // dual-core Opteron 8xx
    {kAmdVendor, 0x0F, 0x21, 0x21, "Opteron*", "Italy"},                   // dual-core Opteron 2xx
    {kAmdVendor, 0x0F, 0x23, 0x23, "Opteron*", "Denmark"},                 // dual-core Opteron 1xx (939)
    {kAmdVendor, 0x0F, 0x23, 0x23, "Athlon*", "Toledo"},                   // Athlon 64 X2 2x1 MB, FX-60
    {kAmdVendor, 0x0F, 0x24, 0x24, "Turion*", "Lancaster"},                // Turion 64 ML/MT
    {kAmdVendor, 0x0F, 0x24, 0x24, "Mobile Athlon*", "Newark"},            // mobile Athlon 64 4000+
    {kAmdVendor, 0x0F, 0x25, 0x25, "Opteron* 8##*", "Athens"},
    {kAmdVendor, 0x0F, 0x25, 0x25, "Opteron* 2##*", "Troy"},
    {kAmdVendor, 0x0F, 0x25, 0x25, "Opteron* 1##*", "Venus"},
    {kAmdVendor, 0x0F, 0x27, 0x27, "Opteron*", "Venus"},                   // Opteron 1xx (939)
    {kAmdVendor, 0x0F, 0x27, 0x27, "Athlon*", "San Diego"},                // Athlon 64 1 MB, FX-55/57
    {kAmdVendor, 0x0F, 0x2C, 0x2C, "Mobile Sempron*", "Albany|Roma"},      // one die, one name form
    {kAmdVendor, 0x0F, 0x2C, 0x2F, "Sempron*", "Palermo"},
    {kAmdVendor, 0x0F, 0x2C, 0x2F, "Athlon*", "Venice"},                   // Athlon 64 512 KB, 754 and 939
    // K8 rev F (RG33610)
    {kAmdVendor, 0x0F, 0x43, 0x43, "Opteron*", "Santa Ana"},               // Opteron 12xx (AM2)
    {kAmdVendor, 0x0F, 0x43, 0x43, "Athlon*", "Windsor"},                  // Athlon 64 X2 2x1 MB, FX-62
    {kAmdVendor, 0x0F, 0x4C, 0x4C, "Turion*", "Richmond"},                 // Turion 64 MK-36/38
    {kAmdVendor, 0x0F, 0x4C, 0x4C, "Sempron*", "Keene"},                   // mobile Sempron (S1g1)
    {kAmdVendor, 0x0F, 0x4F, 0x5F, "Sempron*", "Manila"},
    {kAmdVendor, 0x0F, 0x4F, 0x5F, "Athlon*", "Orleans"},                  // Athlon 64 / Athlon LE-16xx, 90 nm
    // K8 rev G (RG33610)
    {kAmdVendor, 0x0F, 0x6C, 0x6C, "Neo", "Huron"},                        // Athlon Neo MV-40 (ASB1)
    {kAmdVendor, 0x0F, 0x6F, 0x6F, "Neo", "Huron"},
    {kAmdVendor, 0x0F, 0x7C, 0x7C, "Neo", "Huron"},
    {kAmdVendor, 0x0F, 0x7F, 0x7F, "Neo", "Huron"},
    {kAmdVendor, 0x0F, 0x6C, 0x6C, "Sempron*", "Sherman"},                 // mobile Sempron 65 nm (S1g1)
    {kAmdVendor, 0x0F, 0x7C, 0x7C, "Sempron*", "Sherman"},
    {kAmdVendor, 0x0F, 0x6F, 0x6F, "Sempron*", "Sparta"},                  // Sempron LE-1xxx, 65 nm
    {kAmdVendor, 0x0F, 0x7F, 0x7F, "Sempron*", "Sparta"},
    {kAmdVendor, 0x0F, 0x6F, 0x6F, "Athlon*", "Lima"},                     // Athlon (64) LE-16x0, 1640B, 65 nm
    {kAmdVendor, 0x0F, 0x7F, 0x7F, "Athlon*", "Lima"},
    // K10 (RG41322 name-string tables give the brand forms)
    {kAmdVendor, 0x10, 0x02, 0x02, "Opteron* 13##*", "Budapest"},          // Opteron 13xx (AM2+)
    {kAmdVendor, 0x10, 0x02, 0x02, "Opteron*", "Barcelona"},               // Opteron 23xx/83xx
    {kAmdVendor, 0x10, 0x02, 0x02, "Phenom* 8###*", "Toliman"},            // Phenom X3 8xxx
    {kAmdVendor, 0x10, 0x02, 0x02, "Phenom*", "Agena"},                    // Phenom X4 9xxx
    {kAmdVendor, 0x10, 0x02, 0x02, "Athlon*", "Kuma"},                     // Athlon X2 7x50, 6500
    {kAmdVendor, 0x10, 0x04, 0x04, "Opteron* 13##*", "Suzuka"},            // Opteron 138x (AM3)
    {kAmdVendor, 0x10, 0x04, 0x04, "Opteron*", "Shanghai"},                // Opteron 23xx/83xx 45 nm
    {kAmdVendor, 0x10, 0x04, 0x04, "Phenom* X3", "Heka"},                  // Phenom II X3 7xx
    {kAmdVendor, 0x10, 0x04, 0x04, "Phenom* X2", "Callisto"},              // Phenom II X2 5xx, B5x
    {kAmdVendor, 0x10, 0x04, 0x04, "Phenom* X4", "Deneb"},                 // Phenom II X4 8xx/9xx, B9x
    {kAmdVendor, 0x10, 0x05, 0x06, "N###*", "Champlain"},                  // Phenom II / Turion II / Athlon II Nxxx (FS1)
    {kAmdVendor, 0x10, 0x05, 0x06, "P###*", "Champlain"},                  // ... Pxxx
    {kAmdVendor, 0x10, 0x05, 0x05, "X9##*", "Champlain"},                  // Phenom II X920/X940 Black Edition (mobile)
    {kAmdVendor, 0x10, 0x05, 0x05, "X3", "Rana"},                          // Athlon II X3 4xx
    {kAmdVendor, 0x10, 0x05, 0x05, "X4", "Propus"},                        // Athlon II X4 6xx, Phenom II X4 840/850
    {kAmdVendor, 0x10, 0x06, 0x06, "V###*", "Champlain"},                  // V105/V120/V140/V160 (S1g4)
    {kAmdVendor, 0x10, 0x06, 0x06, "Neo", "Geneva"},                       // Turion II Neo / Athlon II Neo Kxxx (ASB2)
    {kAmdVendor, 0x10, 0x06, 0x06, "M###*", "Caspian"},                    // Turion II (Ultra) Mxxx, Athlon II Mxxx, Sempron M1xx
    {kAmdVendor, 0x10, 0x06, 0x06, "X2", "Regor"},                         // Athlon II X2, Sempron X2
    {kAmdVendor, 0x10, 0x06, 0x06, "Athlon* 1##u", "Sargas"},              // Athlon II 160u/170u
    {kAmdVendor, 0x10, 0x06, 0x06, "Sempron*", "Sargas"},                  // Sempron 1xx (AM3)
    {kAmdVendor, 0x10, 0x08, 0x08, "Opteron* 41##*", "Lisbon"},            // Opteron 41xx (C32)
    {kAmdVendor, 0x10, 0x08, 0x08, "Opteron*", "Istanbul"},                // Opteron 24xx/84xx
    {kAmdVendor, 0x10, 0x0A, 0x0A, "X6", "Thuban"},                        // Phenom II X6 10x5T
    {kAmdVendor, 0x10, 0x0A, 0x0A, "X4", "Zosma"},                         // Phenom II X4 960T
    // Bobcat (family 14h): the old Prefix rules, plus the 2012 "E1-/E2-" Zacate names
    {kAmdVendor, 0x14, 0x00, 0x0F, "C-##*", "Ontario"},
    {kAmdVendor, 0x14, 0x00, 0x0F, "E-###*", "Zacate"},
    {kAmdVendor, 0x14, 0x00, 0x0F, "E#-####*", "Zacate"},                  // E1-1200, E1-1500, E2-1800, E2-2000
    {kAmdVendor, 0x14, 0x00, 0x0F, "Z-##*", "Desna"},
    // Bulldozer, Piledriver (48063; Opteron model numbers)
    {kAmdVendor, 0x15, 0x00, 0x01, "Opteron* 62##*", "Interlagos"},
    {kAmdVendor, 0x15, 0x00, 0x01, "Opteron* 42##*", "Valencia"},
    {kAmdVendor, 0x15, 0x00, 0x01, "Opteron* 32##*", "Zurich"},
    {kAmdVendor, 0x15, 0x00, 0x01, "FX*", "Zambezi"},
    {kAmdVendor, 0x15, 0x02, 0x02, "Opteron* 63##*", "Abu Dhabi"},
    {kAmdVendor, 0x15, 0x02, 0x02, "Opteron* 43##*", "Seoul"},
    {kAmdVendor, 0x15, 0x02, 0x02, "Opteron* 33##*", "Delhi"},
    {kAmdVendor, 0x15, 0x02, 0x02, "FX*", "Vishera"},                      // FX-x3x0 and FX-9xx0
    // Jaguar, Puma (family 16h)
    {kAmdVendor, 0x16, 0x00, 0x0F, "Opteron*", "Kyoto"},                   // Opteron X1150, X2150
    {kAmdVendor, 0x16, 0x00, 0x0F, "A#-1###*", "Temash"},                  // A4-1200, A4-1250, A6-1450
    {kAmdVendor, 0x16, 0x00, 0x0F, "A#-5###*", "Kabini"},                  // A4-5000, A6-5200
    {kAmdVendor, 0x16, 0x00, 0x0F, "E#-####*", "Kabini"},                  // E1-2100/2200/2500, E2-3000
    {kAmdVendor, 0x16, 0x00, 0x0F, "Athlon*", "Kabini"},                   // Athlon 5150/5350/5370 (AM1)
    {kAmdVendor, 0x16, 0x00, 0x0F, "Sempron*", "Kabini"},                  // Sempron 2650/3850 (AM1)
    {kAmdVendor, 0x16, 0x30, 0x3F, "Micro-6###*", "Mullins"},              // A10/A4/E1 Micro-6x00T
    {kAmdVendor, 0x16, 0x30, 0x3F, "?#-6###*", "Beema"},                   // A4-6210, A6-6310, A8-6410, E1-6010, E2-6110
    {kAmdVendor, 0x16, 0x30, 0x3F, "?#-7###*", "Carrizo-L"},               // A4-7210, A6-7310, A8-7410, E1-7010, E2-7110
    // Zen (family 17h)
    {kAmdVendor, 0x17, 0x00, 0x01, "EPYC 3###*", "Snowy Owl"},             // EPYC Embedded 3000
    {kAmdVendor, 0x17, 0x00, 0x01, "EPYC", "Naples"},
    {kAmdVendor, 0x17, 0x00, 0x01, "Threadripper", "Whitehaven"},
    {kAmdVendor, 0x17, 0x08, 0x08, "Threadripper", "Colfax"},
    {kAmdVendor, 0x17, 0x30, 0x3F, "Threadripper", "Castle Peak"},
    // Zen 3 / 3+ / 4 (family 19h)
    {kAmdVendor, 0x19, 0x40, 0x4F, "7#3#*", "Rembrandt-R"},                // 7x35, 7x36 (amdgpu apu-asic-info-table)
    {kAmdVendor, 0x19, 0x40, 0x4F, "Z2 Go", "Rembrandt-R"},                // Ryzen Z2 Go
    {kAmdVendor, 0x19, 0x50, 0x5F, "7#30*", "Barcelo-R"},                  // 7x30U
    {kAmdVendor, 0x19, 0x50, 0x5F, "5#25*", "Barcelo"},                    // 5x25U, 5x25C
    {kAmdVendor, 0x19, 0x50, 0x5F, "5#75*", "Barcelo"},                    // PRO 5675U, 5875U
    {kAmdVendor, 0x19, 0x50, 0x5F, "5###*", "Cezanne"},                    // 5x00U/H/HS/HX, 5x00G/GE/GT, 5x60U
    {kAmdVendor, 0x19, 0x60, 0x6F, "*#HX*", "Dragon Range"},               // 7x45HX, 7945HX3D (FL1), and the 8945HX on the same die
    {kAmdVendor, 0x19, 0x75, 0x77, "8#00*", "Phoenix"},                    // Ryzen 8700G/8600G/8700F/8400F
    {kAmdVendor, 0x19, 0x75, 0x77, "8#4#*", "Hawk Point"},                 // 8x40U/HS, 8945HS (amdgpu table: "Ryzen 8x40")
    {kAmdVendor, 0x19, 0x75, 0x77, "Ryzen 2#0", "Hawk Point"},             // Ryzen 7 260, Ryzen 5 230 ...
    {kAmdVendor, 0x19, 0x75, 0x77, "Z2", "Hawk Point"},                    // Ryzen Z2 (not Go, not Extreme)
    {kAmdVendor, 0x19, 0x79, 0x7F, "8#00*", "Phoenix 2"},                  // Ryzen 8500G/8300G if on this silicon
    {kAmdVendor, 0x19, 0x79, 0x7F, "8#4#*", "Hawk Point 2"},               // 8540U, 8440U
    {kAmdVendor, 0x19, 0x79, 0x7F, "Ryzen 2#0", "Hawk Point 2"},           // Ryzen 5 220, Ryzen 3 210
    {kAmdVendor, 0x19, 0xA0, 0xAF, "EPYC 97#4*", "Bergamo"},               // EPYC 9734, 9754, 9754S
    {kAmdVendor, 0x19, 0xA0, 0xAF, "EPYC 8###*", "Siena"},                 // EPYC 8004
    // Zen 5 (family 1Ah)
    {kAmdVendor, 0x1A, 0x00, 0x0F, "Threadripper", "Shimada Peak"},
    {kAmdVendor, 0x1A, 0x40, 0x4F, "*#HX*", "Fire Range"},                 // 9955HX, 9955HX3D
    {kAmdVendor, 0x1A, 0x40, 0x4F, "EPYC", "Grado"},                       // EPYC 4005 (AM5)
    // The Vortex86EX2 names itself; the EX before it has no brand string.
    {Vendor::Vortex, 0x6, 0x00, 0x00, "Vortex86EX2", "Vortex86EX2"},
    {Vendor::Zhaoxin, 0x7, 0x1B, 0x1B, "KaiXian", "KX-5000"},
    {Vendor::Zhaoxin, 0x7, 0x1B, 0x1B, "KaiSheng", "KH-20000"},
    {Vendor::Zhaoxin, 0x7, 0x3B, 0x3B, "KaiXian", "KX-6000"},
    {Vendor::Zhaoxin, 0x7, 0x3B, 0x3B, "KaiSheng", "KH-30000"},
};

struct CacheRule {
  Vendor vendor;
  unsigned family, firstModel, lastModel;
  // One instance's size; 0 to 0: none of that level, where others are described.
  unsigned level, minKb, maxKb;
  const char* codename;
};

// Intel's by the level-2 sizes of its P6 data sheets; AMD's by the revision
// guides' and product briefs' sizes.
constexpr CacheRule kCacheRules[] = {
    {kIntelVendor, 0x6, 0x05, 0x05, 2, 0, 0, "Covington"},        // Celeron without L2 (descriptor 0x40)
    {kIntelVendor, 0x6, 0x05, 0x05, 2, 1024, 2048, "Drake"},      // Pentium II Xeon with 1 or 2 MB
    {kIntelVendor, 0x6, 0x06, 0x06, 2, 128, 128, "Mendocino"},    // Celeron
    {kIntelVendor, 0x6, 0x06, 0x06, 2, 256, 256, "Dixon"},        // mobile Pentium II
    {kIntelVendor, 0x6, 0x07, 0x07, 2, 1024, 2048, "Tanner"},     // Pentium III Xeon with 1 or 2 MB

    {kAmdVendor, 0x06, 0x08, 0x08, 2, 64, 64, "Applebred"},      // Duron 1.4-1.8 GHz: T-bred B with 64 KB (dump 0x681)
    {kAmdVendor, 0x06, 0x08, 0x08, 2, 256, 256, "Thoroughbred"}, // A and B, Athlon XP/MP, Sempron, Geode NX
    {kAmdVendor, 0x06, 0x0A, 0x0A, 2, 512, 512, "Barton"},
    {kAmdVendor, 0x06, 0x0A, 0x0A, 2, 256, 256, "Thorton"},
    {kAmdVendor, 0x0F, 0x48, 0x48, 2, 256, 256, "Taylor"},       // Turion 64 X2 TL-50/52, 2x256 KB (BH-F2 S1g1)
    {kAmdVendor, 0x0F, 0x48, 0x48, 2, 512, 512, "Trinidad"},     // Turion 64 X2 TL-56/60/64, 2x512 KB
    {kAmdVendor, 0x19, 0x00, 0x07, 3, 96 * 1024, ~0u, "Milan-X"},
    {kAmdVendor, 0x19, 0x10, 0x17, 3, 96 * 1024, ~0u, "Genoa-X"},
};

// What Intel's brand index (leaf 1 EBX bits 0-7) stands for, where the part
// has no brand string: the SDM's "Mapping of Brand Indices" (vol. 2A, CPUID).
// Only the names matter here, for the brand rules to read.
struct BrandIndexRow {
  std::uint8_t index;
  std::uint32_t signature;  // 0: any; else the part the row is for alone
  const char* brand;
};

constexpr BrandIndexRow kBrandIndexes[] = {
    {0x01, 0, "Intel(R) Celeron(R) processor"},
    {0x02, 0, "Intel(R) Pentium(R) III processor"},
    {0x03, 0x6B1, "Intel(R) Celeron(R) processor"},
    {0x03, 0, "Intel(R) Pentium(R) III Xeon(R) processor"},
    {0x04, 0, "Intel(R) Pentium(R) III processor"},
    {0x06, 0, "Mobile Intel(R) Pentium(R) III processor-M"},
    {0x07, 0, "Mobile Intel(R) Celeron(R) processor"},
    {0x08, 0, "Intel(R) Pentium(R) 4 processor"},
    {0x09, 0, "Intel(R) Pentium(R) 4 processor"},
    {0x0A, 0, "Intel(R) Celeron(R) processor"},
    {0x0B, 0xF13, "Intel(R) Xeon(R) processor MP"},
    {0x0B, 0, "Intel(R) Xeon(R) processor"},
    {0x0C, 0, "Intel(R) Xeon(R) processor MP"},
    {0x0E, 0xF13, "Intel(R) Xeon(R) processor"},
    {0x0E, 0, "Mobile Intel(R) Pentium(R) 4 processor-M"},
    {0x0F, 0, "Mobile Intel(R) Celeron(R) processor"},
    {0x11, 0, "Mobile Genuine Intel(R) processor"},
    {0x12, 0, "Intel(R) Celeron(R) M processor"},
    {0x13, 0, "Mobile Intel(R) Celeron(R) processor"},
    {0x14, 0, "Intel(R) Celeron(R) processor"},
    {0x15, 0, "Mobile Genuine Intel(R) processor"},
    {0x16, 0, "Intel(R) Pentium(R) M processor"},
    {0x17, 0, "Mobile Intel(R) Celeron(R) processor"},
};

// The processors emulators and hypervisors make up, whatever vendor ID they
// answer with: Windows on Arm's x64 emulator ("Virtual CPU"), QEMU's own
// models ("QEMU Virtual CPU version 2.5+") and KVM's ("Common KVM processor").
constexpr const char* kMadeUpBrands[] = {
    "Virtual CPU",
    "Common KVM processor",
    "Common 32-bit KVM processor",
};

// The maker's name for each vendor ID; "IDT/Centaur", "VIA" and "Zhaoxin"
// share "CentaurHauls" and are told apart below.
struct MakerRow {
  Vendor vendor;
  const char* name;
};

constexpr MakerRow kMakers[] = {
    {Vendor::Intel, "Intel"},
    {Vendor::Amd, "AMD"},
    {Vendor::AmdSample, "AMD"},
    {Vendor::Umc, "UMC"},
    {Vendor::Cyrix, "Cyrix"},
    {Vendor::NexGen, "NexGen"},
    {Vendor::Centaur, "IDT/Centaur"},
    {Vendor::Rise, "Rise"},
    {Vendor::Transmeta, "Transmeta"},
    {Vendor::TransmetaCpu, "Transmeta"},
    {Vendor::Nsc, "NSC"},
    {Vendor::Sis, "SiS"},
    {Vendor::Vortex, "DM&P"},
    {Vendor::Rdc, "RDC"},
    {Vendor::Hygon, "Hygon"},
    {Vendor::Zhaoxin, "Zhaoxin"},
    {Vendor::Via, "VIA"},
    {Vendor::VirtualCpu, "Microsoft"},
};

constexpr bool MakersFollowTheVendorIds() {
  if (std::size(kMakers) != std::size(kVendorIds)) return false;
  for (std::size_t i = 0; i < std::size(kVendorIds); ++i) {
    if (kMakers[i].vendor != kVendorIds[i].vendor) return false;
  }
  return true;
}
static_assert(MakersFollowTheVendorIds(), "one maker's name per vendor ID, in the same order");

bool InRange(unsigned family, unsigned first, unsigned last, unsigned firstStepping, unsigned lastStepping,
             const DisplaySignature& s) {
  return family == s.family && s.model >= first && s.model <= last && s.stepping >= firstStepping &&
         s.stepping <= lastStepping;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool WordMatches(std::string_view word, std::string_view pattern) {
  if (pattern.empty()) return word.empty();
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= word.size(); ++i) {
      if (WordMatches(word.substr(i), pattern.substr(1))) return true;
    }
    return false;
  }
  if (word.empty()) return false;
  const char p = pattern.front(), c = word.front();
  const bool same = p == '?' || (p == '#' ? c >= '0' && c <= '9' : Lower(p) == Lower(c));
  return same && WordMatches(word.substr(1), pattern.substr(1));
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(' ', i)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

bool BrandMatches(std::string_view brand, std::string_view patterns) {
  const std::vector<std::string_view> words = Words(brand);
  for (const std::string_view pattern : Words(patterns)) {
    if (std::none_of(words.begin(), words.end(), [pattern](std::string_view w) { return WordMatches(w, pattern); })) {
      return false;
    }
  }
  return true;
}

std::string BrandOfIndex(Vendor vendor, std::uint32_t leaf1Eax, std::uint32_t leaf1Ebx) {
  if (vendor != Vendor::Intel) return "";  // AMD's K8 brand IDs mean other things
  const std::uint8_t index = leaf1Ebx & 0xFF;
  for (const BrandIndexRow& row : kBrandIndexes) {
    if (row.index == index && (row.signature == 0 || row.signature == (leaf1Eax & 0x0FFF3FFF))) return row.brand;
  }
  return "";
}

Vendor DesignerOf(Vendor vendor, const DisplaySignature& s, const std::string& brand) {
  for (const char* madeUp : kMadeUpBrands) {
    if (BrandMatches(brand, madeUp)) return Vendor::Unknown;
  }
  if (vendor == Vendor::Via) return Vendor::Centaur;
  if (vendor == Vendor::AmdSample) return Vendor::Amd;  // the K5's engineering samples
  // Zhaoxin's parts answer "CentaurHauls" as often as "  Shanghai  ": its
  // own family 7, the ZX-C+ on family 6, and whatever its brand names.
  if (vendor == Vendor::Centaur &&
      (s.family >= 7 || (s.family == 6 && s.model == 0x19) || BrandMatches(brand, "ZHAOXIN"))) {
    return Vendor::Zhaoxin;
  }
  return vendor;
}

std::string MakerName(Vendor vendor, const DisplaySignature* s, const std::string& brand) {
  if (s != nullptr && vendor == Vendor::Centaur) {
    if (DesignerOf(vendor, *s, brand) == Vendor::Zhaoxin) return "Zhaoxin";
    // VIA bought Centaur's x86 business in 1999: the Cyrix III and C3 on.
    if (s->family >= 6) return "VIA";
  }
  for (const MakerRow& row : kMakers) {
    if (row.vendor == vendor) return row.name;
  }
  return "Unknown";
}

std::string Microarchitecture(Vendor vendor, const DisplaySignature& s, const std::string& brand) {
  const Vendor designer = DesignerOf(vendor, s, brand);
  if (const Design* d = RowOf(designer, s)) return d->microarchitecture != nullptr ? d->microarchitecture : "";
  for (const FamilyDesign& f : kFamilyDesigns) {
    if (f.vendor == designer && f.family == s.family) return f.microarchitecture;
  }
  return "";
}

std::string CoreMicroarchitecture(Vendor vendor, const DisplaySignature& s, CoreKind kind, const std::string& brand) {
  if (kind == CoreKind::Uniform) return Microarchitecture(vendor, s, brand);
  const Vendor designer = DesignerOf(vendor, s, brand);
  const char* name = CoreRow(designer, s, kind);
  if (name == nullptr && kind == CoreKind::LowPowerEfficiency) name = CoreRow(designer, s, CoreKind::Efficiency);
  return name != nullptr ? name : Microarchitecture(vendor, s, brand);
}

ProductFamily Codename(Vendor vendor, const DisplaySignature& s, const std::string& brand,
                       const std::vector<CacheInfo>& caches) {
  const Vendor designer = DesignerOf(vendor, s, brand);
  ProductFamily family;
  // "A|B" adds the families it could be.
  auto add = [&family](std::string_view names) {
    for (std::size_t i = 0; i <= names.size();) {
      const std::size_t end = std::min(names.find('|', i), names.size());
      const std::string_view name = names.substr(i, end - i);
      if (std::find(family.candidates.begin(), family.candidates.end(), name) == family.candidates.end()) {
        family.candidates.emplace_back(name);
      }
      i = end + 1;
    }
  };
  // What a rule or the row names: one family decides, several narrow the choice.
  auto named = [&family, &add](std::string_view names) {
    add(names);
    if (family.candidates.size() == 1) family.codename = family.candidates.front();
    return family;
  };
  auto reaches = [&s, designer](Vendor v, unsigned f, unsigned first, unsigned last, unsigned s0, unsigned s1) {
    return v == designer && InRange(f, first, last, s0, s1, s);
  };
  for (const CacheRule& r : kCacheRules) {
    if (!reaches(r.vendor, r.family, r.firstModel, r.lastModel, 0, 0xF)) continue;
    if (r.maxKb == 0) {
      const bool none = std::none_of(caches.begin(), caches.end(), [&r](const CacheInfo& c) { return c.level == r.level; });
      if (none && !caches.empty()) return named(r.codename);
      continue;
    }
    for (const CacheInfo& c : caches) {
      if (c.level == r.level && c.sizeKb && *c.sizeKb >= r.minKb && *c.sizeKb <= r.maxKb) return named(r.codename);
    }
  }
  for (const BrandRule& r : kBrandRules) {
    if (reaches(r.vendor, r.family, r.firstModel, r.lastModel, r.firstStepping, r.lastStepping) &&
        BrandMatches(brand, r.patterns)) {
      return named(r.codename);
    }
  }
  // Nothing above decides: the row's own name, else every family the row
  // and the rules could have named, none of them chosen.
  const Design* d = RowOf(designer, s);
  if (d != nullptr && d->codename != nullptr) add(d->codename);
  if (family.candidates.size() == 1) return named(family.candidates.front());
  for (const CacheRule& r : kCacheRules) {
    if (reaches(r.vendor, r.family, r.firstModel, r.lastModel, 0, 0xF)) add(r.codename);
  }
  for (const BrandRule& r : kBrandRules) {
    if (reaches(r.vendor, r.family, r.firstModel, r.lastModel, r.firstStepping, r.lastStepping)) add(r.codename);
  }
  return family;
}

}  // namespace vornix::decode
