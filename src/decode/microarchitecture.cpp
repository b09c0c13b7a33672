// Core design and product family by display signature: one table per maker,
// rows sorted by family, model and stepping. A design is named only where
// every part of the row has it; a product family only where the signature
// (or, below, a cache size or the brand string's model number) decides it,
// and where nothing does, the families it could be.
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
  // The product family; "A|B": the families the signature serves, for the
  // rules below to choose among; nullptr: none has a name of its own.
  const char* codename;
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
    {0x5, 0x09, 0x09, "Lakemont", nullptr},                        // Quark X1000/D1000/SE; Linux INTEL_QUARK_X1000 IFM(5,0x09)
    {0x6, 0x01, 0x01, "P6", "P6"},                                 // Pentium Pro; INTEL_PENTIUM_PRO
    {0x6, 0x03, 0x03, "P6", "Klamath"},                            // INTEL_PENTIUM_II_KLAMATH
    {0x6, 0x05, 0x05, "P6", "Deschutes|Covington|Tonga|Drake"},    // cache rules below decide (Intel 243337/243748/243776/243887)
    {0x6, 0x06, 0x06, "P6", "Mendocino|Dixon"},                    // cache rules decide (Intel 243748/243887/244444)
    {0x6, 0x07, 0x07, "P6", "Katmai|Tanner"},                      // cache rule decides Tanner (Intel 244453/244460)
    {0x6, 0x08, 0x08, "P6", "Coppermine"},                         // brand index / L2 rules pick Coppermine-128, Cascades (Intel 244453/245306/245421)
    {0x6, 0x09, 0x09, "P6", "Timna", 0x0, 0x4},                    // an engineering part only (InstLatx64's dump); no Intel document
    {0x6, 0x09, 0x09, "Pentium M", "Banias", 5, 0xF},
    {0x6, 0x0A, 0x0A, "P6", "Cascades"},                           // Pentium III Xeon, 1 or 2 MB
    {0x6, 0x0B, 0x0B, "P6", "Tualatin"},                           // INTEL_PENTIUM_III_TUALATIN
    {0x6, 0x0D, 0x0D, "Pentium M", "Dothan"},                      // INTEL_PENTIUM_M_DOTHAN
    {0x6, 0x0E, 0x0E, "Core", "Yonah"},                            // brand rule adds Sossaman (Xeon LV/ULV, Intel 311392/316515)
    {0x6, 0x0F, 0x0F, "Core 2", "Merom|Conroe|Allendale|Kentsfield|Woodcrest|Clovertown|Tigerton|Merom-2M"}, // Linux INTEL_CORE2_MEROM; brand rules decide
    {0x6, 0x15, 0x15, "Pentium M", "Tolapai"},                     // EP80579 (Tolapai B0) = 0x10650, Intel doc 320257
    {0x6, 0x16, 0x16, "Core 2", "Merom-L|Conroe-L"},               // Linux INTEL_CORE2_MEROM_L; Intel 316964/317667/318547
    {0x6, 0x17, 0x17, "Penryn", "Penryn|Wolfdale|Yorkfield|Harpertown|Wolfdale-DP|Wolfdale-3M|Yorkfield-6M|Penryn-3M"}, // Linux INTEL_CORE2_PENRYN; brand rules decide
    {0x6, 0x1A, 0x1A, "Nehalem", "Bloomfield|Gainestown"},         // Linux INTEL_NEHALEM_EP; Intel 320836/321324/321333
    {0x6, 0x1C, 0x1C, "Bonnell", "Silverthorne|Diamondville", 0x0, 0x9}, // B0 0x106C1 N270, C0 0x106C2 Z5xx/N2xx/230/330 (Intel 319536/319974/320047)
    {0x6, 0x1C, 0x1C, "Bonnell", "Pineview", 0xA, 0xF},            // A0/B0 = 0x106CA, Atom N4xx/N5xx/D4xx/D5xx (Intel 322861/322862/322849)
    {0x6, 0x1D, 0x1D, "Penryn", "Dunnington"},                     // INTEL_CORE2_DUNNINGTON
    {0x6, 0x1E, 0x1E, "Nehalem", "Jasper Forest", 0x0, 0x4},       // B0 = 0x106E4, Xeon C/EC/LC 35xx/55xx, Celeron P1053 (Intel 320767/322166/322373/323105)
    {0x6, 0x1E, 0x1E, "Nehalem", "Lynnfield|Clarksfield", 0x5, 0xF}, // B1 = 0x106E5, Core i5-7xx/i7-8xx, Xeon X/L34xx; mobile i7-7xxQM/8xxQM/9xxXM
    {0x6, 0x1F, 0x1F, "Nehalem", "Auburndale|Havendale"},          // Linux INTEL_NEHALEM_G "Auburndale / Havendale": both cancelled, nothing decides
    {0x6, 0x25, 0x25, "Westmere", "Clarkdale|Arrandale"},          // C2 0x20652 and K0 0x20655 serve both (Intel 322814/322911/323179/323847)
    {0x6, 0x26, 0x26, "Bonnell", "Lincroft|Tunnel Creek"},         // 0x20661 = Lincroft C0 and Tunnel Creek B0/B1 (Intel 324209/325307/325309/325630)
    {0x6, 0x27, 0x27, "Saltwell", "Penwell"},                      // INTEL_ATOM_SALTWELL_MID
    {0x6, 0x2A, 0x2A, "Sandy Bridge", "Sandy Bridge"},             // INTEL_SANDYBRIDGE
    {0x6, 0x2C, 0x2C, "Westmere", "Gulftown|Westmere-EP"},         // B1 0x206C2 serves both (Intel 323254/323338/323372)
    {0x6, 0x2D, 0x2D, "Sandy Bridge", "Sandy Bridge-E|Sandy Bridge-EP|Sandy Bridge-EN"}, // C1 0x206D6, C2/M1 0x206D7 (Intel 326198/326510)
    {0x6, 0x2E, 0x2E, "Nehalem", "Beckton"},                       // INTEL_NEHALEM_EX
    {0x6, 0x2F, 0x2F, "Westmere", "Westmere-EX"},                  // INTEL_WESTMERE_EX
    {0x6, 0x35, 0x35, "Saltwell", "Cloverview"},                   // INTEL_ATOM_SALTWELL_TABLET
    {0x6, 0x36, 0x36, "Saltwell", "Cedarview|Centerton|Briarwood"}, // 0x30661 = Cedarview B1-B3 and Centerton B1 (Intel 326140, 328198)
    {0x6, 0x37, 0x37, "Silvermont", "Bay Trail"},                  // INTEL_ATOM_SILVERMONT
    {0x6, 0x3A, 0x3A, "Ivy Bridge", "Ivy Bridge"},                 // INTEL_IVYBRIDGE
    {0x6, 0x3C, 0x3C, "Haswell", "Haswell"},                       // INTEL_HASWELL
    {0x6, 0x3D, 0x3D, "Broadwell", "Broadwell"},                   // INTEL_BROADWELL
    {0x6, 0x3E, 0x3E, "Ivy Bridge", "Ivy Bridge-E|Ivy Bridge-EP|Ivy Bridge-EN", 0x0, 0x6}, // C1/M1/S1 = 0x306E4 (Intel 329189/329368)
    {0x6, 0x3E, 0x3E, "Ivy Bridge", "Ivy Bridge-EX", 0x7, 0xF},    // D1 = 0x306E7, Xeon E7 v2 (Intel 329597)
    {0x6, 0x3F, 0x3F, "Haswell", "Haswell-E|Haswell-EP", 0x0, 0x3}, // R2 (Core i7-5xxx) and C1/M1/R2 (E5 v3) = 0x306F2 (Intel 330785/330841)
    {0x6, 0x3F, 0x3F, "Haswell", "Haswell-EX", 0x4, 0xF},          // E0 = 0x306F4, Xeon E7-4800/8800 v3 (Intel 332317)
    {0x6, 0x45, 0x45, "Haswell", "Haswell"},                       // INTEL_HASWELL_L
    {0x6, 0x46, 0x46, "Haswell", "Crystal Well"},                  // INTEL_HASWELL_G
    {0x6, 0x47, 0x47, "Broadwell", "Broadwell"},                   // INTEL_BROADWELL_G
    {0x6, 0x4A, 0x4A, "Silvermont", "Merrifield"},                 // INTEL_ATOM_SILVERMONT_MID
    {0x6, 0x4C, 0x4C, "Airmont", "Cherry Trail|Braswell"},         // C0 0x406C3, D1 0x406C4 serve both (Intel 332095)
    {0x6, 0x4D, 0x4D, "Silvermont", "Avoton|Rangeley"},            // B0/C0 0x406D8 serve both (Intel 329460/330061)
    {0x6, 0x4E, 0x4E, "Skylake", "Skylake"},                       // INTEL_SKYLAKE_L
    {0x6, 0x4F, 0x4F, "Broadwell", "Broadwell-E|Broadwell-EP|Broadwell-EX"}, // R0 (Core) / B0 (E7 v4) / EP all 0x406F1 (Intel 333811/334165/334208)
    {0x6, 0x55, 0x55, "Skylake", "Skylake-SP|Skylake-X|Skylake-W|Skylake-D", 0x0, 0x4}, // B0/L0 = 2, H0/M0/U0 = 4 (Intel 336065; Core i9-7900X = 0x50654)
    {0x6, 0x55, 0x55, "Skylake", "Cascade Lake", 0x5, 0x7},        // Intel's ark family name for all of it; brand rules add -SP/-AP/-X/-W (Intel 338848)
    {0x6, 0x55, 0x55, "Skylake", "Cooper Lake", 0xA, 0xB},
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
    {0x6, 0x75, 0x75, "Airmont", "Lightning Mountain|SC9853I"},    // Linux INTEL_ATOM_AIRMONT_NP "Lightning Mountain"; Spreadtrum SC9853I-IA = 0x7065A
    {0x6, 0x7A, 0x7A, "Goldmont Plus", "Gemini Lake"},             // INTEL_ATOM_GOLDMONT_PLUS
    {0x6, 0x7D, 0x7D, "Sunny Cove", "Ice Lake"},                   // INTEL_ICELAKE
    {0x6, 0x7E, 0x7E, "Sunny Cove", "Ice Lake"},                   // INTEL_ICELAKE_L
    {0x6, 0x85, 0x85, "Knights Mill", "Knights Mill"},             // INTEL_XEON_PHI_KNM
    {0x6, 0x86, 0x86, "Tremont", "Snow Ridge|Jacobsville"},        // Linux INTEL_ATOM_TREMONT_D "Jacobsville", perf uncore calls the same model Snow Ridge ("snr")
    {0x6, 0x8A, 0x8A, nullptr, "Lakefield"},                       // INTEL_LAKEFIELD: Sunny Cove and Tremont
    {0x6, 0x8C, 0x8C, "Willow Cove", "Tiger Lake"},                // INTEL_TIGERLAKE_L
    {0x6, 0x8D, 0x8D, "Willow Cove", "Tiger Lake-H"},              // INTEL_TIGERLAKE
    {0x6, 0x8E, 0x8E, "Skylake", "Kaby Lake", 0x0, 0x9},           // H0 = 0x806E9 Kaby Lake-U/Y; Amber Lake-Y 8xxxY by brand (Intel 334663/338025/615213)
    {0x6, 0x8E, 0x8E, "Skylake", "Kaby Lake-R|Coffee Lake-U", 0xA, 0xA}, // Y0 = 0x806EA: Core i5/i7-8x50U (Kaby Lake-R) and 8xx9U (Coffee Lake-U, Iris Plus 655)
    {0x6, 0x8E, 0x8E, "Skylake", "Whiskey Lake", 0xB, 0xB},        // W0; Amber Lake-Y W0 by brand
    {0x6, 0x8E, 0x8E, "Skylake", "Whiskey Lake|Amber Lake-Y|Comet Lake-U", 0xC, 0xF}, // V0/V1 = 0x806EC
    {0x6, 0x8F, 0x8F, "Golden Cove", "Sapphire Rapids"},           // INTEL_SAPPHIRERAPIDS_X
    {0x6, 0x96, 0x96, "Tremont", "Elkhart Lake"},                  // INTEL_ATOM_TREMONT
    {0x6, 0x97, 0x97, "Golden Cove", "Alder Lake-S"},              // INTEL_ALDERLAKE; no type stated: P-cores alone
    {0x6, 0x9A, 0x9A, nullptr, "Alder Lake"},                      // INTEL_ALDERLAKE_L: -P, -U
    {0x6, 0x9C, 0x9C, "Tremont", "Jasper Lake"},                   // INTEL_ATOM_TREMONT_L
    {0x6, 0x9D, 0x9D, "Sunny Cove", "Spring Hill"},                // INTEL_ICELAKE_NNPI
    {0x6, 0x9E, 0x9E, "Skylake", "Kaby Lake", 0x0, 0x9},           // INTEL_KABYLAKE
    {0x6, 0x9E, 0x9E, "Skylake", "Coffee Lake", 0xA, 0xD},         // COFFEELAKE
    {0x6, 0xA5, 0xA5, "Skylake", "Comet Lake"},                    // brand rules add -H and -S
    {0x6, 0xA6, 0xA6, "Skylake", "Comet Lake-U"},                  // Linux INTEL_COMETLAKE_L; A0 0xA0660 (6+2), K0/K1/S0 0xA0661 (4+2) are all U parts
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
    {0x6, 0xBE, 0xBE, "Gracemont", "Alder Lake-N"},                // Linux INTEL_ATOM_GRACEMONT "Alderlake N"; Twin Lake, Amston Lake by brand (same N0 die, 0xB06E0)
    {0x6, 0xBF, 0xBF, "Golden Cove", "Raptor Lake-S"},             // INTEL_RAPTORLAKE_S: Alder Lake's C0 and H0 dies
    {0x6, 0xC5, 0xC5, nullptr, "Arrow Lake-H"},                    // INTEL_ARROWLAKE_H
    {0x6, 0xC6, 0xC6, nullptr, "Arrow Lake-S"},                    // INTEL_ARROWLAKE
    {0x6, 0xCC, 0xCC, nullptr, "Panther Lake"},                    // INTEL_PANTHERLAKE_L
    {0x6, 0xCF, 0xCF, "Raptor Cove", "Emerald Rapids"},            // INTEL_EMERALDRAPIDS_X
    {0x6, 0xD5, 0xD5, nullptr, "Wildcat Lake"},                    // INTEL_WILDCATLAKE_L
    {0x6, 0xD7, 0xD7, "Raptor Cove", "Bartlett Lake"},             // INTEL_BARTLETTLAKE
    {0x6, 0xDD, 0xDD, "Darkmont", "Clearwater Forest"},            // INTEL_ATOM_DARKMONT_X
    {0x6, 0xE5, 0xE5, nullptr, "Panther Lake"},                    // INTEL_PANTHERLAKE_R
    {0xF, 0x00, 0x01, "NetBurst", "Willamette"},                   // Foster / Foster MP / Willamette-128 by brand and caches (Intel 249199/249678/290741/290749)
    {0xF, 0x02, 0x02, "NetBurst", "Northwood"},                    // Prestonia / Gallatin / Northwood-128 by brand and caches (Intel 250721/251309/253176/290749)
    {0xF, 0x03, 0x03, "NetBurst", "Prescott"},                     // Nocona / Prescott-256 by brand and caches (Intel 302352/302402/302403/302441)
    {0xF, 0x04, 0x04, "NetBurst", "Prescott", 0x0, 0x2},           // E0 0xF41 = Prescott, Celeron D, Nocona, Cranford A0, Potomac C0 (Intel 302354/306752/306757)
    {0xF, 0x04, 0x04, "NetBurst", "Prescott 2M", 0x3, 0x3},        // N0 0xF43 = Pentium 4 6x0 / EE 3.73, Xeon Irwindale (Intel 306832)
    {0xF, 0x04, 0x04, "NetBurst", "Smithfield", 0x4, 0x7},         // A0 0xF44, B0 0xF47 = Pentium D 8xx, Pentium EE 840 (Intel 306832/309159)
    {0xF, 0x04, 0x04, "NetBurst", "Paxville", 0x8, 0x8},           // A0 0xF48 = dual-core Xeon (Paxville DP) and Xeon 7000 (Paxville MP) (Intel 309627)
    {0xF, 0x04, 0x04, "NetBurst", "Prescott", 0x9, 0x9},           // G1 0xF49 = Prescott, Celeron D, Nocona, Cranford B0
    {0xF, 0x04, 0x04, "NetBurst", "Prescott 2M", 0xA, 0xF},        // R0 0xF4A = Pentium 4 6x2 (VT), Xeon Irwindale
    {0xF, 0x06, 0x06, "NetBurst", "Cedar Mill|Presler|Dempsey|Tulsa", 0x0, 0x7}, // B1 0xF62, C1 0xF64, D0 0xF65, Tulsa A0/A1 ES 0xF66 (Intel 310307/310309/311827/313065)
    {0xF, 0x06, 0x06, "NetBurst", "Tulsa", 0x8, 0x8},              // B0 0xF68 = Xeon 71x0 (Intel 314554)
    {0xF, 0x06, 0x06, "NetBurst", "Cedar Mill|Presler|Dempsey|Tulsa", 0x9, 0xF}, // no part known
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
    // Intel: the model numbers of its product briefs, datasheets and errata documents
    {kIntelVendor, 0x6, 0x97, 0x97, "*#HX", "Alder Lake-HX"},
    {kIntelVendor, 0x6, 0xB7, 0xB7, "*#HX", "Raptor Lake-HX"},
    {kIntelVendor, 0x6, 0xBF, 0xBF, "*#HX", "Raptor Lake-HX"},
    {kIntelVendor, 0x6, 0xC6, 0xC6, "*#HX", "Arrow Lake-HX"},
    // P6, matched against the brand index's name where there is no brand string
    {kIntelVendor, 0x6, 0x08, 0x08, "Xeon*", "Cascades"},          // index 3 "Intel(R) Pentium(R) III Xeon(R) processor"; P3 Xeon on the Coppermine die (Intel 245306)
    {kIntelVendor, 0x6, 0x08, 0x08, "Celeron*", "Coppermine-128"},  // index 1 / 7 Celeron, Mobile Celeron (128 KB L2)
    {kIntelVendor, 0x6, 0x0B, 0x0B, "Celeron*", "Tualatin-256"},    // "Intel(R) Celeron(TM) CPU 1200MHz"; index 3 on 0x6B1 means Celeron (SDM brand-index table)
    // Yonah
    {kIntelVendor, 0x6, 0x0E, 0x0E, "Xeon*", "Sossaman"},          // Xeon LV/ULV (Intel 311392/316515)
    // Core 2, 65 nm (model 0xF): Xeons first, then desktop, then mobile
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* *51##", "Woodcrest"},   // Xeon 5110-5160 (word "5160"), LV L5138/L5148 ('*' may be empty)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* ?53##", "Clovertown"},  // Xeon E5310-E5345, L5335, X5355/X5365 (Intel 315338)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* ?72##", "Tigerton"},    // Xeon E7210/E7220 (dual-core Tigerton)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* ?73##", "Tigerton"},    // Xeon E7310-E7340, L7345, X7350 (G0 0x6FB)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* X32##", "Kentsfield"},  // Xeon X3210/X3220/X3230
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Xeon* 30##", "Conroe"},       // Xeon 3040-3085
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Q*6###", "Kentsfield"},       // Core 2 Quad Q6600/Q6700, Extreme QX6700/QX6800/QX6850
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Core* *4###", "Allendale"},   // Core 2 Duo E4300-E4700 (early brands say "4300" without the E)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "E2###", "Allendale"},         // Pentium Dual-Core E2140-E2220
    {kIntelVendor, 0x6, 0x0F, 0x0F, "E1###", "Allendale"},         // Celeron Dual-Core E1200-E1600
    {kIntelVendor, 0x6, 0x0F, 0x0F, "Core* *6###", "Conroe"},      // E6300-E6850, X6800, and early "6300"/"6600" without the E
    {kIntelVendor, 0x6, 0x0F, 0x0F, "T####", "Merom-2M", 0x2, 0x2},          // L2 stepping: T5200/T5500/T5600 on the 2 MB die
    {kIntelVendor, 0x6, 0x0F, 0x0F, "T####", "Merom-2M", 0xD, 0xD},          // M0: T5250-T5800, T7250, Pentium T2310-T3400, Celeron T1xxx
    {kIntelVendor, 0x6, 0x0F, 0x0F, "U7###", "Merom-2M", 0x2, 0x2},          // ULV U7500/U7600 (2 MB die)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "U7###", "Merom-2M", 0xD, 0xD},
    {kIntelVendor, 0x6, 0x0F, 0x0F, "T####", "Merom"},             // T5xxx/T7xxx on B2/E1/G0 (4 MB die)
    {kIntelVendor, 0x6, 0x0F, 0x0F, "L7###", "Merom"},             // LV L7200-L7700
    {kIntelVendor, 0x6, 0x0F, 0x0F, "U7###", "Merom"},
    {kIntelVendor, 0x6, 0x0F, 0x0F, "X7###", "Merom"},             // Core 2 Extreme X7800/X7900 (mobile)
    // Core 2, single-core die (model 0x16)
    {kIntelVendor, 0x6, 0x16, 0x16, "Celeron* 4##", "Conroe-L"},   // Celeron 420-450 (desktop)
    {kIntelVendor, 0x6, 0x16, 0x16, "Celeron* 2##", "Conroe-L"},   // Celeron 220 (BGA)
    {kIntelVendor, 0x6, 0x16, 0x16, "Celeron* 5##", "Merom-L"},    // Celeron M 520/530, Celeron 5xx mobile
    {kIntelVendor, 0x6, 0x16, 0x16, "U2###", "Merom-L"},           // Core 2 Solo U2100/U2200
    // Penryn family (model 0x17): Xeons first
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?52##", "Wolfdale-DP"}, // Xeon E5205, L5238/L5240, X5260-X5272
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?54##", "Harpertown"},  // Xeon E5405-E5472, L5408-L5430, X5450-X5492
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?332#", "Yorkfield-6M"},// Xeon X3320 (2 x 3 MB)
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?333#", "Yorkfield-6M"},// Xeon X3330
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?33##", "Yorkfield"},   // Xeon X3350-X3380, L3360 (2 x 6 MB)
    {kIntelVendor, 0x6, 0x17, 0x17, "Xeon* ?31##", "Wolfdale"},    // Xeon E3110/E3120, L3110
    // desktop
    {kIntelVendor, 0x6, 0x17, 0x17, "E8###", "Wolfdale"},          // Core 2 Duo E8190-E8600 (6 MB)
    {kIntelVendor, 0x6, 0x17, 0x17, "E7###", "Wolfdale-3M"},       // Core 2 Duo E7200-E7600
    {kIntelVendor, 0x6, 0x17, 0x17, "E6###", "Wolfdale-3M"},       // Pentium E6300-E6800 (model 0x17 only: no Core 2 E6xxx here)
    {kIntelVendor, 0x6, 0x17, 0x17, "E5###", "Wolfdale-3M"},       // Pentium E5200-E5800
    {kIntelVendor, 0x6, 0x17, 0x17, "E3###", "Wolfdale-3M"},       // Celeron E3200-E3500
    {kIntelVendor, 0x6, 0x17, 0x17, "Extreme Q9###", "Penryn-QC"}, // mobile Core 2 Extreme QX9300 (reports "Q9300" beside "Extreme")
    {kIntelVendor, 0x6, 0x17, 0x17, "Q90##", "Penryn-QC"},         // mobile Core 2 Quad Q9000
    {kIntelVendor, 0x6, 0x17, 0x17, "Q91##", "Penryn-QC"},         // mobile Core 2 Quad Q9100
    {kIntelVendor, 0x6, 0x17, 0x17, "Q9#50*", "Yorkfield"},        // Q9450, Q9550(S), Q9650 (2 x 6 MB)
    {kIntelVendor, 0x6, 0x17, 0x17, "Q9#0#*", "Yorkfield-6M"},     // Q9300, Q9400(S), Q9500, Q9505(S) (2 x 3 MB)
    {kIntelVendor, 0x6, 0x17, 0x17, "Q8###*", "Yorkfield-6M"},     // Q8200(S)-Q8400(S)
    {kIntelVendor, 0x6, 0x17, 0x17, "X9650", "Yorkfield"},         // Core 2 Extreme QX9650 reports "X9650"
    {kIntelVendor, 0x6, 0x17, 0x17, "X977#", "Yorkfield"},         // QX9770 / QX9775
    {kIntelVendor, 0x6, 0x17, 0x17, "QX9###", "Yorkfield"},        // in case the Q is reported
    // mobile
    {kIntelVendor, 0x6, 0x17, 0x17, "X9#00", "Penryn"},            // Core 2 Extreme X9000/X9100
    {kIntelVendor, 0x6, 0x17, 0x17, "T9###", "Penryn"},
    {kIntelVendor, 0x6, 0x17, 0x17, "P9###", "Penryn"},
    {kIntelVendor, 0x6, 0x17, 0x17, "T8###", "Penryn"},
    {kIntelVendor, 0x6, 0x17, 0x17, "P8###", "Penryn"},
    {kIntelVendor, 0x6, 0x17, 0x17, "S?9###", "Penryn"},           // SP9x00, SL9x00, SU9x00
    {kIntelVendor, 0x6, 0x17, 0x17, "T6###", "Penryn-3M"},         // Core 2 Duo T6400-T6670
    {kIntelVendor, 0x6, 0x17, 0x17, "P7###", "Penryn-3M"},         // Core 2 Duo P7350-P7570
    {kIntelVendor, 0x6, 0x17, 0x17, "SU7###", "Penryn-3M"},        // Core 2 Duo SU7300
    {kIntelVendor, 0x6, 0x17, 0x17, "T4###", "Penryn-3M"},         // Pentium T4200-T4500 (1 MB, R0)
    {kIntelVendor, 0x6, 0x17, 0x17, "SU4###", "Penryn-3M"},        // Pentium SU4100
    {kIntelVendor, 0x6, 0x17, 0x17, "T3###", "Penryn-3M"},         // Celeron T3000-T3500
    {kIntelVendor, 0x6, 0x17, 0x17, "Celeron* 9##", "Penryn-L"},   // Celeron 900 (single core)
    {kIntelVendor, 0x6, 0x17, 0x17, "Celeron* 7##", "Penryn-L"},   // Celeron M ULV 722/723/743/763
    // Nehalem / Westmere
    {kIntelVendor, 0x6, 0x1A, 0x1A, "Core*", "Bloomfield"},        // Core i7-920..975
    {kIntelVendor, 0x6, 0x1A, 0x1A, "W35##", "Bloomfield"},        // Xeon W3503-W3580 (1 socket)
    {kIntelVendor, 0x6, 0x1A, 0x1A, "?55##", "Gainestown"},        // Xeon E55xx, L55xx, X55xx, W55xx (2 sockets)
    {kIntelVendor, 0x6, 0x1C, 0x1C, "Z5##*", "Silverthorne"},      // Atom Z500-Z560, Z5xxP/PT
    {kIntelVendor, 0x6, 0x1C, 0x1C, "N2##", "Diamondville"},       // Atom N270/N280
    {kIntelVendor, 0x6, 0x1C, 0x1C, "Atom* 2##", "Diamondville"},  // Atom 230
    {kIntelVendor, 0x6, 0x1C, 0x1C, "Atom* 3##", "Diamondville"},  // Atom 330
    {kIntelVendor, 0x6, 0x1E, 0x1E, "*C5###", "Jasper Forest"},    // Xeon C5500, EC5500, LC5500
    {kIntelVendor, 0x6, 0x1E, 0x1E, "*C3###", "Jasper Forest"},    // Xeon C3500, EC3500
    {kIntelVendor, 0x6, 0x1E, 0x1E, "P1053", "Jasper Forest"},     // Celeron P1053
    {kIntelVendor, 0x6, 0x1E, 0x1E, "Core* Q", "Clarksfield"},     // i7-720QM..940XM report "i7 CPU Q 720" / "i7 CPU X 920"
    {kIntelVendor, 0x6, 0x1E, 0x1E, "Core* X", "Clarksfield"},
    {kIntelVendor, 0x6, 0x1E, 0x1E, "Core*", "Lynnfield"},         // i5-750..760, i7-860..880, K and S forms
    {kIntelVendor, 0x6, 0x1E, 0x1E, "Xeon*", "Lynnfield"},         // Xeon X3430-X3480, L3426 (after the Jasper Forest rules)
    {kIntelVendor, 0x6, 0x25, 0x25, "Core* M", "Arrandale"},       // "Core(TM) i5 CPU M 520"
    {kIntelVendor, 0x6, 0x25, 0x25, "Core* L", "Arrandale"},       // LV "L 640"
    {kIntelVendor, 0x6, 0x25, 0x25, "Core* U", "Arrandale"},       // ULV "U 620"
    {kIntelVendor, 0x6, 0x25, 0x25, "P6###", "Arrandale"},         // Pentium P6000-P6300
    {kIntelVendor, 0x6, 0x25, 0x25, "U5###", "Arrandale"},         // Pentium U5400/U5600
    {kIntelVendor, 0x6, 0x25, 0x25, "P4###", "Arrandale"},         // Celeron P4500/P4600
    {kIntelVendor, 0x6, 0x25, 0x25, "U3###", "Arrandale"},         // Celeron U3400/U3600
    {kIntelVendor, 0x6, 0x25, 0x25, "Intel*", "Clarkdale"},        // everything else with a brand: i3-5xx, i5-6xx (K), Pentium G69xx, Celeron G1101, Xeon L340x
    {kIntelVendor, 0x6, 0x26, 0x26, "E6#5C", "Stellarton"},        // Atom E6x5C (Tunnel Creek + FPGA in one package)
    {kIntelVendor, 0x6, 0x26, 0x26, "E6##*", "Tunnel Creek"},      // Atom E620-E680, E6xxT
    {kIntelVendor, 0x6, 0x26, 0x26, "Z6##", "Lincroft"},           // Atom Z600-Z670
    {kIntelVendor, 0x6, 0x2C, 0x2C, "Core*", "Gulftown"},          // i7-970/980/980X/990X
    {kIntelVendor, 0x6, 0x2C, 0x2C, "W36##", "Gulftown"},          // Xeon W3670/W3680/W3690 (1 socket)
    {kIntelVendor, 0x6, 0x2C, 0x2C, "Xeon*", "Westmere-EP"},       // Xeon E56xx, L56xx, X56xx
    {kIntelVendor, 0x6, 0x2D, 0x2D, "Core*", "Sandy Bridge-E"},    // i7-3820..3970X
    {kIntelVendor, 0x6, 0x2D, 0x2D, "E5-24##*", "Sandy Bridge-EN"},// LGA1356
    {kIntelVendor, 0x6, 0x2D, 0x2D, "E5-14##*", "Sandy Bridge-EN"},
    {kIntelVendor, 0x6, 0x2D, 0x2D, "Pentium*", "Sandy Bridge-EN"},// Pentium 1405/1407 (LGA1356 embedded)
    {kIntelVendor, 0x6, 0x2D, 0x2D, "Xeon*", "Sandy Bridge-EP"},   // E5-16xx/26xx/46xx
    {kIntelVendor, 0x6, 0x36, 0x36, "S12#9", "Briarwood"},         // Atom S1269/S1279/S1289
    {kIntelVendor, 0x6, 0x36, 0x36, "S12##", "Centerton"},         // Atom S1220/S1240/S1260
    {kIntelVendor, 0x6, 0x36, 0x36, "N2###", "Cedarview"},         // Atom N2600/N2800
    {kIntelVendor, 0x6, 0x36, 0x36, "D2###", "Cedarview"},         // Atom D2500/D2550/D2700
    {kIntelVendor, 0x6, 0x37, 0x37, "Z3###*", "Bay Trail-T"},      // Atom Z3735F, Z3740, Z3795
    {kIntelVendor, 0x6, 0x37, 0x37, "E38##", "Bay Trail-I"},       // Atom E3805-E3845
    {kIntelVendor, 0x6, 0x37, 0x37, "J1###", "Bay Trail-D"},       // Celeron J1750-J1900
    {kIntelVendor, 0x6, 0x37, 0x37, "J2###", "Bay Trail-D"},       // Pentium J2850/J2900
    {kIntelVendor, 0x6, 0x37, 0x37, "N2###", "Bay Trail-M"},       // Celeron N28xx/N29xx
    {kIntelVendor, 0x6, 0x37, 0x37, "N3###", "Bay Trail-M"},       // Pentium N35xx
    {kIntelVendor, 0x6, 0x3E, 0x3E, "Core*", "Ivy Bridge-E", 0x0, 0x6},      // i7-4820K..4960X
    {kIntelVendor, 0x6, 0x3E, 0x3E, "E5-24##*", "Ivy Bridge-EN", 0x0, 0x6},
    {kIntelVendor, 0x6, 0x3E, 0x3E, "E5-14##*", "Ivy Bridge-EN", 0x0, 0x6},
    {kIntelVendor, 0x6, 0x3E, 0x3E, "Xeon*", "Ivy Bridge-EP", 0x0, 0x6},     // E5-16xx/26xx v2
    {kIntelVendor, 0x6, 0x3E, 0x3E, "E5-*", "Ivy Bridge-EP", 0x7, 0xF},      // E5-46xx v2 reported on D1 (Intel's MRG)
    {kIntelVendor, 0x6, 0x3F, 0x3F, "Core*", "Haswell-E", 0x0, 0x3},         // i7-5820K/5930K/5960X
    {kIntelVendor, 0x6, 0x3F, 0x3F, "Xeon*", "Haswell-EP", 0x0, 0x3},        // E5-16xx/26xx/46xx v3 (and cloud "Xeon(R) CPU @ 2.30GHz")
    {kIntelVendor, 0x6, 0x4C, 0x4C, "*-Z8###*", "Cherry Trail"},   // Atom x5-Z8300/Z8350/Z8500, x7-Z8700/Z8750
    {kIntelVendor, 0x6, 0x4C, 0x4C, "*-E8000", "Braswell"},        // Atom x5-E8000 (ark: Braswell)
    {kIntelVendor, 0x6, 0x4C, 0x4C, "N3###", "Braswell"},          // Celeron N3000-N3160, Pentium N3700/N3710
    {kIntelVendor, 0x6, 0x4C, 0x4C, "J3###", "Braswell"},          // Celeron J3060/J3160, Pentium J3710
    {kIntelVendor, 0x6, 0x4D, 0x4D, "C2##8", "Rangeley"},          // Atom C2308..C2758 (networking)
    {kIntelVendor, 0x6, 0x4D, 0x4D, "C2##6", "Rangeley"},          // Atom C2316/C2516 (2017 networking parts)
    {kIntelVendor, 0x6, 0x4D, 0x4D, "C2##0", "Avoton"},            // Atom C2350..C2750 (microserver)
    {kIntelVendor, 0x6, 0x4F, 0x4F, "Core*", "Broadwell-E"},       // i7-6800K..6950X
    {kIntelVendor, 0x6, 0x4F, 0x4F, "E7-*", "Broadwell-EX"},       // E7-4800/8800 v4
    {kIntelVendor, 0x6, 0x4F, 0x4F, "Xeon*", "Broadwell-EP"},      // E5-16xx/26xx/46xx v4
    {kIntelVendor, 0x6, 0x55, 0x55, "D-21##*", "Skylake-D", 0x0, 0x4},       // Xeon D-2123IT..D-2191
    {kIntelVendor, 0x6, 0x55, 0x55, "W-21##", "Skylake-W", 0x0, 0x4},        // Xeon W-2102..W-2195
    {kIntelVendor, 0x6, 0x55, 0x55, "Core*", "Skylake-X", 0x0, 0x4},         // i7-7800X..i9-7980XE, i9-9800X..9990XE
    {kIntelVendor, 0x6, 0x55, 0x55, "Xeon*", "Skylake-SP", 0x0, 0x4},        // Bronze/Silver/Gold/Platinum 1st gen, W-3175X, cloud brands
    {kIntelVendor, 0x6, 0x55, 0x55, "Platinum 92##*", "Cascade Lake-AP", 0x5, 0x7}, // Xeon Platinum 9221-9282
    {kIntelVendor, 0x6, 0x55, 0x55, "W-22##*", "Cascade Lake-W", 0x5, 0x7},  // Xeon W-2223..W-2295
    {kIntelVendor, 0x6, 0x55, 0x55, "W-32##*", "Cascade Lake-W", 0x5, 0x7},  // Xeon W-3223..W-3275M
    {kIntelVendor, 0x6, 0x55, 0x55, "Core*", "Cascade Lake-X", 0x5, 0x7},    // i9-10900X..10980XE
    {kIntelVendor, 0x6, 0x55, 0x55, "Xeon*", "Cascade Lake-SP", 0x5, 0x7},   // 2nd-gen Bronze..Platinum
    {kIntelVendor, 0x6, 0x75, 0x75, "Spreadtrum*", "SC9853I"},     // "Spreadtrum SC9853I-IA" (a LEAGOO T5c phone)
    {kIntelVendor, 0x6, 0x7A, 0x7A, "N4#20", "Gemini Lake Refresh"}, // Celeron N4020/N4120
    {kIntelVendor, 0x6, 0x7A, 0x7A, "J4#25", "Gemini Lake Refresh"}, // Celeron J4025/J4125
    {kIntelVendor, 0x6, 0x7A, 0x7A, "N5030", "Gemini Lake Refresh"}, // Pentium Silver N5030
    {kIntelVendor, 0x6, 0x7A, 0x7A, "J5040", "Gemini Lake Refresh"}, // Pentium Silver J5040
    {kIntelVendor, 0x6, 0x86, 0x86, "P59##*", "Snow Ridge"},       // Atom P5921B..P5962B (5G base-station SoC)
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*-8###Y", "Amber Lake-Y", 0x9, 0x9},    // i5-8200Y/8210Y/8310Y, i7-8500Y, m3-8100Y (steppings 9, 0xB, 0xC)
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*-8###Y", "Amber Lake-Y", 0xB, 0xC},
    {kIntelVendor, 0x6, 0x8E, 0x8E, "4425Y", "Amber Lake-Y", 0x9, 0x9},      // Pentium Gold 4425Y
    {kIntelVendor, 0x6, 0x8E, 0x8E, "4425Y", "Amber Lake-Y", 0xB, 0xC},
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*-8#50U", "Kaby Lake-R", 0xA, 0xA},     // i5-8250U/8350U, i7-8550U/8650U
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*-8##9U", "Coffee Lake-U", 0xA, 0xA},   // i3-8109U, i5-8259U/8269U/8279U, i7-8559U/8569U
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*-8###U", "Whiskey Lake", 0xC, 0xF},    // V0: i5-8365U, i7-8665U (vPro)
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*#Y", "Amber Lake-Y", 0xC, 0xF},        // i3-10110Y..i7-10510Y, Pentium Gold 6500Y
    {kIntelVendor, 0x6, 0x8E, 0x8E, "*#U", "Comet Lake-U", 0xC, 0xF},        // i3-10110U..i7-10610U, Pentium 6405U, Celeron 5205U
    {kIntelVendor, 0x6, 0x9E, 0x9E, "*-8###G", "Kaby Lake-G", 0x0, 0x9},     // i5-8305G, i7-8705G..8809G (B0 0x906E9)
    {kIntelVendor, 0x6, 0x9E, 0x9E, "*-7#40X", "Kaby Lake-X", 0x0, 0x9},     // i5-7640X, i7-7740X
    {kIntelVendor, 0x6, 0xA5, 0xA5, "*#H", "Comet Lake-H"},        // i5-10300H..i7-10875H
    {kIntelVendor, 0x6, 0xA5, 0xA5, "*#HK", "Comet Lake-H"},       // i9-10980HK, i7-10850H's "HK" siblings
    {kIntelVendor, 0x6, 0xA5, 0xA5, "W-108#5M", "Comet Lake-H"},   // Xeon W-10855M/W-10885M (mobile)
    {kIntelVendor, 0x6, 0xA5, 0xA5, "Intel*", "Comet Lake-S"},     // every other branded part: desktop i3..i9-10xxx, Pentium G64xx, Celeron G59xx, Xeon W-12xx
    {kIntelVendor, 0x6, 0xBE, 0xBE, "N150", "Twin Lake"},          // Intel N150
    {kIntelVendor, 0x6, 0xBE, 0xBE, "N250", "Twin Lake"},
    {kIntelVendor, 0x6, 0xBE, 0xBE, "N350", "Twin Lake"},          // "Intel(R) Core(TM) 3 N350"
    {kIntelVendor, 0x6, 0xBE, 0xBE, "N355", "Twin Lake"},
    {kIntelVendor, 0x6, 0xBE, 0xBE, "x7###*", "Amston Lake"},      // Atom x7211E..x7835RE, x7xxxC
    // NetBurst (after the cache rules: L3 and Celeron L2 sizes are decided there)
    {kIntelVendor, 0xF, 0x00, 0x01, "Xeon*", "Foster"},            // Xeon 1.4-2.0 GHz (Foster MP has L3: cache rule)
    {kIntelVendor, 0xF, 0x02, 0x02, "Xeon*", "Prestonia"},         // Xeon DP without L3 (Gallatin DP/MP have L3: cache rule)
    {kIntelVendor, 0xF, 0x03, 0x03, "Xeon*", "Nocona"},            // 64-bit Xeon 2.8-3.6 GHz, 1 MB
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon* MP", "Cranford", 0x0, 0x2},       // Xeon MP 1 MB, no L3 (Potomac has L3: cache rule)
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon* MP", "Cranford", 0x9, 0x9},
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon*", "Nocona", 0x0, 0x2},            // Nocona E0
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon*", "Nocona", 0x9, 0x9},            // Nocona G1
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon*", "Irwindale", 0x3, 0x3},         // Xeon with 2 MB L2, N0
    {kIntelVendor, 0xF, 0x04, 0x04, "Xeon*", "Irwindale", 0xA, 0xF},         // R0
    {kIntelVendor, 0xF, 0x06, 0x06, "Pentium* D", "Presler"},      // Pentium D 9xx
    {kIntelVendor, 0xF, 0x06, 0x06, "Pentium* Extreme", "Presler"},// Pentium EE 955/965, if so branded
    {kIntelVendor, 0xF, 0x06, 0x06, "Pentium* 4", "Cedar Mill"},   // Pentium 4 6x1, 3x1
    {kIntelVendor, 0xF, 0x06, 0x06, "Xeon*", "Dempsey", 0x0, 0x7},           // Xeon 50xx (Tulsa has L3: cache rule, and its own B0 row)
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
    {kIntelVendor, 0x6, 0x05, 0x05, 2, 1024, 2048, "Drake"},          // Pentium II Xeon 1 or 2 MB
    {kIntelVendor, 0x6, 0x05, 0x05, 2, 256, 256, "Tonga"},            // Mobile Pentium II 0.25 um, 256 KB 4-way (Intel 243887)
    {kIntelVendor, 0x6, 0x05, 0x05, 2, 0, 0, "Covington"},            // Celeron 266 and 300 without L2 (descriptor 0x40)
    {kIntelVendor, 0x6, 0x06, 0x06, 2, 128, 128, "Mendocino"},
    {kIntelVendor, 0x6, 0x06, 0x06, 2, 256, 256, "Dixon"},
    {kIntelVendor, 0x6, 0x07, 0x07, 2, 1024, 2048, "Tanner"},
    {kIntelVendor, 0x6, 0x08, 0x08, 2, 128, 128, "Coppermine-128"},   // Celeron / Mobile Celeron on the Coppermine die (128 KB of the 256 KB)
    {kIntelVendor, 0xF, 0x00, 0x01, 3, 256, ~0u, "Foster MP"},        // Xeon MP 1.4-1.6 GHz, 512 KB / 1 MB L3 (Foster MP C0 = 0xF11)
    {kIntelVendor, 0xF, 0x00, 0x01, 2, 128, 128, "Willamette-128"},   // Celeron 1.7/1.8 GHz (128 KB)
    {kIntelVendor, 0xF, 0x02, 0x02, 3, 256, ~0u, "Gallatin"},         // Xeon MP (1-4 MB L3), Xeon DP 3.06/3.2 with 1-2 MB L3, Pentium 4 EE (2 MB L3)
    {kIntelVendor, 0xF, 0x02, 0x02, 2, 128, 128, "Northwood-128"},    // Celeron 1.8-2.8 GHz (128 KB)
    {kIntelVendor, 0xF, 0x03, 0x04, 2, 256, 256, "Prescott-256"},     // Celeron D 3x0/3x5/3x0J/3x5J/3x1/3x6 (256 KB)
    {kIntelVendor, 0xF, 0x04, 0x04, 3, 1024, ~0u, "Potomac"},         // Xeon MP with 4 or 8 MB L3 (Potomac C0 = 0xF41)
    {kIntelVendor, 0xF, 0x06, 0x06, 3, 1024, ~0u, "Tulsa"},           // Xeon 71x0 (4-16 MB L3; ES 0xF66 has 6 MB)
    {kIntelVendor, 0xF, 0x06, 0x06, 2, 512, 512, "Cedar Mill-512"},   // Celeron D 347/352/356/360/365 (512 KB)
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
  // A cache rule whose level the caches describe has said no already.
  for (const CacheRule& r : kCacheRules) {
    const bool told = std::any_of(caches.begin(), caches.end(), [&r](const CacheInfo& c) { return c.level == r.level; });
    if (reaches(r.vendor, r.family, r.firstModel, r.lastModel, 0, 0xF) && !told) add(r.codename);
  }
  for (const BrandRule& r : kBrandRules) {
    if (reaches(r.vendor, r.family, r.firstModel, r.lastModel, r.firstStepping, r.lastStepping)) add(r.codename);
  }
  return family;
}

}  // namespace vornix::decode
