// The decoded view, on processors written down here from published register
// values (and a few built to hit one edge).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "decoded_report.h"
#include "test_support.h"

namespace vornix {

// Field by field, for the expectations below.
bool operator==(const DisplaySignature& a, const DisplaySignature& b) {
  return a.family == b.family && a.model == b.model && a.stepping == b.stepping;
}
bool operator==(const CacheInfo& a, const CacheInfo& b) {
  return a.level == b.level && a.type == b.type && a.sizeKb == b.sizeKb && a.ways == b.ways &&
         a.fullyAssociative == b.fullyAssociative && a.lineBytes == b.lineBytes && a.sharedBy == b.sharedBy;
}
bool operator==(const TlbInfo& a, const TlbInfo& b) {
  return a.level == b.level && a.type == b.type && a.pageSizesKb == b.pageSizesKb && a.entries == b.entries &&
         a.ways == b.ways && a.fullyAssociative == b.fullyAssociative && a.sharedBy == b.sharedBy;
}

namespace {

using test::VendorLeaf;

// ---- the recorded processor's subleaves

TEST(RecordedSubleaves, AnswerAsRealPartsDo) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xD, "GenuineIntel"));
  cpu.Set(1, {0x906A4, 0, 0, 0});
  cpu.Set(4, {0x121, 1, 2, 3});
  cpu.SetSubleaf(4, 1, {0x122, 4, 5, 6});
  cpu.Set(0xB, {1, 2, 0x100, 7});
  struct Case {
    std::uint32_t leaf, subleaf;
    CpuidRegs expected;
  } cases[] = {
      {4, 0, {0x121, 1, 2, 3}},
      {4, 1, {0x122, 4, 5, 6}},
      {4, 2, {}},                    // past the last cache: type 0
      {0xB, 5, {0, 0, 5, 0}},        // past the last level: ECX echoes it
      {1, 3, {0x906A4, 0, 0, 0}},    // a leaf without subleaves ignores ECX
      {0xD, 1, {}},                  // a leaf with subleaves, none recorded
      {0x8000001D, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cpu.Cpuid(c.leaf, c.subleaf), c.expected) << c.leaf << "." << c.subleaf;
}

// ---- signature and microarchitecture

TEST(DisplaySignatureOf, AddsTheExtendedFieldsWhereTheyCount) {
  struct Case {
    std::uint32_t eax;
    DisplaySignature expected;
  } cases[] = {
      {0x00A00F11, {25, 1, 1}},     // Zen 3 EPYC
      {0x00B40F40, {26, 0x44, 0}},  // Zen 5
      {0x00020FB1, {15, 0x2B, 1}},  // K8: extended model, no extended family
      {0x00090672, {6, 0x97, 2}},   // Alder Lake
      {0x00000673, {6, 7, 3}},      // Pentium III
      {0x000107B5, {7, 0x1B, 5}},   // Zhaoxin's family 7
      {0x00010543, {5, 4, 3}},      // below family 6 the extended model is not added
      {0x0FF00F00, {15 + 0xFF, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode::SignatureOf(c.eax), c.expected) << std::hex << c.eax;
}

// "Name": decided; "A|B": none decided, these the families it could be;
// "": none decided (whatever stays open).
void ExpectFamily(const decode::ProductFamily& f, const std::string& expected, std::uint32_t eax,
                  const std::string& brand = "") {
  if (expected.find('|') == std::string::npos) {
    EXPECT_EQ(f.codename, expected) << std::hex << eax << " " << brand;
    return;
  }
  std::string open;
  for (const std::string& name : f.candidates) open += (open.empty() ? "" : "|") + name;
  EXPECT_EQ(f.codename, "") << std::hex << eax << " " << brand;
  EXPECT_EQ(open, expected) << std::hex << eax << " " << brand;
}

// Real signatures, by the makers' names for the parts (Intel's errata
// documents and datasheets, AMD's revision guides, the shared collections'
// file names): at least one for every row of the makers' tables, the edges
// of the rows split by stepping, and parts no row may name. The design is
// what a processor that states no type of core gets; the product family is
// what the signature alone decides.
TEST(MicroarchitectureTable, NamesEveryDesignTheMakersNameAndNothingShared) {
  constexpr Vendor I = Vendor::Intel, A = Vendor::Amd;
  struct Case {
    Vendor vendor;
    std::uint32_t eax;  // leaf 1
    const char* design;
    const char* codename;
  } cases[] = {
      {I, 0x00000340, "80386", ""},                  // Intel386 as emulators report it
      {I, 0x00000480, "80486", ""},                  // Intel486 DX4
      {I, 0x00000435, "80486", ""},                  // Intel486 DX2
      {I, 0x00000517, "P5", "P5"},                   // Pentium 66
      {I, 0x00000525, "P5", "P54C"},
      {I, 0x00000532, "P5", "P24T"},                 // Pentium OverDrive
      {I, 0x00000543, "P5", "P55C"},                 // Pentium MMX
      {I, 0x00000570, "P5", "P54C"},                 // mobile Pentium
      {I, 0x00000582, "P5", "Tillamook"},
      {I, 0x00000590, "Lakemont", ""},               // Quark X1000: no product family of its own
      {I, 0x00000619, "P6", "P6"},                   // Pentium Pro sB1
      {I, 0x00000633, "P6", "Klamath"},
      {I, 0x00000651, "P6", "Deschutes|Covington|Tonga|Drake"},   // the shared collections' Covington and Deschutes dumps
      {I, 0x0000066A, "P6", "Mendocino|Dixon"},                  // the shared collections' 000066A_P2_Dixon
      {I, 0x00000673, "P6", "Katmai|Tanner"},                    // the shared collections' 0000673_P3_Katmai
      {I, 0x00000686, "P6", "Coppermine"},                       // the shared collections' 0000686_P3_Coppermine (a Celeron: brand index decides, see e2)
      {I, 0x00000692, "P6", "Timna"},                            // the shared collections' 0000692_Timna_01
      {I, 0x00000695, "Pentium M", "Banias"},                    // stepping 5 is Banias
      {I, 0x000006A4, "P6", "Cascades"},
      {I, 0x000006B1, "P6", "Tualatin"},
      {I, 0x000006D8, "Pentium M", "Dothan"},
      {I, 0x000006E8, "Core", "Yonah"},
      {I, 0x000006F6, "Core 2", "Merom|Conroe|Allendale|Kentsfield|Woodcrest|Clovertown|Tigerton|Merom-2M"}, // the shared collections' 00006F6_Conroe
      {I, 0x00010661, "Core 2", "Merom-L|Conroe-L"},             // the shared collections' 0010661_ConroeL
      {I, 0x00010676, "Penryn", "Penryn|Wolfdale|Yorkfield|Harpertown|Wolfdale-DP|Wolfdale-3M|Yorkfield-6M|Penryn-3M|Penryn-QC|Penryn-L"}, // the shared collections' 0010676_Penryn
      {I, 0x000106D1, "Penryn", "Dunnington"},
      {I, 0x000106A5, "Nehalem", "Bloomfield|Gainestown"},       // D0 (Intel 321324)
      {I, 0x000106E5, "Nehalem", "Lynnfield|Clarksfield|Jasper Forest"},       // B1 (Intel 322166)
      {I, 0x000106F0, "Nehalem", "Auburndale|Havendale"},        // the existing row's part
      {I, 0x000206E6, "Nehalem", "Beckton"},
      {I, 0x00020655, "Westmere", "Clarkdale|Arrandale"},        // K0 (Intel 323179)
      {I, 0x000206C2, "Westmere", "Gulftown|Westmere-EP"},       // B1 (Intel 323254/323372)
      {I, 0x000206F2, "Westmere", "Westmere-EX"},
      {I, 0x000106C2, "Bonnell", "Silverthorne|Diamondville"},   // C0 (Intel 319974)
      {I, 0x00020661, "Bonnell", "Lincroft|Tunnel Creek|Stellarton"},       // (Intel 324209/325307)
      {I, 0x00020671, "Saltwell", "Penwell"},
      {I, 0x00030651, "Saltwell", "Cloverview"},
      {I, 0x00030661, "Saltwell", "Cedarview|Centerton|Briarwood"}, // (Intel 326140)
      {I, 0x000206A7, "Sandy Bridge", "Sandy Bridge"},
      {I, 0x000206D7, "Sandy Bridge", "Sandy Bridge-E|Sandy Bridge-EP|Sandy Bridge-EN"}, // C2/M1 (Intel 326510)
      {I, 0x000306A9, "Ivy Bridge", "Ivy Bridge"},
      {I, 0x000306E4, "Ivy Bridge", "Ivy Bridge-E|Ivy Bridge-EP|Ivy Bridge-EN"}, // (Intel 329189)
      {I, 0x000306C3, "Haswell", "Haswell"},
      {I, 0x000306F2, "Haswell", "Haswell-E|Haswell-EP"},        // R2/C1/M1 (Intel 330785/330841)
      {I, 0x00040651, "Haswell", "Haswell"},         // Haswell-ULT
      {I, 0x00040661, "Haswell", "Crystal Well"},
      {I, 0x000306D4, "Broadwell", "Broadwell"},
      {I, 0x00040671, "Broadwell", "Broadwell"},     // Broadwell-H
      {I, 0x000406F1, "Broadwell", "Broadwell-E|Broadwell-EP|Broadwell-EX"}, // (Intel 334208)
      {I, 0x00050663, "Broadwell", "Broadwell-DE"},
      {I, 0x00030678, "Silvermont", "Bay Trail"},
      {I, 0x000406A0, "Silvermont", "Merrifield"},
      {I, 0x000406D8, "Silvermont", "Avoton|Rangeley"},          // B0/C0 (Intel 329460)
      {I, 0x000506A0, "Silvermont", "Moorefield"},
      {I, 0x000506D0, "Silvermont", "SoFIA"},
      {I, 0x000406C4, "Airmont", "Cherry Trail|Braswell"},       // D1 (Intel 332095)
      {I, 0x00070650, "Airmont", "Lightning Mountain|SC9853I"},
      {I, 0x000506C9, "Goldmont", "Apollo Lake"},
      {I, 0x000506F1, "Goldmont", "Denverton"},
      {I, 0x000706A1, "Goldmont Plus", "Gemini Lake"},
      {I, 0x000406E3, "Skylake", "Skylake"},         // Skylake-U
      {I, 0x000506E3, "Skylake", "Skylake"},         // Skylake-S
      {I, 0x00050654, "Skylake", "Skylake-SP|Skylake-X|Skylake-W|Skylake-D"}, // H0/M0/U0 (Intel 336065)
      {I, 0x00050657, "Skylake", "Cascade Lake"},
      {I, 0x00050655, "Skylake", "Cascade Lake"},
      {I, 0x0005065B, "Skylake", "Cooper Lake"},
      {I, 0x000806E9, "Skylake", "Kaby Lake"},                   // H0 (Intel 334663/615213)
      {I, 0x000806EB, "Skylake", "Whiskey Lake"},
      {I, 0x000806EC, "Skylake", "Whiskey Lake|Amber Lake-Y|Comet Lake-U"}, // V0/V1
      {I, 0x000906E9, "Skylake", "Kaby Lake"},
      {I, 0x000906EA, "Skylake", "Coffee Lake"},
      {I, 0x000906ED, "Skylake", "Coffee Lake"},     // the refresh
      {I, 0x000A0652, "Skylake", "Comet Lake"},
      {I, 0x000A0655, "Skylake", "Comet Lake"},
      {I, 0x000A0660, "Skylake", "Comet Lake-U"},                // A0 (Intel 615213)
      {I, 0x00050671, "Knights Landing", "Knights Landing"},
      {I, 0x00080650, "Knights Mill", "Knights Mill"},
      {I, 0x00060663, "Palm Cove", "Cannon Lake"},
      {I, 0x000606A6, "Sunny Cove", "Ice Lake-SP"},
      {I, 0x000606C1, "Sunny Cove", "Ice Lake-D"},
      {I, 0x000706E5, "Sunny Cove", "Ice Lake"},     // Ice Lake-Y
      {I, 0x000706D0, "Sunny Cove", "Ice Lake"},
      {I, 0x000906D0, "Sunny Cove", "Spring Hill"},
      {I, 0x00080660, "Tremont", "Snow Ridge|Jacobsville"},      // the existing row's part
      {I, 0x00090661, "Tremont", "Elkhart Lake"},
      {I, 0x000906C0, "Tremont", "Jasper Lake"},
      {I, 0x000806A1, "", "Lakefield"},              // two designs, no type stated
      {I, 0x000806C1, "Willow Cove", "Tiger Lake"},
      {I, 0x000806D1, "Willow Cove", "Tiger Lake-H"},
      {I, 0x000A0671, "Cypress Cove", "Rocket Lake"},
      {I, 0x000806F8, "Golden Cove", "Sapphire Rapids"},
      {I, 0x000C06F2, "Raptor Cove", "Emerald Rapids"},
      {I, 0x000A06D1, "Redwood Cove", "Granite Rapids"},
      {I, 0x000A06E0, "Redwood Cove", "Granite Rapids-D"},
      {I, 0x000A06F3, "Crestmont", "Sierra Forest"},
      {I, 0x000B0660, "Crestmont", "Grand Ridge"},
      {I, 0x000D06D0, "Darkmont", "Clearwater Forest"},
      {I, 0x000B06E0, "Gracemont", "Alder Lake-N"},              // N0
      {I, 0x00090672, "Golden Cove", "Alder Lake-S"},  // no type stated: the P-cores' design
      {I, 0x00090675, "Golden Cove", "Alder Lake-S"},  // i5-12400: P-cores alone
      {I, 0x000906A3, "", "Alder Lake"},             // Alder Lake-P
      {I, 0x000B0671, "Raptor Cove", "Raptor Lake-S"},
      {I, 0x000B06A2, "", "Raptor Lake-P"},
      {I, 0x000B06F2, "Golden Cove", "Raptor Lake-S"},  // i5-13400 on Alder Lake's C0 die
      {I, 0x000A06A4, "", "Meteor Lake"},
      {I, 0x000A06C0, "", "Meteor Lake"},
      {I, 0x000B06D1, "", "Lunar Lake"},
      {I, 0x000B0650, "", "Arrow Lake-U"},
      {I, 0x000C0652, "", "Arrow Lake-H"},
      {I, 0x000C0662, "", "Arrow Lake-S"},
      {I, 0x000C06C0, "", "Panther Lake"},
      {I, 0x000E0650, "", "Panther Lake"},
      {I, 0x000D0650, "", "Wildcat Lake"},
      {I, 0x000D0670, "Raptor Cove", "Bartlett Lake"},
      {I, 0x00000F07, "NetBurst", "Willamette"},     // first steppings
      {I, 0x00000F12, "NetBurst", "Willamette"},
      {I, 0x00000F29, "NetBurst", "Northwood"},                  // the shared collections' 0000F29_P4_Northwood
      {I, 0x00000F34, "NetBurst", "Prescott"},                   // the shared collections' 0000F34_P4_Prescott
      {I, 0x00000F41, "NetBurst", "Prescott"},                   // the shared collections' 0000F41_P4_Prescott
      {I, 0x00000F65, "NetBurst", "Cedar Mill|Presler|Dempsey|Tulsa|Cedar Mill-512"}, // the shared collections' 0000F65_P4_CedarMill
      {I, 0x00000F50, "NetBurst", ""},               // no such part: the family's design alone
      {I, 0x00300F10, "", "Nova Lake"},              // family 18
      {I, 0x00300F30, "", "Nova Lake"},
      {I, 0x00400F10, "Panther Cove", "Diamond Rapids"},  // family 19
      {A, 0x00000435, "Am486", ""},                  // Am486DX2
      {A, 0x00000494, "Am486", ""},                  // Am486DX4 write-back
      {A, 0x000004F4, "Am5x86", ""},
      {A, 0x00000500, "K5", "SSA/5"},
      {A, 0x00000524, "K5", "5k86"},
      {A, 0x00000562, "K6", "K6"},
      {A, 0x00000570, "K6", "Little Foot"},
      {A, 0x00000580, "K6", "Chomper"},
      {A, 0x0000058B, "K6", "Chomper"},
      {A, 0x0000058C, "K6", "Chomper Extended"},
      {A, 0x00000591, "K6", "Sharptooth"},
      {A, 0x000005A2, "Geode LX", ""},
      {A, 0x000005D4, "K6", ""},                     // K6-2+ and K6-III+
      {A, 0x00000612, "K7", "Argon"},
      {A, 0x00000622, "K7", ""},                     // Pluto and Orion
      {A, 0x00000630, "K7", "Spitfire"},
      {A, 0x00000644, "K7", "Thunderbird"},
      {A, 0x00000662, "K7", "Palomino"},
      {A, 0x00000670, "K7", "Morgan"},
      {A, 0x00000680, "K7", "Thoroughbred"},
      {A, 0x00000681, "K7", ""},                     // Thoroughbred B and Applebred
      {A, 0x000006A0, "K7", ""},                     // Barton and Thorton: by the L2
      {A, 0x00020FB1, "K8", "Manchester"},           // BH-E4, Socket 939
      {A, 0x00020FF0, "K8", ""},                     // Venice or Palermo: by the brand
      {A, 0x00000F58, "K8", "SledgeHammer"},         // SH7-C0, Socket 940
      {A, 0x00000F61, "K8", ""},                     // no part has it (QEMU's Opteron_G2): the family's design alone
      {A, 0x00060FB2, "K8", "Brisbane"},             // BH-G2, AM2
      {A, 0x00100F42, "K10", ""},                    // Deneb and Shanghai
      {A, 0x00100F91, "K10", "Magny-Cours"},
      {A, 0x00100FA0, "K10", ""},                    // Thuban
      {A, 0x00200F31, "K8", "Griffin"},
      {A, 0x00300F10, "K10", "Llano"},
      {A, 0x00500F20, "Bobcat", ""},                 // Ontario and Zacate
      {A, 0x00600F12, "Bulldozer", ""},              // Zambezi and Interlagos
      {A, 0x00600F20, "Piledriver", ""},             // Vishera
      {A, 0x00610F01, "Piledriver", "Trinity"},
      {A, 0x00610F31, "Piledriver", "Richland"},
      {A, 0x00610F21, "", ""},                       // between Trinity and Richland: no part
      {A, 0x00630F01, "Steamroller", "Kaveri"},
      {A, 0x00630F81, "Steamroller", "Godavari"},
      {A, 0x00660F01, "Excavator", "Carrizo"},
      {A, 0x00660F51, "Excavator", "Bristol Ridge"},
      {A, 0x00670F00, "Excavator", "Stoney Ridge"},
      {A, 0x00700F01, "Jaguar", ""},                 // Kabini
      {A, 0x00720F61, "Jaguar", "Cato"},
      {A, 0x00730F01, "Puma", ""},                   // Beema
      {A, 0x00800F11, "Zen", "Summit Ridge"},
      {A, 0x00800F82, "Zen+", "Pinnacle Ridge"},
      {A, 0x00810F10, "Zen", "Raven Ridge"},
      {A, 0x00810F81, "Zen+", "Picasso"},
      {A, 0x00820F01, "Zen", "Dali"},
      {A, 0x00830F10, "Zen 2", "Rome"},
      {A, 0x00840F70, "Zen 2", ""},                  // 4700S
      {A, 0x00860F01, "Zen 2", "Renoir"},
      {A, 0x00860F81, "Zen 2", "Lucienne"},
      {A, 0x00870F10, "Zen 2", "Matisse"},
      {A, 0x00880F40, "Zen 2", ""},
      {A, 0x00890F02, "Zen 2", "Van Gogh"},
      {A, 0x00890F80, "Zen 2", ""},
      {A, 0x008A0F00, "Zen 2", "Mendocino"},
      {A, 0x00A00F11, "Zen 3", "Milan"},
      {A, 0x00A00F82, "Zen 3", "Chagall"},
      {A, 0x00A20F12, "Zen 3", "Vermeer"},
      {A, 0x00A40F41, "Zen 3+", "Rembrandt"},
      {A, 0x00A50F00, "Zen 3", ""},                  // Cezanne and Barcelo
      {A, 0x00A10F11, "Zen 4", "Genoa"},
      {A, 0x00A10F81, "Zen 4", "Storm Peak"},
      {A, 0x00A60F12, "Zen 4", "Raphael"},
      {A, 0x00A70F41, "Zen 4", "Phoenix"},
      {A, 0x00A70F52, "Zen 4", ""},                  // Hawk Point
      {A, 0x00A70F80, "", "Phoenix 2"},             // Zen 4 and Zen 4c
      {A, 0x00A70FC0, "", ""},                      // Hawk Point 2
      {A, 0x00A90F00, "Zen 4", ""},                 // Instinct MI300A
      {A, 0x00AA0F02, "Zen 4c", ""},                 // Bergamo and Siena
      {A, 0x00A30F10, "", ""},                       // between the rows of family 0x19
      {A, 0x00B00F21, "Zen 5", "Turin"},
      {A, 0x00B10F10, "Zen 5c", "Turin Dense"},
      {A, 0x00B20F40, "", "Strix Point"},            // Zen 5 and Zen 5c
      {A, 0x00B40F40, "Zen 5", "Granite Ridge"},
      {A, 0x00B60F00, "", "Krackan Point"},
      {A, 0x00B60F80, "", "Krackan Point 2"},
      {A, 0x00B70F00, "Zen 5", "Strix Halo"},
      {Vendor::Cyrix, 0x00000440, "MediaGX", "GX"},
      {Vendor::Cyrix, 0x00000490, "5x86", "M1sc"},
      {Vendor::Cyrix, 0x00000520, "6x86", "M1"},
      {Vendor::Cyrix, 0x00000530, "6x86", "M1"},
      {Vendor::Cyrix, 0x00000540, "MediaGX", "GXm"},
      {Vendor::Cyrix, 0x00000601, "MII", "M2"},
      {Vendor::Cyrix, 0x00000652, "Joshua", "Cyrix III"},
      {Vendor::NexGen, 0x00000504, "Nx586", ""},
      {Vendor::Centaur, 0x00000541, "WinChip C6", ""},
      {Vendor::Centaur, 0x0000058A, "WinChip 2", ""},
      {Vendor::Centaur, 0x00000591, "WinChip 3", ""},
      {Vendor::Centaur, 0x00000662, "Samuel", "C5A"},
      {Vendor::Centaur, 0x00000673, "Samuel 2", "C5B"},
      {Vendor::Centaur, 0x00000678, "Ezra", "C5C"},
      {Vendor::Centaur, 0x00000689, "Ezra-T", "C5N"},
      {Vendor::Centaur, 0x00000693, "Nehemiah", "C5XL"},
      {Vendor::Centaur, 0x00000698, "Nehemiah", "C5P"},
      {Vendor::Centaur, 0x000006A9, "Esther", "C5J"},  // C7
      {Vendor::Centaur, 0x000006D0, "Esther", "C5J"},  // C7-M
      {Vendor::Centaur, 0x000006F2, "Isaiah", ""},     // Nano
      {Vendor::Centaur, 0x000006FC, "Isaiah", ""},     // Nano X2
      {Vendor::Centaur, 0x000006FE, "", ""},           // Nano QuadCore and Zhaoxin's ZX-C share it
      {Vendor::Centaur, 0x00040672, "CNS", "CHA"},
      {Vendor::Centaur, 0x000107B5, "WuDaoKou", ""},   // Zhaoxin's under Centaur's ID: KX-5000 or KH-20000
      {Vendor::Centaur, 0x000307B2, "LuJiaZui", ""},   // KX-6000 or KH-30000
      {Vendor::Centaur, 0x000507B0, "YongFeng", "KH-40000"},
      {Vendor::Centaur, 0x000607B1, "ShiJiDaDao", "KX-7000"},
      {Vendor::Centaur, 0x00010690, "ZhangJiang", "ZX-C+"},
      {Vendor::Via, 0x00000698, "Nehemiah", "C5P"},    // VIA's own ID: Centaur's designs
      {Vendor::Rise, 0x00000504, "mP6", "Kirin"},
      {Vendor::Rise, 0x00000521, "mP6", "Lynx"},
      {Vendor::Rise, 0x00000580, "mP6 II", ""},
      {Vendor::Transmeta, 0x00000543, "Crusoe", ""},
      {Vendor::TransmetaCpu, 0x00000543, "Crusoe", ""},
      {Vendor::Transmeta, 0x00000F24, "Efficeon", ""},
      {Vendor::Umc, 0x00000412, "U5", ""},
      {Vendor::Nsc, 0x00000540, "MediaGX", "Geode GX1"},
      {Vendor::Nsc, 0x00000551, "Geode GX", "Geode GX2"},
      {Vendor::Vortex, 0x00000522, "Vortex86", "Vortex86DX"},
      {Vendor::Vortex, 0x00000582, "Vortex86", "Vortex86MX"},
      {Vendor::Vortex, 0x00000602, "Vortex86", ""},    // Vortex86EX and EX2
      {Vendor::Vortex, 0x00000611, "Vortex86", "Vortex86DX3"},
      {Vendor::Sis, 0x00000505, "mP6", ""},          // SiS 55x or the first Vortex86
      {Vendor::Rdc, 0x00000586, "", "IAD 100"},
      {Vendor::Hygon, 0x00900F02, "Zen", "Dhyana"},
      {Vendor::Zhaoxin, 0x000006FE, "ZhangJiang", "ZX-C"},
      {Vendor::Zhaoxin, 0x00010690, "ZhangJiang", "ZX-C+"},
      {Vendor::Zhaoxin, 0x000107B5, "WuDaoKou", ""},
      {Vendor::Zhaoxin, 0x000307B2, "LuJiaZui", ""},
      {Vendor::Zhaoxin, 0x000507B0, "YongFeng", "KH-40000"},
      {Vendor::Zhaoxin, 0x000607B1, "ShiJiDaDao", "KX-7000"},
      {Vendor::Hygon, 0x00A00F11, "", ""},             // the vendor is part of the key
      {I, 0x00A00F11, "", ""},
      {I, 0x00010650, "Pentium M", "Tolapai"},                   // EP80579 B0 (Intel 320257)
      {I, 0x000106CA, "Bonnell", "Pineview"},                    // A0/B0 (Intel 322861)
      {I, 0x000106E4, "Nehalem", "Jasper Forest"},               // B0 (Intel 322373)
      {I, 0x000306E7, "Ivy Bridge", "Ivy Bridge-EX"},            // D1 (Intel 329597) (edge of the split)
      {I, 0x000306F4, "Haswell", "Haswell-EX"},                  // E0 (Intel 332317) (edge of the split)
      {I, 0x0007065A, "Airmont", "Lightning Mountain|SC9853I"},  // a LEAGOO T5c phone
      {I, 0x000806EA, "Skylake", "Kaby Lake-R|Coffee Lake-U"},   // Y0  (edge)
      {I, 0x00000F0A, "NetBurst", "Willamette"},                 // the shared collections' 0000F0A_P4_Willamette
      {I, 0x00000F43, "NetBurst", "Prescott 2M"},                // the shared collections' 0000F43_P4_Prescott (edge: N0)
      {I, 0x00000F44, "NetBurst", "Smithfield"},                 // the shared collections' 0000F44_P4_Smithfield
      {I, 0x00000F48, "NetBurst", "Paxville"},                   // InstLatx64's 0000F48_P4_Paxville
      {I, 0x00000F49, "NetBurst", "Prescott"},                   // G1 (Intel 302354/309627) (edge between Paxville and R0)
      {I, 0x00000F4A, "NetBurst", "Prescott 2M"},                // the shared collections' 0000F4A_P4_Irwindale (edge: R0)
      {I, 0x00000F68, "NetBurst", "Tulsa"},                      // B0 (Intel 314554)
      {Vendor::Unknown, 0x00000673, "", ""},
  };
  for (const Case& c : cases) {
    const DisplaySignature s = decode::SignatureOf(c.eax);
    EXPECT_EQ(decode::Microarchitecture(c.vendor, s), c.design) << std::hex << c.eax;
    ExpectFamily(decode::Codename(c.vendor, s, "", {}), c.codename, c.eax);
  }
}

// Each type of core of a hybrid part names its own design; a type without a
// row of its own takes the signature's.
TEST(MicroarchitectureTable, EachTypeOfCoreNamesItsOwnDesign) {
  constexpr Vendor I = Vendor::Intel, A = Vendor::Amd;
  constexpr CoreKind P = CoreKind::Performance, E = CoreKind::Efficiency, LP = CoreKind::LowPowerEfficiency;
  struct Case {
    Vendor vendor;
    std::uint32_t eax;
    CoreKind kind;
    const char* design;
  } cases[] = {
      {I, 0x000806A1, P, "Sunny Cove"},    {I, 0x000806A1, E, "Tremont"},       // Lakefield
      {I, 0x00090672, P, "Golden Cove"},   {I, 0x00090672, E, "Gracemont"},     // Alder Lake-S
      {I, 0x000906A3, P, "Golden Cove"},   {I, 0x000906A3, LP, "Gracemont"},    // Alder Lake-P
      {I, 0x000A06A4, P, "Redwood Cove"},  {I, 0x000A06A4, LP, "Crestmont"},    // Meteor Lake
      {I, 0x000A06C0, E, "Crestmont"},
      {I, 0x000B0650, P, "Redwood Cove"},  {I, 0x000B0650, E, "Crestmont"},     // Arrow Lake-U
      {I, 0x000B0671, P, "Raptor Cove"},   {I, 0x000B0671, E, "Gracemont"},     // Raptor Lake-S
      {I, 0x000B06A2, P, "Raptor Cove"},   {I, 0x000B06A2, E, "Gracemont"},     // Raptor Lake-P
      {I, 0x000B06F2, P, "Golden Cove"},   {I, 0x000B06F2, E, "Gracemont"},
      {I, 0x000B06D1, P, "Lion Cove"},     {I, 0x000B06D1, LP, "Skymont"},      // Lunar Lake
      {I, 0x000C0652, P, "Lion Cove"},     {I, 0x000C0652, E, "Skymont"},       // Arrow Lake-H
      {I, 0x000C0652, LP, "Crestmont"},
      {I, 0x000C0662, P, "Lion Cove"},     {I, 0x000C0662, E, "Skymont"},       // Arrow Lake-S
      {I, 0x000C06C0, P, "Cougar Cove"},   {I, 0x000C06C0, E, "Darkmont"},      // Panther Lake
      {I, 0x000C06C0, LP, "Darkmont"},
      {I, 0x000D0650, P, "Cougar Cove"},   {I, 0x000D0650, LP, "Darkmont"},     // Wildcat Lake
      {I, 0x00300F10, P, "Coyote Cove"},   {I, 0x00300F10, E, "Arctic Wolf"},   // Nova Lake
      {I, 0x000806F8, P, "Golden Cove"},   {I, 0x000806F8, CoreKind::Uniform, "Golden Cove"},
      {A, 0x00B20F40, P, "Zen 5"},         {A, 0x00B20F40, E, "Zen 5c"},        // Strix Point
      {A, 0x00B60F00, P, "Zen 5"},         {A, 0x00B60F00, E, "Zen 5c"},        // Krackan Point
      {A, 0x00B60F80, E, "Zen 5c"},                                             // Gorgon Point
      {A, 0x00B40F40, P, "Zen 5"},         {A, 0x00AA0F01, E, "Zen 4c"},
      {Vendor::Hygon, 0x00B20F40, P, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode::CoreMicroarchitecture(c.vendor, decode::SignatureOf(c.eax), c.kind), c.design)
        << std::hex << c.eax << " " << static_cast<int>(c.kind);
  }
}

// Where one signature serves several product families, the brand's model
// number and the size of a cache decide; with neither, the signature's own.
TEST(CodenameRules, TheBrandsModelNumberAndTheCacheSizeDecide) {
  constexpr Vendor I = Vendor::Intel, A = Vendor::Amd;
  auto l3 = [](unsigned kb) { return std::vector<CacheInfo>{{3, CacheType::Unified, kb}}; };
  auto l2 = [](unsigned kb) { return std::vector<CacheInfo>{{2, CacheType::Unified, kb}}; };
  auto both = [](unsigned l2kb, unsigned l3kb) {
    return std::vector<CacheInfo>{{2, CacheType::Unified, l2kb}, {3, CacheType::Unified, l3kb}};
  };
  struct Case {
    Vendor vendor;
    std::uint32_t eax;
    const char* brand;
    std::vector<CacheInfo> caches;
    const char* codename;
  } cases[] = {
      {I, 0x000B0671, "13th Gen Intel(R) Core(TM) i9-13900K", {}, "Raptor Lake-S"},
      {I, 0x000B0671, "13th Gen Intel(R) Core(TM) i9-13980HX", {}, "Raptor Lake-HX"},
      {I, 0x000B06F2, "13th Gen Intel(R) Core(TM) i5-13450HX", {}, "Raptor Lake-HX"},
      {I, 0x00090672, "12th Gen Intel(R) Core(TM) i9-12950HX", {}, "Alder Lake-HX"},
      {I, 0x000C0662, "Intel(R) Core(TM) Ultra 9 275HX", {}, "Arrow Lake-HX"},
      {I, 0x000B06A2, "13th Gen Intel(R) Core(TM) i7-13700H", {}, "Raptor Lake-P"},
      {I, 0x000B0671, "HX", {}, "Raptor Lake-S"},        // a suffix needs its model number
      {I, 0x00090672, "12th Gen Intel(R) Core(TM) i9-12900 HX", {}, "Alder Lake-S"},
      {I, 0x000B06F2, "13th Gen Intel(R) Core(TM) i5-13400 HX", {}, "Raptor Lake-S"},
      {I, 0x000C0662, "Intel(R) Core(TM) Ultra 9 HX", {}, "Arrow Lake-S"},
      {I, 0x000B0671, "i9-13900HXS", {}, "Raptor Lake-S"},
      {A, 0x00500F10, "AMD C-50 Processor", {}, "Ontario"},
      {A, 0x00500F20, "AMD E-350 Processor", {}, "Zacate"},
      {A, 0x00500F20, "AMD Z-01 Processor", {}, "Desna"},
      {A, 0x00500F20, "AMD G-T56N Processor", {}, ""},  // embedded: either die
      {A, 0x00500F20, "E-", {}, ""},                    // a prefix needs its model number
      {A, 0x00600F12, "AMD FX(tm)-6100 Six-Core Processor", {}, "Zambezi"},
      {A, 0x00600F20, "AMD FX(tm)-8350 Eight-Core Processor", {}, "Vishera"},
      {A, 0x00600F12, "AMD Opteron(TM) Processor 6274", {}, "Interlagos"},
      {A, 0x00600F12, "AMD Opteron(tm) Processor 4284", {}, "Valencia"},
      {A, 0x00600F12, "AMD Opteron(tm) Processor 3280", {}, "Zurich"},
      {A, 0x00600F20, "AMD Opteron(tm) Processor 6380", {}, "Abu Dhabi"},
      {A, 0x00600F20, "AMD Opteron(tm) Processor 4386", {}, "Seoul"},
      {A, 0x00600F20, "AMD Opteron(tm) Processor 3380", {}, "Delhi"},
      {A, 0x00600F12, "AMD Opteron 62xx class CPU", {}, ""},      // QEMU's: no model number
      {A, 0x00800F12, "AMD EPYC 7601 32-Core Processor", {}, "Naples"},
      {A, 0x00800F11, "AMD Ryzen Threadripper 1950X 16-Core Processor", {}, "Whitehaven"},
      {A, 0x00800F11, "AMD Ryzen 7 1800X Eight-Core Processor", {}, "Summit Ridge"},
      {A, 0x00800F82, "AMD Ryzen Threadripper 2990WX 32-Core Processor", {}, "Colfax"},
      {A, 0x00830F10, "AMD Ryzen Threadripper 3970X 32-Core Processor", {}, "Castle Peak"},
      {A, 0x00830F10, "AMD EPYC 7742 64-Core Processor", {}, "Rome"},
      {A, 0x00A60F12, "AMD Ryzen 9 7945HX with Radeon Graphics", {}, "Dragon Range"},
      {A, 0x00A60F12, "AMD Ryzen 9 HX", {}, "Raphael"},  // a suffix needs its model number
      {A, 0x00A60F12, "AMD Ryzen 9 7945 HX", {}, "Raphael"},
      {A, 0x00B40F40, "AMD Ryzen 9 HX", {}, "Granite Ridge"},
      {A, 0x00A60F12, "AMD Ryzen 9 7950X3D 16-Core Processor", l3(98304), "Raphael"},
      {A, 0x00B40F40, "AMD Ryzen 9 9955HX 16-Core Processor", {}, "Fire Range"},
      {A, 0x00B00F21, "AMD Ryzen Threadripper PRO 9995WX 96-Cores", {}, "Shimada Peak"},
      {A, 0x00A00F11, "AMD EPYC 7763 64-Core Processor", l3(32768), "Milan"},
      {A, 0x00A00F12, "AMD EPYC 7773X 64-Core Processor", l3(98304), "Milan-X"},
      {A, 0x00A10F11, "AMD EPYC 9654 96-Core Processor", l3(32768), "Genoa"},
      {A, 0x00A10F12, "AMD EPYC 9684X 96-Core Processor", l3(98304), "Genoa-X"},
      {A, 0x00A20F12, "AMD Ryzen 7 5800X3D 8-Core Processor", l3(98304), "Vermeer"},
      {I, 0x00000653, "", l2(1024), "Drake"},
      {I, 0x00000652, "", l2(512), ""},                 // Deschutes, Tonga or a Drake of 512 KB
      {I, 0x00000660, "", l2(128), "Mendocino"},
      {I, 0x0000066A, "", l2(256), "Dixon"},
      {I, 0x00000673, "", l2(2048), "Tanner"},
      {I, 0x00000673, "", l2(512), ""},                 // Katmai or Tanner
      {I, 0x00000673, "", l3(1024), ""},                // the rule's level only
      {A, 0x000006A0, "AMD Athlon(tm) XP 2500+", l2(512), "Barton"},
      {A, 0x000006A0, "AMD Athlon(tm) XP 2400+", l2(256), "Thorton"},
      {A, 0x000006A0, "AMD Athlon(tm) XP", l2(384), ""},
      {Vendor::Centaur, 0x000307B2, "ZHAOXIN KaiXian KX-6000G/4@2.6GHz", {}, "KX-6000"},
      {Vendor::Zhaoxin, 0x000307B2, "ZHAOXIN KaiSheng KH-37800D@2.7GHz", {}, "KH-30000"},
      {Vendor::Zhaoxin, 0x000107B5, "ZHAOXIN KaiXian KX-U6780A@2.7GHz", {}, "KX-5000"},
      {Vendor::Zhaoxin, 0x000607B1, "ZHAOXIN KaiXian KX-7000@3.2GHz", {}, "KX-7000"},
      {Vendor::Hygon, 0x00A00F11, "EPYC", l3(98304), ""},
      // Intel's parts by their errata documents' signatures and their
      // brands (or brand index), the shared collections' where named.
      // P6: brand index name (no brand string) and L2 size
      {I, 0x00000651, "", {}, "Deschutes|Covington|Tonga|Drake"},                      // no caches told: nothing says there is no L2
      {I, 0x00000683, "Intel(R) Pentium(R) III processor", l2(256), "Coppermine"},     // the shared collections' 0000683_P3_Coppermine, index 2
      {I, 0x00000686, "Intel(R) Celeron(R) processor", l2(128), "Coppermine-128"},     // the shared collections' 0000686_P3_Coppermine, index 1
      {I, 0x00000686, "Intel(R) Celeron(R) processor", {}, "Coppermine-128"},                  // Celeron C0, brand index 1, no L2 size given: the brand decides
      {I, 0x0000068A, "Intel(R) Pentium(R) III Xeon(R) processor", l2(256), "Cascades"}, // P3 Xeon 1 GHz, D0 (Intel 245306)
      {I, 0x000006B1, "Intel(R) Pentium(R) III CPU family 1266MHz", l2(512), "Tualatin"}, // the shared collections' 00006B1_P3_Tualatin (Pentium III-S)
      {I, 0x000006B1, "Intel(R) Celeron(TM) CPU 1200MHz", l2(256), "Tualatin-256"},     // Celeron 1.2 GHz, A1
      {I, 0x000006E8, "Intel(R) Xeon(TM) CPU LV 2.00GHz", {}, "Sossaman"},              // Xeon LV 2.0, C0 (Intel 311392); wording of the brand unverified, "Xeon" certain
      // Core 2 (65 nm)
      {I, 0x000006F2, "Intel(R) Core(TM)2 CPU 6300 @ 1.86GHz", {}, "Conroe"},           // the shared collections' 00006F2_Conroe (no "E" in early brands)
      {I, 0x000006FB, "Intel(R) Core(TM)2 Quad CPU Q6600 @ 2.40GHz", {}, "Kentsfield"}, // G0
      {I, 0x000006FD, "Intel(R) Core(TM)2 Duo CPU E4500 @ 2.20GHz", {}, "Allendale"},   // M0
      {I, 0x000006F6, "Intel(R) Xeon(R) CPU 5160 @ 3.00GHz", {}, "Woodcrest"},          // B2 (Intel 313356)
      {I, 0x000006F7, "Intel(R) Xeon(R) CPU E5345 @ 2.33GHz", {}, "Clovertown"},        // B3 (Intel 315338)
      {I, 0x000006FB, "Intel(R) Xeon(R) CPU X7350 @ 2.93GHz", {}, "Tigerton"},          // G0 (Intel 318081)
      {I, 0x000006F6, "Intel(R) Core(TM)2 CPU T7200 @ 2.00GHz", {}, "Merom"},           // B2
      {I, 0x000006FD, "Intel(R) Core(TM)2 Duo CPU T5750 @ 2.00GHz", {}, "Merom-2M"},    // M0 (stepping edge of the rule)
      {I, 0x000006F9, "Genuine Intel(R) CPU @ 2.13GHz", {}, "Merom|Conroe|Allendale|Kentsfield|Woodcrest|Clovertown|Tigerton|Merom-2M"}, // InstLatx64's 00006F9_Tigerton ES
      {I, 0x00010661, "Intel(R) Celeron(R) CPU 420 @ 1.60GHz", {}, "Conroe-L"},         // the shared collections' 0010661_ConroeL
      {I, 0x00010661, "Intel(R) Celeron(R) M CPU 530 @ 1.73GHz", {}, "Merom-L"},        // A1 (Intel 316964)
      {I, 0x000006FB, "Intel(R) Xeon(R) CPU           E7220  @ 2.93GHz", {}, "Tigerton"},   // dual-core Xeon 7200, G0 (Intel 318081)
      {I, 0x000006FB, "Intel(R) Xeon(R) CPU           X3220  @ 2.40GHz", {}, "Kentsfield"}, // Xeon 3200, G0
      {I, 0x000006F6, "Intel(R) Xeon(R) CPU            3070  @ 2.66GHz", {}, "Conroe"},     // Xeon 3000, B2
      {I, 0x000006FD, "Intel(R) Pentium(R) Dual  CPU  E2180  @ 2.00GHz", {}, "Allendale"},   // Pentium Dual-Core E2000, M0
      {I, 0x000006FD, "Intel(R) Celeron(R) CPU        E1200  @ 1.60GHz", {}, "Allendale"},   // Celeron Dual-Core E1000, M0
      {I, 0x000006F2, "Intel(R) Core(TM)2 CPU         T5500  @ 1.66GHz", {}, "Merom-2M"},    // L2 (2 MB die)
      {I, 0x000006F2, "Intel(R) Core(TM)2 CPU         U7500  @ 1.06GHz", {}, "Merom-2M"},    // ULV, L2
      {I, 0x000006FD, "Intel(R) Core(TM)2 Duo CPU     U7700  @ 1.33GHz", {}, "Merom-2M"},    // ULV, M0
      {I, 0x000006FB, "Intel(R) Core(TM)2 Duo CPU     L7500  @ 1.60GHz", {}, "Merom"},       // LV, G2
      {I, 0x000006FB, "Intel(R) Core(TM)2 Extreme CPU X7900  @ 2.80GHz", {}, "Merom"},       // mobile Core 2 Extreme, G2
      {I, 0x00010661, "Intel(R) Celeron(R) CPU          220  @ 1.20GHz", {}, "Conroe-L"},    // Celeron 220, A1
      {I, 0x00010661, "Intel(R) Core(TM)2 Solo CPU    U2200  @ 1.20GHz", {}, "Merom-L"},     // Core 2 Solo ULV, A1
      // Penryn family
      {I, 0x00010676, "Intel(R) Core(TM)2 Duo CPU P8400 @ 2.26GHz", {}, "Penryn"},      // the shared collections' 0010676_Penryn
      {I, 0x0001067A, "Pentium(R) Dual-Core CPU T4200 @ 2.00GHz", {}, "Penryn-3M"},     // the shared collections' 001067A_Penryn
      {I, 0x0001067A, "Intel(R) Core(TM)2 Duo CPU E8400 @ 3.00GHz", {}, "Wolfdale"},    // E0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Duo CPU E7500 @ 2.93GHz", {}, "Wolfdale-3M"}, // R0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Quad CPU Q9550 @ 2.83GHz", {}, "Yorkfield"},  // E0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Quad CPU Q8200 @ 2.33GHz", {}, "Yorkfield-6M"}, // R0
      {I, 0x00010676, "Intel(R) Core(TM)2 Extreme CPU X9650 @ 3.00GHz", {}, "Yorkfield"}, // QX9650 C0 (Intel 318733)
      {I, 0x0001067A, "Intel(R) Xeon(R) CPU E5430 @ 2.66GHz", {}, "Harpertown"},        // E0 (Intel 318586)
      {I, 0x00010676, "Intel(R) Xeon(R) CPU X5260 @ 3.33GHz", {}, "Wolfdale-DP"},       // C0 (Intel 318586)
      {I, 0x00010677, "Intel(R) Xeon(R) CPU           X3320  @ 2.50GHz", {}, "Yorkfield-6M"}, // Xeon 3300 (2 x 3 MB), M1
      {I, 0x0001067A, "Intel(R) Xeon(R) CPU           X3330  @ 2.66GHz", {}, "Yorkfield-6M"}, // R0
      {I, 0x0001067A, "Intel(R) Xeon(R) CPU           X3360  @ 2.83GHz", {}, "Yorkfield"},    // E0
      {I, 0x00010676, "Intel(R) Xeon(R) CPU           E3110  @ 3.00GHz", {}, "Wolfdale"},     // Xeon 3100, C0
      {I, 0x0001067A, "Pentium(R) Dual-Core  CPU      E6300  @ 2.80GHz", {}, "Wolfdale-3M"},  // R0
      {I, 0x00010676, "Pentium(R) Dual-Core  CPU      E5200  @ 2.50GHz", {}, "Wolfdale-3M"},  // M0
      {I, 0x0001067A, "Celeron(R) Dual-Core CPU       E3200  @ 2.40GHz", {}, "Wolfdale-3M"},  // R0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Extreme CPU Q9300  @ 2.53GHz", {}, "Penryn-QC"},    // mobile QX9300, E0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Quad  CPU   Q9000  @ 2.00GHz", {}, "Penryn-QC"},    // mobile, E0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Quad  CPU   Q9100  @ 2.26GHz", {}, "Penryn-QC"},    // mobile, E0
      {I, 0x00010677, "Intel(R) Core(TM)2 Quad  CPU   Q9300  @ 2.50GHz", {}, "Yorkfield-6M"}, // M1
      {I, 0x00010677, "Intel(R) Core(TM)2 Extreme CPU X9770  @ 3.20GHz", {}, "Yorkfield"},    // QX9770, C1 (Intel 318733)
      {I, 0x0001067A, "Intel(R) Core(TM)2 Extreme CPU X9100  @ 3.06GHz", {}, "Penryn"},       // mobile X9100, E0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Duo CPU     T9550  @ 2.66GHz", {}, "Penryn"},       // E0
      {I, 0x00010676, "Intel(R) Core(TM)2 Duo CPU     P9500  @ 2.53GHz", {}, "Penryn"},       // C0
      {I, 0x00010676, "Intel(R) Core(TM)2 Duo CPU     T8100  @ 2.10GHz", {}, "Penryn"},       // C0
      {I, 0x00010676, "Intel(R) Core(TM)2 Duo CPU     SP9400  @ 2.40GHz", {}, "Penryn"},      // C0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Duo CPU     T6400  @ 2.00GHz", {}, "Penryn-3M"},    // R0
      {I, 0x00010676, "Intel(R) Core(TM)2 Duo CPU     P7350  @ 2.00GHz", {}, "Penryn-3M"},    // M0
      {I, 0x0001067A, "Intel(R) Core(TM)2 Duo CPU     SU7300  @ 1.30GHz", {}, "Penryn-3M"},   // R0
      {I, 0x0001067A, "Pentium(R) Dual-Core CPU       SU4100  @ 1.30GHz", {}, "Penryn-3M"},   // R0
      {I, 0x0001067A, "Celeron(R) Dual-Core CPU       T3000  @ 1.80GHz", {}, "Penryn-3M"},    // R0
      {I, 0x0001067A, "Intel(R) Celeron(R) CPU        900  @ 2.20GHz", {}, "Penryn-L"},       // single core, R0
      {I, 0x0001067A, "Intel(R) Celeron(R) CPU          743  @ 1.30GHz", {}, "Penryn-L"},     // ULV single core, R0
      // Nehalem / Westmere
      {I, 0x000106A5, "Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz", {}, "Bloomfield"},      // D0 (Intel 320836)
      {I, 0x000106A5, "Intel(R) Xeon(R) CPU W3520 @ 2.67GHz", {}, "Bloomfield"},        // D0 (Intel 321333)
      {I, 0x000106A5, "Intel(R) Xeon(R) CPU X5570 @ 2.93GHz", {}, "Gainestown"},        // D0 (Intel 321324)
      {I, 0x000106E5, "Intel(R) Core(TM) i7 CPU 860 @ 2.80GHz", {}, "Lynnfield"},       // B1
      {I, 0x000106E5, "Intel(R) Core(TM) i7 CPU Q 720 @ 1.60GHz", {}, "Clarksfield"},   // i7-720QM B1
      {I, 0x000106E5, "Intel(R) Xeon(R) CPU X3450 @ 2.67GHz", {}, "Lynnfield"},         // B1
      {I, 0x000106E4, "Intel(R) Xeon(R) CPU C5528 @ 2.13GHz", {}, "Jasper Forest"},     // B0 (Intel 323105)
      {I, 0x00020655, "Intel(R) Core(TM) i5 CPU M 520 @ 2.40GHz", {}, "Arrandale"},     // K0
      {I, 0x00020652, "Intel(R) Pentium(R) CPU P6000 @ 1.87GHz", {}, "Arrandale"},      // C2
      {I, 0x00020655, "Intel(R) Core(TM) i5 CPU 650 @ 3.20GHz", {}, "Clarkdale"},       // K0
      {I, 0x00020652, "Intel(R) Pentium(R) CPU G6950 @ 2.80GHz", {}, "Clarkdale"},      // C2
      {I, 0x000106E4, "Intel(R) Xeon(R) CPU           C3528  @ 1.73GHz", {}, "Jasper Forest"}, // Xeon C3500, B0 (Intel 323105)
      {I, 0x000106E4, "Intel(R) Celeron(R) CPU        P1053  @ 1.33GHz", {}, "Jasper Forest"}, // B0
      {I, 0x000106E5, "Intel(R) Core(TM) i7 CPU       X 920  @ 2.00GHz", {}, "Clarksfield"},   // i7-920XM, B1
      {I, 0x00020652, "Intel(R) Core(TM) i7 CPU       L 620  @ 2.00GHz", {}, "Arrandale"},     // i7-620LM, C2
      {I, 0x00020652, "Intel(R) Core(TM) i7 CPU       U 620  @ 1.07GHz", {}, "Arrandale"},     // i7-620UM, C2
      {I, 0x00020655, "Intel(R) Pentium(R) CPU       U5400  @ 1.20GHz", {}, "Arrandale"},     // K0
      {I, 0x00020652, "Intel(R) Celeron(R) CPU       P4500  @ 1.87GHz", {}, "Arrandale"},     // C2
      {I, 0x00020655, "Intel(R) Celeron(R) CPU       U3400  @ 1.07GHz", {}, "Arrandale"},     // K0
      {I, 0x000206C2, "Intel(R) Core(TM) i7 CPU X 980 @ 3.33GHz", {}, "Gulftown"},      // i7-980X B1
      {I, 0x000206C2, "Intel(R) Xeon(R) CPU W3680 @ 3.33GHz", {}, "Gulftown"},          // B1 (Intel 323338)
      {I, 0x000206C2, "Intel(R) Xeon(R) CPU X5670 @ 2.93GHz", {}, "Westmere-EP"},       // B1 (Intel 323372)
      // Sandy/Ivy/Haswell/Broadwell-E families
      {I, 0x000206D7, "Intel(R) Core(TM) i7-3960X CPU @ 3.30GHz", {}, "Sandy Bridge-E"},  // C2
      {I, 0x000206D7, "Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz", {}, "Sandy Bridge-EP"}, // C2
      {I, 0x000206D7, "Intel(R) Xeon(R) CPU E5-2420 0 @ 1.90GHz", {}, "Sandy Bridge-EN"}, // C2 (LGA1356)
      {I, 0x000306E4, "Intel(R) Core(TM) i7-4960X CPU @ 3.60GHz", {}, "Ivy Bridge-E"},    // S1
      {I, 0x000306E4, "Intel(R) Xeon(R) CPU E5-2697 v2 @ 2.70GHz", {}, "Ivy Bridge-EP"},  // C1
      {I, 0x000306E4, "Intel(R) Xeon(R) CPU E5-2470 v2 @ 2.40GHz", {}, "Ivy Bridge-EN"},
      {I, 0x000206D7, "Intel(R) Xeon(R) CPU E5-1410 0 @ 2.80GHz", {}, "Sandy Bridge-EN"},      // LGA1356, C2
      {I, 0x000206D7, "Intel(R) Pentium(R) CPU 1405 @ 1.20GHz", {}, "Sandy Bridge-EN"},        // LGA1356 embedded, C2
      {I, 0x000306E4, "Intel(R) Xeon(R) CPU E5-1428L v2 @ 2.20GHz", {}, "Ivy Bridge-EN"},      // LGA1356, C1
      {I, 0x000306E7, "Intel(R) Xeon(R) CPU E7-8890 v2 @ 2.80GHz", {}, "Ivy Bridge-EX"},  // D1
      {I, 0x000306F2, "Intel(R) Core(TM) i7-5960X CPU @ 3.00GHz", {}, "Haswell-E"},       // R2
      {I, 0x000306F2, "Intel(R) Xeon(R) CPU E5-2699 v3 @ 2.30GHz", {}, "Haswell-EP"},     //
      {I, 0x000306F4, "Intel(R) Xeon(R) CPU E7-8890 v3 @ 2.50GHz", {}, "Haswell-EX"},     // E0
      {I, 0x000406F1, "Intel(R) Core(TM) i7-6950X CPU @ 3.00GHz", {}, "Broadwell-E"},     // R0
      {I, 0x000406F1, "Intel(R) Xeon(R) CPU E5-2699 v4 @ 2.20GHz", {}, "Broadwell-EP"},
      {I, 0x000406F1, "Intel(R) Xeon(R) CPU E7-8890 v4 @ 2.20GHz", {}, "Broadwell-EX"},   // B0
      // Skylake/Cascade Lake servers
      {I, 0x00050654, "Intel(R) Core(TM) i9-7900X CPU @ 3.30GHz", {}, "Skylake-X"},       // the shared collections' SkylakeX
      {I, 0x00050654, "Intel(R) Xeon(R) Platinum 8180 CPU @ 2.50GHz", {}, "Skylake-SP"},  // H0 (Intel 336065)
      {I, 0x00050654, "Intel(R) Xeon(R) W-2123 CPU @ 3.60GHz", {}, "Skylake-W"},          //
      {I, 0x00050654, "Intel(R) Xeon(R) D-2146NT CPU @ 2.30GHz", {}, "Skylake-D"},        // (MRG D-2100 on stepping 4)
      {I, 0x00050657, "Intel(R) Core(TM) i9-10900X CPU @ 3.70GHz", {}, "Cascade Lake-X"}, // B1
      {I, 0x00050657, "Intel(R) Xeon(R) W-2245 CPU @ 3.90GHz", {}, "Cascade Lake-W"},     //
      {I, 0x00050657, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", {}, "Cascade Lake-SP"}, // (Intel 338848)
      {I, 0x00050657, "Intel(R) Xeon(R) Platinum 9282 CPU @ 2.60GHz", {}, "Cascade Lake-AP"},
      {I, 0x00050657, "Intel(R) Xeon(R) W-3223 CPU @ 3.50GHz", {}, "Cascade Lake-W"},          // B1
      {I, 0x00050657, "", {}, "Cascade Lake"},                                            // no brand: the row's family name
      // client 14 nm
      {I, 0x000806E9, "Intel(R) Core(TM) i7-7500U CPU @ 2.70GHz", {}, "Kaby Lake"},         // H0
      {I, 0x000806E9, "Intel(R) Core(TM) i5-8210Y CPU @ 1.60GHz", {}, "Amber Lake-Y"},      // H0 ("i*-8000Y (Amber Lake-Y H0)")
      {I, 0x000806EA, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", {}, "Kaby Lake-R"},       // Y0
      {I, 0x000806EA, "Intel(R) Core(TM) i7-8559U CPU @ 2.70GHz", {}, "Coffee Lake-U"},     // CFL-U43e D0, 06-8e-0a in Intel's microcode release notes
      {I, 0x000806EB, "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz", {}, "Whiskey Lake"},      // W0
      {I, 0x000806EC, "Intel(R) Core(TM) i7-8665U CPU @ 1.90GHz", {}, "Whiskey Lake"},      // V0
      {I, 0x000806EC, "Intel(R) Core(TM) i5-10210U CPU @ 1.60GHz", {}, "Comet Lake-U"},     // V1
      {I, 0x000806EC, "Intel(R) Core(TM) i7-10510Y CPU @ 1.20GHz", {}, "Amber Lake-Y"},     // V0 (i*-10000Y)
      {I, 0x000806EC, "Intel(R) Pentium(R) CPU 6405U @ 2.40GHz", {}, "Comet Lake-U"},       // V1
      {I, 0x000906E9, "Intel(R) Core(TM) i7-8809G CPU @ 3.10GHz", {}, "Kaby Lake-G"},       // B0 ("i*-8700 (Kaby Lake-H B0)" G line)
      {I, 0x000906E9, "Intel(R) Core(TM) i7-7740X CPU @ 4.30GHz", {}, "Kaby Lake-X"},
      {I, 0x000906E9, "Intel(R) Core(TM) i7-7700K CPU @ 4.20GHz", {}, "Kaby Lake"},
      {I, 0x000A0652, "Intel(R) Core(TM) i7-10750H CPU @ 2.60GHz", {}, "Comet Lake-H"},     // R1
      {I, 0x000A0652, "Intel(R) Core(TM) i9-10980HK CPU @ 2.40GHz", {}, "Comet Lake-H"},       // R1
      {I, 0x000A0652, "Intel(R) Xeon(R) W-10885M CPU @ 2.40GHz", {}, "Comet Lake-H"},          // R1 (mobile Xeon)
      {I, 0x000A0655, "Intel(R) Core(TM) i9-10900K CPU @ 3.70GHz", {}, "Comet Lake-S"},     // Q0
      {I, 0x000A0655, "", {}, "Comet Lake"},
      // Atom and Gracemont
      {I, 0x000106C2, "Intel(R) Atom(TM) CPU 230 @ 1.60GHz", {}, "Diamondville"},      // a public report family 6 model 28 stepping 2
      {I, 0x000106C2, "Intel(R) Atom(TM) CPU Z530 @ 1.60GHz", {}, "Silverthorne"},     // C0
      {I, 0x00020661, "Intel(R) Atom(TM) CPU E680 @ 1.60GHz", {}, "Tunnel Creek"},     // an E6xx, not a Z6xx: B1
      {I, 0x00020661, "Intel(R) Atom(TM) CPU Z670 @ 1.50GHz", {}, "Lincroft"},         // C0
      {I, 0x00030661, "Intel(R) Atom(TM) CPU N2600 @ 1.60GHz", {}, "Cedarview"},       //
      {I, 0x00030661, "Intel(R) Atom(TM) CPU S1260 @ 2.00GHz", {}, "Centerton"},       // B1
      {I, 0x00030678, "Intel(R) Celeron(R) CPU J1900 @ 1.99GHz", {}, "Bay Trail-D"},   // (MRG stepping 8)
      {I, 0x00030679, "Intel(R) Atom(TM) CPU E3845 @ 1.91GHz", {}, "Bay Trail-I"},     // D0
      {I, 0x00030673, "Intel(R) Atom(TM) CPU Z3740 @ 1.33GHz", {}, "Bay Trail-T"},     // B3
      {I, 0x000406C4, "Intel(R) Atom(TM) x5-Z8350 CPU @ 1.44GHz", {}, "Cherry Trail"}, // D1
      {I, 0x000406C4, "Intel(R) Celeron(R) CPU N3060 @ 1.60GHz", {}, "Braswell"},      // D1
      {I, 0x000406D8, "Intel(R) Atom(TM) CPU C2750 @ 2.40GHz", {}, "Avoton"},          //
      {I, 0x000406D8, "Intel(R) Atom(TM) CPU C2758 @ 2.40GHz", {}, "Rangeley"},        //
      {I, 0x000706A8, "Intel(R) Celeron(R) J4125 CPU @ 2.00GHz", {}, "Gemini Lake Refresh"}, // R0
      {I, 0x000706A1, "Intel(R) Celeron(R) J4105 CPU @ 1.50GHz", {}, "Gemini Lake"},   // B0
      {I, 0x0007065A, "Spreadtrum SC9853I-IA", {}, "SC9853I"},                         // a LEAGOO T5c phone: the brand says whose
      {I, 0x000B06E0, "Intel(R) N100", {}, "Alder Lake-N"},
      {I, 0x000B06E0, "Intel(R) N150", {}, "Twin Lake"},                               // ("Twin Lake N0")
      {I, 0x000B06E0, "Intel(R) Atom(TM) x7425E", {}, "Amston Lake"},                  // ("Atom x7000E (Alder Lake-N A0/N0)")
      {I, 0x000106C2, "Intel(R) Atom(TM) CPU N270   @ 1.60GHz", {}, "Diamondville"},         // C0
      {I, 0x000106C2, "Intel(R) Atom(TM) CPU  330   @ 1.60GHz", {}, "Diamondville"},         // C0
      {I, 0x00030661, "Intel(R) Atom(TM) CPU D2550   @ 1.86GHz", {}, "Cedarview"},           // B3
      {I, 0x00030661, "Intel(R) Atom(TM) CPU S1269 @ 1.60GHz", {}, "Briarwood"},             // S1200 die, B1
      {I, 0x00030678, "Intel(R) Pentium(R) CPU  J2900  @ 2.41GHz", {}, "Bay Trail-D"},       // C0
      {I, 0x00030678, "Intel(R) Celeron(R) CPU  N2830  @ 2.16GHz", {}, "Bay Trail-M"},       // C0
      {I, 0x00030678, "Intel(R) Pentium(R) CPU  N3540  @ 2.16GHz", {}, "Bay Trail-M"},       // C0
      {I, 0x000406C4, "Intel(R) Atom(TM) x5-E8000 CPU @ 1.04GHz", {}, "Braswell"},           // D1
      {I, 0x000406C4, "Intel(R) Celeron(R) CPU  J3160  @ 1.60GHz", {}, "Braswell"},          // D1
      {I, 0x000406D8, "Intel(R) Atom(TM) CPU C2516 @ 1.40GHz", {}, "Rangeley"},              // C0
      {I, 0x000706A8, "Intel(R) Celeron(R) N4020 CPU @ 1.10GHz", {}, "Gemini Lake Refresh"}, // R0
      {I, 0x000706A8, "Intel(R) Pentium(R) Silver N5030 CPU @ 1.10GHz", {}, "Gemini Lake Refresh"}, // R0
      {I, 0x000706A8, "Intel(R) Pentium(R) Silver J5040 CPU @ 2.00GHz", {}, "Gemini Lake Refresh"}, // R0
      {I, 0x000B06E0, "Intel(R) N250", {}, "Twin Lake"},                                    // N0
      {I, 0x000B06E0, "Intel(R) Core(TM) 3 N350", {}, "Twin Lake"},                         // N0
      {I, 0x000B06E0, "Intel(R) Core(TM) 3 N355", {}, "Twin Lake"},                         // N0
      // NetBurst (caches as replayed from the dumps)
      {I, 0x00000F0A, "Intel(R) Pentium(R) 4 CPU 1700MHz", l2(256), "Willamette"},      // the shared collections' 0000F0A_P4_Willamette
      {I, 0x00000F13, "Intel(R) Celeron(R) CPU 1.70GHz", l2(128), "Willamette-128"},    // the shared collections' 0000F13_P4_Willamette
      {I, 0x00000F0A, "Intel(R) Xeon(TM) CPU 1700MHz", l2(256), "Foster"},              // Xeon 1.7 GHz C1 (Intel 249678)
      {I, 0x00000F11, "Intel(R) Xeon(TM) MP CPU 1.40GHz", both(256, 512), "Foster MP"}, // Xeon MP C0 (Intel 290741)
      {I, 0x00000F24, "Intel(R) Pentium(R) 4 CPU 1.60GHz", l2(512), "Northwood"},       // the shared collections' 0000F24_P4_Northwood
      {I, 0x00000F25, "Intel(R) Xeon(TM) CPU 2.40GHz", l2(512), "Prestonia"},           // the shared collections' libcpuid-intel-xeon-cpu-2.40ghz
      {I, 0x00000F25, "Intel(R) Xeon(TM) CPU 3.06GHz", both(512, 1024), "Gallatin"},    // the shared collections' 0000F25_P4_GallatinDP
      {I, 0x00000F25, "Intel(R) Pentium(R) 4 CPU 3.46GHz", both(512, 2048), "Gallatin"},// the shared collections' 0000F25_P4_Gallatin (P4 EE)
      {I, 0x00000F27, "Intel(R) Celeron(R) CPU 2.00GHz", l2(128), "Northwood-128"},     // the shared collections' 0000F27_P4_NorthwoodCeleron
      {I, 0x00000F29, "Mobile Intel(R) Pentium(R) 4 - M CPU 2.20GHz", l2(512), "Northwood"}, // the shared collections' libcpuid-mobile-intel-pentium-4-m-cpu
      {I, 0x00000F34, "Intel(R) Xeon(TM) CPU 2.80GHz", l2(1024), "Nocona"},             // the shared collections' 0000F34_P4_Nocona
      {I, 0x00000F34, "Intel(R) Celeron(R) CPU 2.40GHz", l2(256), "Prescott-256"},      // the shared collections' libcpuid-intel-celeron-cpu-2.40ghz
      {I, 0x00000F41, "Intel(R) Celeron(R) CPU 2.53GHz", l2(256), "Prescott-256"},      // the shared collections' 0000F41_P4_Prescott
      {I, 0x00000F41, "Intel(R) Xeon(TM) MP CPU 3.33GHz", both(1024, 8192), "Potomac"}, // Xeon MP 3.33 8 MB, C0 (Intel 306752)
      {I, 0x00000F41, "Intel(R) Xeon(TM) MP CPU 3.66GHz", l2(1024), "Cranford"},        // A0 (Intel 306757)
      {I, 0x00000F43, "Intel(R) Pentium(R) 4 CPU 3.20GHz", l2(2048), "Prescott 2M"},    // the shared collections' 0000F43_P4_Prescott
      {I, 0x00000F4A, "Intel(R) Xeon(TM) CPU 3.40GHz", l2(2048), "Irwindale"},          // the shared collections' 0000F4A_P4_Irwindale
      {I, 0x00000F49, "Intel(R) Xeon(TM) MP CPU 3.66GHz", l2(1024), "Cranford"},        // Xeon MP 1 MB, B0 (Intel 306757)
      {I, 0x00000F41, "Intel(R) Xeon(TM) CPU 3.60GHz", l2(1024), "Nocona"},             // Xeon 3.6 GHz 1 MB, E0
      {I, 0x00000F43, "Intel(R) Xeon(TM) CPU 3.80GHz", l2(2048), "Irwindale"},          // Xeon 3.8 GHz 2 MB, N0
      {I, 0x00000F44, "Intel(R) Pentium(R) D CPU 2.80GHz", l2(1024), "Smithfield"},     // the shared collections' 0000F44_P4_Smithfield
      {I, 0x00000F64, "Intel(R) Pentium(R) D CPU 3.40GHz", l2(2048), "Presler"},        // Pentium D 945 C1 (Intel 310307)
      {I, 0x00000F65, "Intel(R) Pentium(R) 4 CPU 3.60GHz", l2(2048), "Cedar Mill"},     // Pentium 4 661 D0 (Intel 310309)
      {I, 0x00000F65, "Intel(R) Celeron(R) D CPU 3.06GHz", l2(512), "Cedar Mill-512"},  // the shared collections' 0000F65_P4_CedarMill
      {I, 0x00000F64, "Intel(R) Xeon(TM) CPU 3.00GHz", l2(2048), "Dempsey"},            // Xeon 5050 C1 (Intel 313065)
      {I, 0x00000F66, "Genuine Intel(R) CPU 3.00GHz", both(1024, 6144), "Tulsa"},       // InstLatx64's 0000F66_P4_Tulsa ES
      {I, 0x00000F62, "Genuine Intel(R) CPU 3.46GHz", l2(2048), "Cedar Mill|Presler|Dempsey|Tulsa"}, // the shared collections' 0000F62_P4_Presler ES: undecidable
      // AMD's parts by their revision guides' signatures and their brands
      // (the shared collections' and public dumps' where named); "A|B": the
      // families it could be, none decided.
      // K7 (cache rules; L2 as each dump reports it)
      {A, 0x00000622, "AMD Athlon(tm) Processor", {}, "Pluto|Orion"},  // the shared collections: K7_Pluto (L2 512 KB): no rule may decide
      {A, 0x00000681, "AMD Duron(tm) processor", l2(64), "Applebred"},  // the shared collections: K7_Applebred
      {A, 0x00000681, "AMD Athlon(tm) XP", l2(256), "Thoroughbred"},  // the shared collections: libcpuid-amd-athlon-xp
      {A, 0x00000681, "AMD Duron(tm) processor", {}, "Thoroughbred|Applebred"},  // the brand alone does not decide
      {A, 0x000006A0, "AMD Sempron(tm)  3000+", l2(512), "Barton"},  // the shared collections: libcpuid-amd-sempron-3000+ (two blanks)
      // K8 rev C/CG
      {A, 0x00000F4A, "AMD Athlon(tm) 64 Processor 2800+", {}, "ClawHammer"},  // the shared collections: K8_Clawhammer (SH7-CG 754, 512 KB enabled)
      {A, 0x00000F51, "AMD Opteron(tm) Processor 240 HE", {}, "SledgeHammer"},  // the shared collections: K8_Sledgehammer (SH7-B3)
      {A, 0x00000FC0, "AMD Sempron(tm) Processor 3100+", {}, "Paris"},  // revision guide: DH7-CG 754
      {A, 0x00000FF0, "AMD Athlon(tm) 64 Processor 3000+", {}, "Newcastle"},  // revision guide: DH7-CG 939
      // K8 rev D
      {A, 0x00010FC0, "AMD Sempron(tm) Processor 2800+", {}, "Palermo"},  // the shared collections: "K8_Winchester" (file name wrong: a Sempron on DH8-D0)
      {A, 0x00010FF0, "AMD Athlon(tm) 64 Processor 3500+", {}, "Winchester"},  // revision guide: DH8-D0 939
      // K8 rev E
      {A, 0x00020F12, "Dual Core AMD Opteron(tm) Processor 275", {}, "Italy"},  // revision guide: JH-E6 940
      {A, 0x00020F12, "Dual Core AMD Opteron(tm) Processor 875", {}, "Egypt"},  // revision guide: JH-E6 940
      {A, 0x00020F32, "AMD Athlon(tm) 64 X2 Dual Core Processor 4800+", {}, "Toledo"},  // revision guide: JH-E6 939
      {A, 0x00020F32, "Dual Core AMD Opteron(tm) Processor 165", {}, "Denmark"},  // revision guide: JH-E6 939
      {A, 0x00020F42, "AMD Turion(tm) 64 Mobile Technology ML-34", {}, "Lancaster"},  // the shared collections: libcpuid turion ml-34 (SH-E5)
      {A, 0x00020F51, "AMD Opteron(tm) Processor 252", {}, "Troy"},  // revision guide: SH-E4 940
      {A, 0x00020F51, "AMD Opteron(tm) Processor 850", {}, "Athens"},  // revision guide: SH-E4 940
      {A, 0x00020F71, "AMD Athlon(tm) 64 FX-57 Processor", {}, "San Diego"},  // revision guide: SH-E4 939
      {A, 0x00020F71, "AMD Opteron(tm) Processor 148", {}, "Venus"},  // revision guide: SH-E4 939
      {A, 0x00020FB1, "AMD Athlon(tm) 64 X2 Dual Core Processor 3800+", {}, "Manchester"},  // the shared collections: K8_Manchester (signature decides)
      {A, 0x00020FC2, "AMD Athlon(tm) 64 Processor 3000+", {}, "Venice"},  // the shared collections: libcpuid athlon-64-3000+ (DH-E6 754)
      {A, 0x00020FF0, "AMD Athlon(tm) 64 Processor 3200+", {}, "Venice"},  // the shared collections: K8_Venice (DH-E3 939)
      {A, 0x00020FF2, "AMD Sempron(tm) Processor 3400+", {}, "Palermo"},  // revision guide: DH-E6 939
      {A, 0x00000FC0, "Mobile AMD Sempron(tm) Processor 3000+", {}, "Dublin"},  // revision guide: DH7-CG 754
      {A, 0x00000FC0, "Mobile AMD Athlon(tm) 64 Processor 3000+", {}, "Odessa"},  // revision guide: DH7-CG 754
      {A, 0x00010FC0, "Mobile AMD Sempron(tm) Processor 3000+", {}, "Georgetown|Sonora"},  // revision guide: DH8-D0 754
      {A, 0x00010FC0, "Mobile AMD Athlon(tm) 64 Processor 3000+", {}, "Oakville"},  // revision guide: DH8-D0 754
      {A, 0x00020F42, "Mobile AMD Athlon(tm) 64 Processor 4000+", {}, "Newark"},  // revision guide: SH-E5 754
      {A, 0x00020F51, "AMD Opteron(tm) Processor 146", {}, "Venus"},  // revision guide: SH-E4 940
      {A, 0x00020FC2, "Mobile AMD Sempron(tm) Processor 3400+", {}, "Albany|Roma"},  // revision guide: DH-E6 754
      // K8 rev F/G
      {A, 0x00040F13, "Dual-Core AMD Opteron(tm) Processor 2218", {}, "Santa Rosa"},  // revision guide: JH-F3 Socket F
      {A, 0x00040F33, "AMD Athlon(tm) 64 X2 Dual Core Processor 6000+", {}, "Windsor"},  // revision guide: JH-F3 AM2
      {A, 0x00040F32, "Dual-Core AMD Opteron(tm) Processor 1218", {}, "Santa Ana"},  // revision guide: JH-F2 AM2
      {A, 0x00040F82, "AMD Turion(tm) 64 X2 Mobile Technology TL-50", l2(256), "Taylor"},  // revision guide: BH-F2 S1g1
      {A, 0x00040F82, "AMD Turion(tm) 64 X2 Mobile Technology TL-60", l2(512), "Trinidad"},  // revision guide: BH-F2 S1g1
      {A, 0x00040FC2, "AMD Turion(tm) 64 Mobile Technology MK-36", {}, "Richmond"},  // revision guide: DH-F2 S1g1
      {A, 0x00040FF2, "AMD Athlon(tm) 64 Processor 3500+", {}, "Orleans"},  // revision guide: DH-F2 AM2
      {A, 0x00040FF2, "AMD Sempron(tm) Processor 3400+", {}, "Manila"},  // revision guide: DH-F2 AM2 (same brand as the 939 Palermo above)
      {A, 0x00060F82, "AMD Turion(tm) 64 X2 Mobile Technology TL-60", {}, "Tyler"},  // revision guide: BH-G2 S1g1 (the cache rule is model 0x48 only)
      {A, 0x00060FB2, "AMD Athlon(tm) 64 X2 Dual Core Processor 5000+", {}, "Brisbane"},  // revision guide: BH-G2 AM2 (existing test row: now named)
      {A, 0x00060FF2, "AMD Sempron(tm) Processor LE-1250", {}, "Sparta"},  // revision guide: DH-G2 AM2 (0x6F; 0x7F has the same rules)
      {A, 0x00060FF2, "AMD Athlon(tm) Processor LE-1640", {}, "Lima"},  // revision guide: DH-G2 AM2
      {A, 0x00040FC2, "Mobile AMD Sempron(tm) Processor 3600+", {}, "Keene"},  // revision guide: DH-F2 S1g1
      {A, 0x00060FC2, "Mobile AMD Sempron(tm) Processor 3600+", {}, "Sherman"},  // revision guide: DH-G2 S1g1
      {A, 0x00070FC2, "Mobile AMD Sempron(tm) Processor 3600+", {}, "Sherman"},  // revision guide: DH-G2 S1g1
      {A, 0x00070FF1, "AMD Sempron(tm) Processor LE-1100", {}, "Sparta"},  // revision guide: DH-G1 AM2
      {A, 0x00070FF1, "AMD Athlon(tm) 64 Processor 3500+", {}, "Lima"},  // revision guide: DH-G1 AM2
      // K10
      {A, 0x00100F23, "AMD Phenom(tm) 9950 Quad-Core Processor", {}, "Agena"},  // RG41322 DR-B3
      {A, 0x00100F23, "AMD Phenom(tm) 8450 Triple-Core Processor", {}, "Toliman"},  // DR-B3
      {A, 0x00100F23, "AMD Athlon(tm) 7750 Dual-Core Processor", {}, "Kuma"},  // DR-B3
      {A, 0x00100F23, "Quad-Core AMD Opteron(tm) Processor 1354", {}, "Budapest"},  // DR-B3
      {A, 0x00100F22, "Quad-Core AMD Opteron(tm) Processor 2350", {}, "Barcelona"},  // DR-B2
      {A, 0x00100F42, "Quad-Core AMD Opteron(tm) Processor 2378", {}, "Shanghai"},  // the shared collections: K10_Shanghai
      {A, 0x00100F42, "AMD Phenom(tm) II X4 940 Processor", {}, "Deneb"},  // RB-C2
      {A, 0x00100F42, "AMD Phenom(tm) II X3 720 Processor", {}, "Heka"},  // RB-C2
      {A, 0x00100F42, "AMD Phenom(tm) II X2 550 Processor", {}, "Callisto"},  // RB-C2
      {A, 0x00100F53, "AMD Athlon(tm) II X4 640 Processor", {}, "Propus"},  // BL-C3
      {A, 0x00100F53, "AMD Athlon(tm) II X3 445 Processor", {}, "Rana"},  // BL-C3
      {A, 0x00100F62, "AMD Athlon(tm) II X2 250 Processor", {}, "Regor"},  // DA-C2
      {A, 0x00100F62, "AMD Sempron(tm) 140 Processor", {}, "Sargas"},  // DA-C2
      {A, 0x00100F62, "AMD Turion(tm) II Dual-Core Mobile M520", {}, "Caspian"},  // DA-C2
      {A, 0x00100F63, "AMD Athlon(tm) II P320 Dual-Core Processor", {}, "Champlain"},  // DA-C3
      {A, 0x00100F63, "AMD Turion(tm) II Neo K625 Dual-Core Processor", {}, "Geneva"},  // DA-C3
      {A, 0x00100F80, "Six-Core AMD Opteron(tm) Processor 2435", {}, "Istanbul"},  // HY-D0
      {A, 0x00100F81, "AMD Opteron(tm) Processor 4180", {}, "Lisbon"},  // HY-D1
      {A, 0x00100FA0, "AMD Phenom(tm) II X6 1090T Processor", {}, "Thuban"},  // PH-E0
      {A, 0x00100FA0, "AMD Phenom(tm) II X4 960T Processor", {}, "Zosma"},  // PH-E0
      {A, 0x00100F42, "Quad-Core AMD Opteron(tm) Processor 1381", {}, "Suzuka"},  // RB-C2 (AM3)
      {A, 0x00100F63, "AMD Turion(tm) II Dual-Core Mobile N530", {}, "Champlain"},  // DA-C3 (S1g4)
      {A, 0x00100F63, "AMD V120 Processor", {}, "Champlain"},  // DA-C3 (S1g4)
      {A, 0x00100F63, "AMD Athlon(tm) II 170u Processor", {}, "Sargas"},  // DA-C3 (AM3)
      // Bobcat, Bulldozer
      {A, 0x00500F20, "AMD E1-1200 APU with Radeon(tm) HD Graphics", {}, "Zacate"},  // ON-C0; the old Prefix "E-" missed it
      {A, 0x00500F20, "AMD G-T56N Processor", {}, "Ontario|Zacate|Desna"},  // embedded: either die (existing row, new expectation)
      {A, 0x00600F12, "AMD Opteron(TM) Processor 6238", {}, "Interlagos"},  // the shared collections: K15_Interlagos
      {A, 0x00600F12, "AMD Opteron(tm) Processor 4284", {}, "Valencia"},  // OR-B2
      {A, 0x00600F20, "AMD Opteron(tm) Processor 6376", {}, "Abu Dhabi"},  // OR-C0
      {A, 0x00600F20, "AMD Opteron(tm) Processor 3380", {}, "Delhi"},  // OR-C0
      // Jaguar, Puma
      {A, 0x00700F01, "AMD A4-5000 APU with Radeon(TM) HD Graphics", {}, "Kabini"},  // KB-A1
      {A, 0x00700F01, "AMD A6-1450 APU with Radeon(TM) HD Graphics", {}, "Temash"},  // KB-A1
      {A, 0x00700F01, "AMD Athlon(tm) 5350 APU with Radeon(tm) R3", {}, "Kabini"},  // KB-A1 (AM1)
      {A, 0x00730F01, "AMD A6-6310 APU with AMD Radeon R4 Graphics", {}, "Beema"},  // ML-A1
      {A, 0x00730F01, "AMD A10 Micro-6700T APU with Radeon(TM) R6 Graphics", {}, "Mullins"},  // ML-A1
      {A, 0x00730F01, "AMD A8-7410 APU with AMD Radeon R5 Graphics", {}, "Carrizo-L"},  // ML-A1 (Puma+)
      {A, 0x00700F01, "AMD Opteron(tm) X1150 Processor", {}, "Kyoto"},  // KB-A1
      {A, 0x00700F01, "AMD E1-2100 APU with Radeon(TM) HD Graphics", {}, "Kabini"},  // KB-A1
      {A, 0x00700F01, "AMD Sempron(tm) 2650 APU with Radeon(tm) R3", {}, "Kabini"},  // KB-A1 (AM1)
      // Zen family 17h
      {A, 0x00800F12, "AMD EPYC 3251 8-Core Processor", {}, "Snowy Owl"},  // ZP-B2 (EPYC Embedded 3000)
      {A, 0x00890F02, "AMD Custom APU 0405", {}, "Van Gogh"},  // a public dump: cpufetch#147 (M=0 EM=9 F=F EF=8 S=2)
      // Zen family 19h
      {A, 0x00A40F41, "AMD Ryzen 7 7735HS with Radeon Graphics", {}, "Rembrandt-R"},  // RB-B1 signature as 6800H (InstLatx64 Rembrandt dump)
      {A, 0x00A40F41, "AMD Ryzen 9 6900HX with Radeon Graphics", {}, "Rembrandt"},  // InstLatx64 AuthenticAMD0A40F41_K19_Rembrandt_03
      {A, 0x00A50F00, "AMD Ryzen 7 5800U with Radeon Graphics", {}, "Cezanne"},  // CZN-A0
      {A, 0x00A50F00, "AMD Ryzen 5 5625U with Radeon Graphics", {}, "Barcelo"},
      {A, 0x00A50F00, "AMD Ryzen 5 7530U with Radeon Graphics", {}, "Barcelo-R"},
      {A, 0x00A60F12, "AMD Ryzen 9 7945HX3D with Radeon Graphics", {}, "Dragon Range"},  // the word ends "HX3D": the old Suffix rule missed it
      {A, 0x00A60F12, "AMD Ryzen 9 7945HX with Radeon Graphics", {}, "Dragon Range"},  // a public dump: RyzenAdj#280 (family 25 model 97 stepping 2)
      {A, 0x00A60F12, "AMD EPYC 4564P 16-Core Processor", {}, "Raphael"},  // EPYC 4004 is Raphael: no rule may rename it
      {A, 0x00A70F41, "AMD Ryzen 7 7840HS w/ Radeon 780M Graphics", {}, "Phoenix"},  // a public dump: CoreFreq#408 (AF_74)
      {A, 0x00A70F52, "AMD Ryzen 7 8845HS w/ Radeon 780M Graphics", {}, "Hawk Point"},
      {A, 0x00A70F52, "AMD Ryzen 7 8700G w/ Radeon 780M Graphics", {}, "Phoenix"},  // AMD product page: "Phoenix" (ryzen-ai-documentation#278)
      {A, 0x00A70FC0, "AMD Ryzen 5 8540U w/ Radeon 740M Graphics", {}, "Hawk Point 2"},
      {A, 0x00A50F00, "AMD Ryzen 7 PRO 5875U with Radeon Graphics", {}, "Barcelo"},  // CZN-A0 signature
      {A, 0x00A70F52, "AMD Ryzen 7 260 w/ Radeon 780M Graphics", {}, "Hawk Point"},  // a public report: Family 25 Model 117 Stepping 2
      {A, 0x00A70FC0, "AMD Ryzen 5 220 w/ Radeon 740M Graphics", {}, "Hawk Point 2"},  // a public lscpu: family 25 model 124 stepping 0
      {A, 0x00AA0F02, "AMD EPYC 8434P 48-Core Processor", {}, "Siena"},  // a public dump: kepler#1288 (family 25 model 160 stepping 2)
      {A, 0x00AA0F02, "AMD EPYC 9754 128-Core Processor", {}, "Bergamo"},  // a public dump: dlang/dmd#17211 (serial 00AA-0F02)
      // Zen 5 family 1Ah
      {A, 0x00B40F40, "AMD Ryzen 9 9955HX3D 16-Core Processor", {}, "Fire Range"},  // "HX3D" again
      {A, 0x00B40F40, "AMD EPYC 4565P 16-Core Processor", {}, "Grado"},  // EPYC 4005; brand form as EPYC 4004's
      {A, 0x00B60F00, "AMD Ryzen AI 5 340 w/ Radeon 840M", {}, "Krackan Point"},  // a public dump: ryzen_smu#36 (CPUID 0x00B60F00)
      // Hygon
      {Vendor::Hygon, 0x00900F11, "Hygon C86 7285 32-core Processor", {}, "Dhyana"},  // a public dump: secretflow/spu#158 (family 24 model 1 stepping 1)
  };
  for (const Case& c : cases) {
    ExpectFamily(decode::Codename(c.vendor, decode::SignatureOf(c.eax), c.brand, c.caches), c.codename, c.eax,
                 c.brand);
  }
}

// A rule's words against a brand's: every pattern word must match some word.
TEST(CodenameRules, PatternWordsMatchWholeWordsOfTheBrand) {
  struct Case {
    const char* brand;
    const char* patterns;
    bool matches;
  } cases[] = {
      {"Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "*-8##0U", true},
      {"Intel(R) Core(TM) i5-8259U CPU @ 2.30GHz", "*-8##0U", false},
      {"AMD Opteron(TM) Processor 6274", "Opteron* 62##", true},
      {"AMD Opteron(TM) Processor 6274", "opteron(tm) 62##", true},  // letters in either case
      {"AMD Opteron(tm) Processor 4274 HE", "Opteron* 62##", false},
      {"AMD Opteron(TM) Processor 62745", "Opteron* 62##", false},   // a word is matched whole
      {"Intel(R)  Xeon(R)   CPU  E5-2680 v3", "Xeon* E5-26## v3", true},  // runs of blanks are one
      {"13th Gen Intel(R) Core(TM) i9-13980HX", "*#HX", true},
      {"HX", "*#HX", false},                                         // the suffix needs its number
      {"AMD C-50 Processor", "C-#*", true},
      {"AMD Z-01 Processor", "C-#*", false},
      {"VIA Nano X2 L4350", "?ano", true},
      {"", "EPYC", false},
      {"AMD EPYC 7763 64-Core Processor", "", true},                 // no words: nothing to miss
  };
  for (const Case& c : cases) EXPECT_EQ(decode::BrandMatches(c.brand, c.patterns), c.matches) << c.brand << " / " << c.patterns;
}

// Each vendor ID names its maker; where makers share one, the signature and
// the brand tell them apart, and a processor an emulator made up is nobody's
// design whatever vendor ID it answers with.
TEST(Makers, EveryVendorIdNamesItsMakerAndItsDesigns) {
  struct Case {
    Vendor vendor;
    std::uint32_t eax;
    const char* brand;
    const char* maker;
    const char* design;
  } cases[] = {
      {Vendor::Intel, 0x000906EA, "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", "Intel", "Skylake"},
      {Vendor::Amd, 0x00A20F12, "AMD Ryzen 7 5800X3D 8-Core Processor", "AMD", "Zen 3"},
      {Vendor::AmdSample, 0x00000501, "", "AMD", "K5"},
      {Vendor::Umc, 0x00000420, "", "UMC", "U5"},
      {Vendor::Cyrix, 0x00000601, "", "Cyrix", "MII"},
      {Vendor::NexGen, 0x00000504, "", "NexGen", "Nx586"},
      {Vendor::Centaur, 0x00000541, "", "IDT/Centaur", "WinChip C6"},
      {Vendor::Centaur, 0x000006A9, "VIA Esther processor 1500MHz", "VIA", "Esther"},
      {Vendor::Centaur, 0x000307B2, "ZHAOXIN KaiXian KX-6000G/4@2.6GHz", "Zhaoxin", "LuJiaZui"},
      {Vendor::Centaur, 0x000006FE, "ZHAOXIN ZX-C 4701@2.0GHz", "Zhaoxin", "ZhangJiang"},
      {Vendor::Centaur, 0x000006FE, "VIA QuadCore L4700 @ 1.2+ GHz", "VIA", ""},
      {Vendor::Rise, 0x00000521, "", "Rise", "mP6"},
      {Vendor::Transmeta, 0x00000543, "Transmeta(tm) Crusoe(tm) Processor TM5800", "Transmeta", "Crusoe"},
      {Vendor::TransmetaCpu, 0x00000543, "", "Transmeta", "Crusoe"},
      {Vendor::Nsc, 0x00000551, "Geode(TM) Integrated Processor by National Semi", "NSC", "Geode GX"},
      {Vendor::Sis, 0x00000505, "", "SiS", "mP6"},
      {Vendor::Vortex, 0x00000522, "", "DM&P", "Vortex86"},
      {Vendor::Rdc, 0x00000586, "", "RDC", ""},
      {Vendor::Hygon, 0x00900F02, "Hygon C86 3185  8-core Processor", "Hygon", "Zen"},
      {Vendor::Zhaoxin, 0x000107B5, "ZHAOXIN KaiXian KX-U6780A@2.7GHz", "Zhaoxin", "WuDaoKou"},
      {Vendor::Via, 0x00000698, "", "VIA", "Nehemiah"},
      {Vendor::VirtualCpu, 0x00000F4A, "Virtual CPU", "Microsoft", ""},
      {Vendor::Unknown, 0x00000673, "", "Unknown", ""},
      {Vendor::Amd, 0x00600F12, "AMD Opteron 62xx class CPU", "AMD", "Bulldozer"},  // QEMU's, modelled on a real part
  };
  for (const Case& c : cases) {
    const DisplaySignature s = decode::SignatureOf(c.eax);
    EXPECT_EQ(decode::MakerName(c.vendor, &s, c.brand), c.maker) << c.brand << std::hex << " " << c.eax;
    EXPECT_EQ(decode::Microarchitecture(c.vendor, s, c.brand), c.design) << c.brand << std::hex << " " << c.eax;
  }
  // Made up: Windows on Arm's x64 emulator answers "AuthenticAMD" with a
  // Bulldozer's signature; QEMU's own models and KVM's take real signatures too.
  const Case madeUp[] = {
      {Vendor::Amd, 0x00600F12, "Virtual CPU", "AMD", ""},
      {Vendor::Amd, 0x00000623, "QEMU Virtual CPU version 2.5+", "AMD", ""},
      {Vendor::Intel, 0x000006D3, "Common KVM processor", "Intel", ""},
      {Vendor::Intel, 0x000006D3, "Common 32-bit KVM processor", "Intel", ""},
  };
  for (const Case& c : madeUp) {
    const DisplaySignature s = decode::SignatureOf(c.eax);
    EXPECT_EQ(decode::MakerName(c.vendor, &s, c.brand), c.maker) << c.brand;
    EXPECT_EQ(decode::Microarchitecture(c.vendor, s, c.brand), "") << c.brand;
    EXPECT_EQ(decode::CoreMicroarchitecture(c.vendor, s, CoreKind::Performance, c.brand), "") << c.brand;
    const decode::ProductFamily f = decode::Codename(c.vendor, s, c.brand, {});
    EXPECT_EQ(f.codename, "") << c.brand;
    EXPECT_TRUE(f.candidates.empty()) << c.brand;
  }
  EXPECT_EQ(decode::MakerName(Vendor::Unknown, nullptr, ""), "Unknown");
  // Every vendor ID the tables know names its maker, the signature aside.
  for (const VendorIdRow& row : kVendorIds) EXPECT_NE(decode::MakerName(row.vendor, nullptr, ""), "Unknown") << row.id;
}

// Undecided, the families it could be: the row's and every rule's that
// reaches the signature; decided, that one; unknown, none.
TEST(CodenameRules, WhereNothingDecidesTheCandidatesAreListed) {
  constexpr Vendor I = Vendor::Intel, A = Vendor::Amd;
  using Names = std::vector<std::string>;
  auto l2 = [](unsigned kb) { return std::vector<CacheInfo>{{2, CacheType::Unified, kb}}; };
  struct Case {
    Vendor vendor;
    std::uint32_t eax;
    const char* brand;
    std::vector<CacheInfo> caches;
    Names candidates;
  } cases[] = {
      {I, 0x00000673, "", l2(512), {"Katmai", "Tanner"}},                  // the row's and the L2 rule's
      {I, 0x00000673, "", l2(2048), {"Tanner"}},
      {A, 0x00A00F11, "AMD EPYC 7763 64-Core Processor", {}, {"Milan"}},  // the row's, the L3 rule's not met
      {Vendor::Zhaoxin, 0x000307B2, "", {}, {"KX-6000", "KH-30000"}},
      {Vendor::Vortex, 0x00000600, "", {}, {"Vortex86EX", "Vortex86EX2"}},
      {I, 0x00000F50, "", {}, {}},                                        // no such part
      {Vendor::Unknown, 0x00000673, "", {}, {}},
  };
  for (const Case& c : cases) {
    const decode::ProductFamily f = decode::Codename(c.vendor, decode::SignatureOf(c.eax), c.brand, c.caches);
    EXPECT_EQ(f.candidates, c.candidates) << std::hex << c.eax;
    EXPECT_EQ(f.codename, f.candidates.size() == 1 ? f.candidates[0] : "") << std::hex << c.eax;
  }
}

// Over every maker's signatures: a family is decided, or two or more stand
// open, or the signature is none the tables know; one candidate left open
// would be a row that forgot its own name.
TEST(CodenameRules, NoSignatureIsLeftWithOneFamilyUndecided) {
  for (const VendorIdRow& row : kVendorIds) {
    for (unsigned family = 3; family <= 0x1A; ++family) {
      for (unsigned model = 0; model <= 0xFF; ++model) {
        for (unsigned stepping = 0; stepping <= 0xF; ++stepping) {
          const decode::ProductFamily f = decode::Codename(row.vendor, {family, model, stepping}, "", {});
          EXPECT_TRUE(f.codename.empty() ? f.candidates.size() != 1 : f.candidates == std::vector{f.codename})
              << row.id << std::hex << " " << family << " " << model << " " << stepping;
        }
      }
    }
  }
}

// ---- caches and TLBs

RecordedProcessor Intel(std::uint32_t highest, std::uint32_t signature) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(highest, "GenuineIntel"));
  cpu.Set(1, {signature, 0, 0, 0});
  return cpu;
}

// A leaf-4 entry: type, level, ways, line bytes, sets, sharing.
CpuidRegs Leaf4(unsigned type, unsigned level, unsigned ways, unsigned line, unsigned sets, unsigned shared,
                bool fully = false) {
  return {type | level << 5 | (fully ? 1u << 9 : 0) | (shared - 1) << 14, (ways - 1) << 22 | (line - 1),
          sets - 1, 0};
}

// One processor's own answers: the type of core it states picks the design,
// its brand and caches the product family.
TEST(DecodedNames, OneProcessorNamesItsOwnTypeOfCoreAndItsFamily) {
  struct Case {
    const char* what;
    RecordedProcessor cpu;
    const char* design;
    const char* codename;
  };
  std::vector<Case> cases;
  {
    RecordedProcessor cpu = Intel(0x1A, 0x906A3);  // Alder Lake-P
    cases.push_back({"no type stated", cpu, "", "Alder Lake"});
    cpu.Set(0x1A, {0x40000001, 0, 0, 0});
    cases.push_back({"a Core", cpu, "Golden Cove", "Alder Lake"});
    cpu.Set(0x1A, {0x20000001, 0, 0, 0});
    cases.push_back({"an Atom", cpu, "Gracemont", "Alder Lake"});
  }
  {
    RecordedProcessor cpu = Intel(0x1A, 0x90672);  // an i5-12400: P-cores alone, no type stated
    cases.push_back({"P-cores alone", cpu, "Golden Cove", "Alder Lake-S"});
  }
  {
    RecordedProcessor cpu;  // Strix Point's Zen 5c core: leaf 0x80000026 says so
    cpu.Set(0, VendorLeaf(0x10, "AuthenticAMD")).Set(1, {0xB20F40, 0, 0, 0});
    cpu.Set(0x80000000, {0x80000026, 0, 0, 0});
    cpu.Set(0x80000026, {0, 1u << 28, 1u << 8, 0});
    cases.push_back({"an efficiency core", cpu, "Zen 5c", "Strix Point"});
    cpu.Set(0x80000026, {0, 0, 1u << 8, 0});
    cases.push_back({"a performance core", cpu, "Zen 5", "Strix Point"});
  }
  {
    RecordedProcessor cpu = test::MakeProcessor("AuthenticAMD", 0x6A0, {}, 0x80000006);  // Athlon XP
    cpu.Set(0x80000006, {0, 0, 256u << 16 | 0x8140, 0});
    cases.push_back({"256 KB of L2", cpu, "K7", "Thorton"});
    cpu.Set(0x80000006, {0, 0, 512u << 16 | 0x8140, 0});
    cases.push_back({"512 KB of L2", cpu, "K7", "Barton"});
  }
  {
    // Without a brand string Intel's brand index names the part (the
    // collections' Coppermines answer 1 and 2); another maker's byte there
    // means something else.
    RecordedProcessor cpu = Intel(2, 0x68A);
    cpu.Set(1, {0x68A, 0x01, 0, 0});
    cases.push_back({"brand index 1, a Celeron", cpu, "P6", "Coppermine-128"});
    cpu.Set(1, {0x68A, 0x03, 0, 0});
    cases.push_back({"brand index 3, a Pentium III Xeon", cpu, "P6", "Cascades"});
    cpu.Set(1, {0x68A, 0x02, 0, 0});
    cases.push_back({"brand index 2, a Pentium III", cpu, "P6", "Coppermine"});
    RecordedProcessor tualatin = Intel(2, 0x6B1);
    tualatin.Set(1, {0x6B1, 0x03, 0, 0});
    cases.push_back({"brand index 3 on 0x6B1, a Celeron", tualatin, "P6", "Tualatin-256"});
    RecordedProcessor amd = test::MakeProcessor("AuthenticAMD", 0x20FB1, {}, 0x80000000);
    amd.Set(1, {0x20FB1, 0x01, 0, 0});
    cases.push_back({"AMD's brand ID byte", amd, "K8", "Manchester"});
  }
  for (Case& c : cases) {
    const DecodedProcessor d = Decode(c.cpu);
    EXPECT_EQ(d.microarchitecture, c.design) << c.what;
    EXPECT_EQ(d.coreTypes.at(0).microarchitecture, c.design) << c.what;
    EXPECT_EQ(d.codename, c.codename) << c.what;
  }
}

TEST(Leaf4Caches, ListsEachCacheUpToTheFirstOfTypeZero) {
  RecordedProcessor cpu = Intel(4, 0x906A4);
  cpu.Set(4, Leaf4(1, 1, 12, 64, 64, 2));
  cpu.SetSubleaf(4, 1, Leaf4(2, 1, 8, 64, 64, 2));
  cpu.SetSubleaf(4, 2, Leaf4(3, 2, 10, 64, 2048, 2));
  cpu.SetSubleaf(4, 3, Leaf4(7, 3, 4, 64, 8, 1));  // a reserved type is passed over
  cpu.SetSubleaf(4, 4, Leaf4(3, 3, 12, 64, 16384, 16));
  cpu.SetSubleaf(4, 6, Leaf4(3, 4, 16, 64, 65536, 1));  // after the end (5 is type 0)
  const std::vector<CacheInfo> caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 4u);
  EXPECT_EQ(caches[0], (CacheInfo{1, CacheType::Data, 48, 12, false, 64, 2}));
  EXPECT_EQ(caches[1], (CacheInfo{1, CacheType::Instruction, 32, 8, false, 64, 2}));
  EXPECT_EQ(caches[2], (CacheInfo{2, CacheType::Unified, 1280, 10, false, 64, 2}));
  EXPECT_EQ(caches[3], (CacheInfo{3, CacheType::Unified, 12288, 12, false, 64, 16}));
}

TEST(Leaf4Caches, AFullyAssociativeCacheHasNoWays) {
  RecordedProcessor cpu = Intel(4, 0x906A4);
  cpu.Set(4, Leaf4(1, 1, 16, 64, 1, 1, true));
  const std::vector<CacheInfo> caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_TRUE(caches[0].fullyAssociative);
  EXPECT_FALSE(caches[0].ways.has_value());
  EXPECT_EQ(caches[0].sizeKb, 1u);
}

TEST(Leaf4Caches, AHighestLeafBelowFourMeansLeafTwoDescriptors) {
  // A Pentium III (Katmai): leaf 2 is its highest; a leaf 4 must not be read.
  RecordedProcessor cpu = Intel(2, 0x673);
  cpu.Set(2, {0x03020101, 0, 0, 0x0C040843});
  cpu.Set(4, Leaf4(3, 3, 16, 64, 65536, 1));
  const DecodedProcessor d = Decode(cpu);
  ASSERT_EQ(d.caches.size(), 3u);
  EXPECT_EQ(d.caches[0], (CacheInfo{1, CacheType::Data, 16, 4, false, 32, std::nullopt}));
  EXPECT_EQ(d.caches[1], (CacheInfo{1, CacheType::Instruction, 16, 4, false, 32, std::nullopt}));
  EXPECT_EQ(d.caches[2], (CacheInfo{2, CacheType::Unified, 512, 4, false, 32, std::nullopt}));
  ASSERT_EQ(d.tlbs.size(), 4u);
  EXPECT_EQ(d.tlbs[0], (TlbInfo{1, TlbType::Instruction, {4}, 32, 4, false, std::nullopt}));
  EXPECT_EQ(d.tlbs[1], (TlbInfo{1, TlbType::Instruction, {4096}, 2, std::nullopt, true, std::nullopt}));
  const auto& log = cpu.CpuidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), 4u), 0);
}

TEST(Leaf4Caches, CutShortAfterLevelOneGiveWayToLeafTwo) {
  // A Xeon 7300 (Tigerton) whose dump kept leaf 4's subleaf 0 alone: its
  // leaf 2 (Intel's bytes for the part) still tells the L1s and the 4 MB L2.
  RecordedProcessor cpu = Intel(0xA, 0x6FB);
  cpu.Set(2, {0x05B0B101, 0x005657F0, 0, 0x2CB43049});
  cpu.Set(4, Leaf4(1, 1, 8, 64, 64, 1));
  std::vector<CacheInfo> caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(caches[0], (CacheInfo{1, CacheType::Data, 32, 8, false, 64, std::nullopt}));
  EXPECT_EQ(caches[1], (CacheInfo{1, CacheType::Instruction, 32, 8, false, 64, std::nullopt}));
  EXPECT_EQ(caches[2], (CacheInfo{2, CacheType::Unified, 4096, 16, false, 64, std::nullopt}));
  // Whole, leaf 4 decides; and where leaf 2 tells no more, the cut list stays.
  cpu.SetSubleaf(4, 1, Leaf4(2, 1, 8, 64, 64, 1)).SetSubleaf(4, 2, Leaf4(3, 2, 16, 64, 4096, 2));
  caches = Decode(cpu).caches;
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(caches[2].sharedBy, 2u);
  RecordedProcessor bare = Intel(0xA, 0x6FB);
  bare.Set(2, {0x00FF0001, 0, 0, 0});  // 0xFF: the caches are in leaf 4
  bare.Set(4, Leaf4(1, 1, 8, 64, 64, 1));
  caches = Decode(bare).caches;
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0].sharedBy, 1u);
}

TEST(Leaf2Descriptors, FollowTheRulesOfTheByteLayout) {
  struct Case {
    const char* label;
    std::uint32_t signature;
    CpuidRegs leaf2;
    std::vector<CacheInfo> expected;
  } cases[] = {
      {"0x49 is an L3 on family 15 model 6", 0xF65, {0x00004901, 0, 0, 0},
       {{3, CacheType::Unified, 4096, 16, false, 64, std::nullopt}}},
      {"0x49 is an L2 elsewhere", 0x6FB, {0x00004901, 0, 0, 0},
       {{2, CacheType::Unified, 4096, 16, false, 64, std::nullopt}}},
      {"a register with bit 31 set holds no descriptors", 0x6FB, {0x00000001, 0x80000043, 0, 0}, {}},
      {"the call count is not a descriptor", 0x6FB, {0x00000006, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = Intel(2, c.signature);
    cpu.Set(2, c.leaf2);
    EXPECT_EQ(Decode(cpu).caches, c.expected) << c.label;
  }
}

// Intel's table of leaf-2 descriptors (SDM vol. 2A, CPUID, "Encoding of
// CPUID Leaf 2 Descriptors"), written down here line by line from the manual,
// with 0x39 to 0x3F of the older application note 485 and Linux's table.
// "TLB0" and uTLB are first level; "TLB1", the shared STLB and the second
// DTLB of Knights Landing (its optimization manual) second. Every byte from
// 0x01 to 0xFF is tried alone; a byte without a line describes nothing.
namespace sdm {

constexpr unsigned K = 4, M2 = 2048, M4 = 4096, G = 1048576;
constexpr unsigned kFully = 0xFFFF, kNotGiven = 0;

struct Cache {
  std::uint8_t code;
  unsigned level;
  CacheType type;
  unsigned kb, ways, line;
};

constexpr CacheType D = CacheType::Data, I = CacheType::Instruction, U = CacheType::Unified, T = CacheType::Trace;

const Cache kCaches[] = {
    {0x06, 1, I, 8, 4, 32},       // 1st-level instruction cache: 8 KBytes, 4-way, 32 byte line
    {0x08, 1, I, 16, 4, 32},
    {0x09, 1, I, 32, 4, 64},
    {0x0A, 1, D, 8, 2, 32},       // 1st-level data cache: 8 KBytes, 2-way, 32 byte line
    {0x0C, 1, D, 16, 4, 32},
    {0x0D, 1, D, 16, 4, 64},
    {0x0E, 1, D, 24, 6, 64},
    {0x1D, 2, U, 128, 2, 64},
    {0x21, 2, U, 256, 8, 64},
    {0x22, 3, U, 512, 4, 64},     // 3rd-level, 2 lines per sector
    {0x23, 3, U, 1024, 8, 64},
    {0x24, 2, U, 1024, 16, 64},
    {0x25, 3, U, 2048, 8, 64},
    {0x29, 3, U, 4096, 8, 64},
    {0x2C, 1, D, 32, 8, 64},
    {0x30, 1, I, 32, 8, 64},
    {0x39, 2, U, 128, 4, 64},     // sectored
    {0x3A, 2, U, 192, 6, 64},
    {0x3B, 2, U, 128, 2, 64},
    {0x3C, 2, U, 256, 4, 64},
    {0x3D, 2, U, 384, 6, 64},
    {0x3E, 2, U, 512, 4, 64},
    {0x3F, 2, U, 256, 2, 64},
    {0x41, 2, U, 128, 4, 32},
    {0x42, 2, U, 256, 4, 32},
    {0x43, 2, U, 512, 4, 32},
    {0x44, 2, U, 1024, 4, 32},
    {0x45, 2, U, 2048, 4, 32},
    {0x46, 3, U, 4096, 4, 64},
    {0x47, 3, U, 8192, 8, 64},
    {0x48, 2, U, 3072, 12, 64},
    {0x49, 2, U, 4096, 16, 64},   // the L3 of family 0FH model 06H only
    {0x4A, 3, U, 6144, 12, 64},
    {0x4B, 3, U, 8192, 16, 64},
    {0x4C, 3, U, 12288, 12, 64},
    {0x4D, 3, U, 16384, 16, 64},
    {0x4E, 2, U, 6144, 24, 64},
    {0x60, 1, D, 16, 8, 64},
    {0x66, 1, D, 8, 4, 64},
    {0x67, 1, D, 16, 4, 64},
    {0x68, 1, D, 32, 4, 64},
    // "Trace cache: 12 K-µop, 8-way set associative": thousands of µops, no line
    {0x70, 1, T, 12, 8, 0},
    {0x71, 1, T, 16, 8, 0},
    {0x72, 1, T, 32, 8, 0},
    {0x73, 1, T, 64, 8, 0},  // AP-485
    {0x78, 2, U, 1024, 4, 64},
    {0x79, 2, U, 128, 8, 64},
    {0x7A, 2, U, 256, 8, 64},
    {0x7B, 2, U, 512, 8, 64},
    {0x7C, 2, U, 1024, 8, 64},
    {0x7D, 2, U, 2048, 8, 64},
    {0x7F, 2, U, 512, 2, 64},
    {0x80, 2, U, 512, 8, 64},
    {0x82, 2, U, 256, 8, 32},
    {0x83, 2, U, 512, 8, 32},
    {0x84, 2, U, 1024, 8, 32},
    {0x85, 2, U, 2048, 8, 32},
    {0x86, 2, U, 512, 4, 64},
    {0x87, 2, U, 1024, 8, 64},
    {0xD0, 3, U, 512, 4, 64},
    {0xD1, 3, U, 1024, 4, 64},
    {0xD2, 3, U, 2048, 4, 64},
    {0xD6, 3, U, 1024, 8, 64},
    {0xD7, 3, U, 2048, 8, 64},
    {0xD8, 3, U, 4096, 8, 64},
    {0xDC, 3, U, 1536, 12, 64},
    {0xDD, 3, U, 3072, 12, 64},
    {0xDE, 3, U, 6144, 12, 64},
    {0xE2, 3, U, 2048, 16, 64},
    {0xE3, 3, U, 4096, 16, 64},
    {0xE4, 3, U, 8192, 16, 64},
    {0xEA, 3, U, 12288, 24, 64},
    {0xEB, 3, U, 18432, 24, 64},
    {0xEC, 3, U, 24576, 24, 64},
};

struct Tlb {
  std::uint8_t code;
  unsigned level;
  TlbType type;
  std::vector<unsigned> pages;
  unsigned entries, ways;
};

constexpr TlbType TD = TlbType::Data, TI = TlbType::Instruction, TU = TlbType::Unified;

const Tlb kTlbs[] = {
    {0x01, 1, TI, {K}, 32, 4},            // Instruction TLB: 4 KByte pages, 4-way, 32 entries
    {0x02, 1, TI, {M4}, 2, kFully},       // Instruction TLB: 4 MByte pages, fully associative, 2 entries
    {0x03, 1, TD, {K}, 64, 4},
    {0x04, 1, TD, {M4}, 8, 4},
    {0x05, 2, TD, {M4}, 32, 4},           // Data TLB1
    {0x0B, 1, TI, {M4}, 4, 4},
    {0x4F, 1, TI, {K}, 32, kNotGiven},
    {0x50, 1, TI, {K, M2, M4}, 64, kNotGiven},
    {0x51, 1, TI, {K, M2, M4}, 128, kNotGiven},
    {0x52, 1, TI, {K, M2, M4}, 256, kNotGiven},
    {0x55, 1, TI, {M2, M4}, 7, kFully},
    {0x56, 1, TD, {M4}, 16, 4},           // Data TLB0
    {0x57, 1, TD, {K}, 16, 4},            // Data TLB0
    {0x59, 1, TD, {K}, 16, kFully},       // Data TLB0
    {0x5A, 1, TD, {M2, M4}, 32, 4},       // Data TLB0
    {0x5B, 1, TD, {K, M4}, 64, kNotGiven},
    {0x5C, 1, TD, {K, M4}, 128, kNotGiven},
    {0x5D, 1, TD, {K, M4}, 256, kNotGiven},
    {0x61, 1, TI, {K}, 48, kFully},
    {0x63, 1, TD, {M2, M4}, 32, 4},       // ... and a separate array with 1 GByte pages:
    {0x63, 1, TD, {G}, 4, 4},
    {0x64, 1, TD, {K}, 512, 4},
    {0x6A, 1, TD, {K}, 64, 8},            // uTLB
    {0x6B, 2, TD, {K}, 256, 8},
    {0x6C, 2, TD, {M2, M4}, 128, 8},
    {0x6D, 2, TD, {G}, 16, kFully},
    {0x76, 1, TI, {M2, M4}, 8, kFully},
    {0xA0, 1, TD, {K}, 32, kFully},
    {0xB0, 1, TI, {K}, 128, 4},
    {0xB1, 1, TI, {M2}, 8, 4},            // 2M pages, 4-way, 8 entries or
    {0xB1, 1, TI, {M4}, 4, 4},            // 4M pages, 4-way, 4 entries
    {0xB2, 1, TI, {K}, 64, 4},
    {0xB3, 1, TD, {K}, 128, 4},
    {0xB4, 2, TD, {K}, 256, 4},           // Data TLB1
    {0xB5, 1, TI, {K}, 64, 8},
    {0xB6, 1, TI, {K}, 128, 8},
    {0xBA, 2, TD, {K}, 64, 4},            // Data TLB1
    {0xC0, 1, TD, {K, M4}, 8, 4},
    {0xC1, 2, TU, {K, M2}, 1024, 8},      // Shared 2nd-Level TLB
    {0xC2, 1, TD, {K, M2}, 16, 4},
    {0xC3, 2, TU, {K, M2}, 1536, 6},      // Shared 2nd-Level TLB ... Also
    {0xC3, 2, TU, {G}, 16, 4},            // 1GBbyte pages, 4-way, 16 entries
    {0xC4, 1, TD, {M2, M4}, 32, 4},
    {0xCA, 2, TU, {K}, 512, 4},
};

}  // namespace sdm

TEST(Leaf2Descriptors, EveryByteAsIntelsTableGivesIt) {
  for (unsigned code = 1; code <= 0xFF; ++code) {
    std::vector<CacheInfo> caches;
    for (const sdm::Cache& c : sdm::kCaches) {
      if (c.code == code) {
        caches.push_back({c.level, c.type, c.kb, c.ways, false,
                          c.line ? std::optional<unsigned>(c.line) : std::nullopt, std::nullopt});
      }
    }
    std::vector<TlbInfo> tlbs;
    for (const sdm::Tlb& t : sdm::kTlbs) {
      if (t.code != code) continue;
      TlbInfo tlb{t.level, t.type, t.pages, t.entries, std::nullopt, t.ways == sdm::kFully, std::nullopt};
      if (t.ways != sdm::kFully && t.ways != sdm::kNotGiven) tlb.ways = t.ways;
      tlbs.push_back(tlb);
    }
    RecordedProcessor cpu = Intel(2, 0x6FB);
    cpu.Set(2, {0x00000001u | code << 8, 0, 0, 0});
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.caches, caches) << std::hex << code;
    EXPECT_EQ(d.tlbs, tlbs) << std::hex << code;
  }
}

// Cyrix's MediaGXm and NSC's Geode GX1 answer leaf 2 with bytes of their own
// (0x70: a 32-entry TLB, 0x80: a 16 KB L1), which Intel's table reads as a
// trace cache and a 512 KB L2.
TEST(Leaf2Descriptors, OnlyForTheMakersThatUseIntelsTable) {
  struct Case {
    const char* vendor;
    bool read;
  } cases[] = {
      {"GenuineIntel", true}, {"CentaurHauls", true}, {"  Shanghai  ", true},
      {"CyrixInstead", false}, {"Geode by NSC", false}, {"AuthenticAMD", false},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(2, c.vendor));
    cpu.Set(1, {0x00000540, 0, 0, 0x00808131});
    cpu.Set(2, {0x00007001, 0, 0, 0x00000080});
    EXPECT_EQ(Decode(cpu).caches.size(), c.read ? 2u : 0u) << c.vendor;
  }
}

// Prescott's leaf 4 lists its L1 data cache and L2 and has no type for its
// trace cache: leaf 2's 0x70 adds it (in thousands of µops), asked once.
TEST(Leaf2Descriptors, TheTraceCacheBesideLeafFour) {
  RecordedProcessor cpu = Intel(5, 0xF43);
  cpu.Set(2, {0x605B5001, 0, 0, 0x007D7040});
  cpu.Set(4, Leaf4(1, 1, 8, 64, 32, 2));
  cpu.SetSubleaf(4, 1, Leaf4(3, 2, 8, 64, 4096, 2));
  const DecodedProcessor d = Decode(cpu);
  EXPECT_EQ(d.caches, (std::vector<CacheInfo>{{1, CacheType::Data, 16, 8, false, 64, 2},
                                              {1, CacheType::Trace, 12, 8, false, std::nullopt, std::nullopt},
                                              {2, CacheType::Unified, 2048, 8, false, 64, 2}}));
  const auto& log = cpu.CpuidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), 2u), 1);
  // Where leaf 2 names none, none is made up.
  cpu.Set(2, {0x605B5001, 0, 0, 0x007D0040});
  EXPECT_EQ(Decode(cpu).caches.size(), 2u);
}

// Conroe's own bytes (B1 B0 05 F0 | 57 56 2C 30 7D): its small DTLB0 is the
// first level, its DTLB1 the second, and CPUID(2) is asked once for both.
TEST(Leaf2Descriptors, OneCallGivesCachesAndTlbsAtTheirLevels) {
  RecordedProcessor cpu = Intel(2, 0x6F6);
  cpu.Set(2, {0x05B0B101, 0x005657F0, 0x00000000, 0x2C307D00});
  cpu.Set(0x80000000, {0x80000008, 0, 0, 0});
  cpu.Set(0x80000006, {0, 0, 0x10008040, 0});  // Intel's L2 here is not read
  const DecodedProcessor d = Decode(cpu);
  ASSERT_EQ(d.caches.size(), 3u);
  EXPECT_EQ(d.caches[2], (CacheInfo{2, CacheType::Unified, 2048, 8, false, 64, std::nullopt}));
  std::vector<std::pair<unsigned, unsigned>> levelAndEntries;
  for (const TlbInfo& t : d.tlbs) levelAndEntries.emplace_back(t.level, *t.entries);
  EXPECT_EQ(levelAndEntries, (std::vector<std::pair<unsigned, unsigned>>{
                                 {1, 8}, {1, 4}, {1, 128}, {1, 16}, {1, 16}, {2, 32}}));
  const auto& log = cpu.CpuidLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), 2u), 1);
}

TEST(Leaf18Tlbs, SkipUnusedSubleavesAndReadPagesAndSharing) {
  RecordedProcessor cpu = Intel(0x18, 0x90672);
  // Subleaf 0: highest subleaf 2, nothing described; 1: a fully associative
  // store TLB for all four page sizes; 2: a 4-way unified L2 TLB of 4 KB.
  cpu.Set(0x18, {2, 0, 0, 0});
  cpu.SetSubleaf(0x18, 1, {0, 0x0010000F, 1, 0x00004125});
  cpu.SetSubleaf(0x18, 2, {0, 0x00080001, 128, 0x0000C063});
  const std::vector<TlbInfo> tlbs = Decode(cpu).tlbs;
  ASSERT_EQ(tlbs.size(), 2u);
  EXPECT_EQ(tlbs[0], (TlbInfo{1, TlbType::Store, {4, 2048, 4096, 1048576}, 16, std::nullopt, true, 2}));
  EXPECT_EQ(tlbs[1], (TlbInfo{3, TlbType::Unified, {4}, 1024, 8, false, 4}));
}

RecordedProcessor Amd(std::uint32_t highestExtended, std::uint32_t ext1Ecx) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
  cpu.Set(1, {0x00A00F11, 0, 0, 0});
  cpu.Set(0x80000000, {highestExtended, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, ext1Ecx, 0});
  return cpu;
}

TEST(AmdCaches, TopologyExtensionsDecideBetweenTheTwoLayouts) {
  constexpr std::uint32_t kTopoext = 1u << 22;
  for (const bool topoext : {true, false}) {
    RecordedProcessor cpu = Amd(0x8000001D, topoext ? kTopoext : 0);
    cpu.Set(0x80000005, {0, 0, 0x20080140, 0x20080140});
    cpu.Set(0x80000006, {0, 0, 0x02006140, 0x0100A140});
    cpu.Set(0x8000001D, {0x00000121, 0x01C0003F, 0x0000003F, 0});
    cpu.SetSubleaf(0x8000001D, 1, {0x00038163, 0x03C0003F, 0x00007FFF, 1});
    const std::vector<CacheInfo> caches = Decode(cpu).caches;
    if (topoext) {
      ASSERT_EQ(caches.size(), 2u);
      EXPECT_EQ(caches[1], (CacheInfo{3, CacheType::Unified, 32768, 16, false, 64, 15}));
    } else {
      ASSERT_EQ(caches.size(), 4u);
      EXPECT_EQ(caches[0], (CacheInfo{1, CacheType::Data, 32, 8, false, 64, std::nullopt}));
      EXPECT_EQ(caches[2], (CacheInfo{2, CacheType::Unified, 512, 8, false, 64, std::nullopt}));
      EXPECT_EQ(caches[3], (CacheInfo{3, CacheType::Unified, 32768, 32, false, 64, std::nullopt}));
    }
  }
}

// AMD's encoding of the four-bit associativity field (the programmer's
// manual, vol. 3, "L2/L3 cache and TLB associativity field encoding"): the
// least of a range such as "4 to 5 ways".
TEST(AmdCaches, EveryAssociativityCodeInEveryFieldThatUsesIt) {
  struct Code {
    unsigned code;
    bool present;  // 0 means disabled
    std::optional<unsigned> ways;
    bool fully;
  } codes[] = {
      {0x0, false, std::nullopt, false}, {0x1, true, 1, false},   {0x2, true, 2, false},
      {0x3, true, 3, false},             {0x4, true, 4, false},   {0x5, true, 6, false},
      {0x6, true, 8, false},             {0x7, true, std::nullopt, false},  // reserved
      {0x8, true, 16, false},            {0x9, true, std::nullopt, false},  // "see 0x8000001D"
      {0xA, true, 32, false},            {0xB, true, 48, false},  {0xC, true, 64, false},
      {0xD, true, 96, false},            {0xE, true, 128, false}, {0xF, true, std::nullopt, true},
  };
  for (const Code& c : codes) {
    RecordedProcessor cpu = Amd(0x80000019, 0);
    // L2 512 KB and L3 8 MB with 64-byte lines; L2 TLB of 1024 4 KB entries
    // for data, 1 GB pages in 0x80000019.
    cpu.Set(0x80000006, {0, 0x04000000u | c.code << 28, 0x02000040u | c.code << 12, 0x01000040u | c.code << 12});
    cpu.Set(0x80000019, {0, 0x00400000u | c.code << 28, 0, 0});
    const DecodedProcessor d = Decode(cpu);
    ASSERT_EQ(d.caches.size(), c.present ? 2u : 0u) << c.code;
    ASSERT_EQ(d.tlbs.size(), c.present ? 2u : 0u) << c.code;
    if (!c.present) continue;
    for (const CacheInfo& cache : d.caches) {
      EXPECT_EQ(cache.ways, c.ways) << c.code << " L" << cache.level;
      EXPECT_EQ(cache.fullyAssociative, c.fully) << c.code << " L" << cache.level;
    }
    for (const TlbInfo& tlb : d.tlbs) {
      EXPECT_EQ(tlb.ways, c.ways) << c.code << " TLB " << tlb.pageSizesKb[0];
      EXPECT_EQ(tlb.fullyAssociative, c.fully) << c.code << " TLB " << tlb.pageSizesKb[0];
    }
  }
}

TEST(AmdTlbs, BothLevelsAndBothPageSizes) {
  RecordedProcessor cpu = Amd(0x80000006, 0);
  // K8: 8-entry fully associative large-page TLBs, 32-entry 4 KB ones, and
  // a 512-entry 4-way L2 TLB for 4 KB pages only.
  cpu.Set(0x80000005, {0xFF08FF08, 0xFF20FF20, 0, 0});
  cpu.Set(0x80000006, {0, 0x42004200, 0, 0});
  const std::vector<TlbInfo> tlbs = Decode(cpu).tlbs;
  ASSERT_EQ(tlbs.size(), 6u);
  EXPECT_EQ(tlbs[0], (TlbInfo{1, TlbType::Data, {4}, 32, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(tlbs[3], (TlbInfo{1, TlbType::Instruction, {2048, 4096}, 8, std::nullopt, true, std::nullopt}));
  EXPECT_EQ(tlbs[5], (TlbInfo{2, TlbType::Instruction, {4}, 512, 4, false, std::nullopt}));
}

TEST(AmdTlbs, OneGigabytePagesWhereTheLeafIsThere) {
  for (const std::uint32_t highest : {0x80000019u, 0x80000018u}) {
    RecordedProcessor cpu = Amd(highest, 0);
    // Zen 3: 64-entry fully associative L1 TLBs, and a data-only L2 one.
    cpu.Set(0x80000019, {0xF040F040, 0xF0400000, 0, 0});
    std::vector<TlbInfo> huge;
    for (const TlbInfo& t : Decode(cpu).tlbs) {
      if (t.pageSizesKb == std::vector<unsigned>{1048576}) huge.push_back(t);
    }
    if (highest < 0x80000019) {
      EXPECT_TRUE(huge.empty());
      continue;
    }
    ASSERT_EQ(huge.size(), 3u);
    EXPECT_EQ(huge[1], (TlbInfo{1, TlbType::Instruction, {1048576}, 64, std::nullopt, true, std::nullopt}));
    EXPECT_EQ(huge[2], (TlbInfo{2, TlbType::Data, {1048576}, 64, std::nullopt, true, std::nullopt}));
  }
}

// A VIA C7 "Esther" (C7-M 1.2 GHz): leaf 1 is its highest; 0x80000005 and
// 0x80000006 describe its caches and TLBs in AMD's layout.
RecordedProcessor ViaC7(const char* vendor = "CentaurHauls") {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, vendor));
  cpu.Set(1, {0x000006D0, 0x00000800, 0x00004181, 0xA7C9BBFF});
  cpu.Set(0x80000000, {0x80000006, 0, 0, 0});
  cpu.Set(0x80000005, {0x00000000, 0x08800880, 0x40040140, 0x40040140});
  cpu.Set(0x80000006, {0x00000000, 0x00000000, 0x0080A140, 0x00000000});
  return cpu;
}

TEST(ExtendedLeafCaches, EveryMakerThatFillsThemInAmdsLayout) {
  struct Case {
    const char* vendor;
    bool read;
  } cases[] = {
      {"CentaurHauls", true},  {"VIA VIA VIA ", true},  {"  Shanghai  ", true}, {"GenuineTMx86", true},
      {"TransmetaCPU", true},  {"Virtual CPU ", true},  {"AuthenticAMD", true}, {"HygonGenuine", true},
      {"GenuineIntel", false},  // reserved there
      {"CyrixInstead", false},  // the MediaGX puts leaf-2 style bytes there
      {"Geode by NSC", false},  {"RiseRiseRise", false}, {"Centaurhauls", false},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = ViaC7(c.vendor);
    const DecodedProcessor d = Decode(cpu);
    if (!c.read) {
      EXPECT_TRUE(d.caches.empty() && d.tlbs.empty()) << c.vendor;
      continue;
    }
    EXPECT_EQ(d.caches, (std::vector<CacheInfo>{{1, CacheType::Data, 64, 4, false, 64, std::nullopt},
                                                {1, CacheType::Instruction, 64, 4, false, 64, std::nullopt},
                                                {2, CacheType::Unified, 128, 32, false, 64, std::nullopt}}))
        << c.vendor;
    EXPECT_EQ(d.tlbs, (std::vector<TlbInfo>{{1, TlbType::Data, {4}, 128, 8, false, std::nullopt},
                                            {1, TlbType::Instruction, {4}, 128, 8, false, std::nullopt}}))
        << c.vendor;
  }
}

// NSC's Geode GX (family 5 model 5) fills them AMD's way, its GX1 (model 4)
// with the MediaGX's own bytes: the signature decides, not the vendor ID.
TEST(ExtendedLeafCaches, OneMakerWhosePartsDiffer) {
  struct Case {
    const char* vendor;
    std::uint32_t signature;
    bool read;
  } cases[] = {
      {"Geode by NSC", 0x551, true},   {"Geode by NSC", 0x552, true},  {"Geode by NSC", 0x540, false},
      {"Geode by NSC", 0x6A9, false},  {"CyrixInstead", 0x551, false}, {"RiseRiseRise", 0x551, false},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = ViaC7(c.vendor);
    cpu.Set(1, {c.signature, 0, 0, 0});
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.caches.size(), c.read ? 3u : 0u) << c.vendor << " " << std::hex << c.signature;
    EXPECT_EQ(d.tlbs.size(), c.read ? 2u : 0u) << c.vendor << " " << std::hex << c.signature;
  }
}

// VIA's C3 Samuel 2 and Ezra (family 6 models 7 and 8) give their L2 in
// 0x80000005's layout; Nehemiah stepping 1 says 65 KB for 64 (Linux's
// centaur_size_cache). Their register values are the parts' own.
TEST(ExtendedLeafCaches, ViaC3QuirksOfTheL2Register) {
  struct Case {
    std::uint32_t signature, l2Ecx;
    std::optional<CacheInfo> expected;
  } cases[] = {
      {0x673, 0x40040120, CacheInfo{2, CacheType::Unified, 64, 4, false, 32, std::nullopt}},   // Samuel 2
      {0x689, 0x40040120, CacheInfo{2, CacheType::Unified, 64, 4, false, 32, std::nullopt}},   // Ezra-T
      {0x691, 0x00410120, CacheInfo{2, CacheType::Unified, 64, std::nullopt, false, 32, std::nullopt}},
      {0x698, 0x00408120, CacheInfo{2, CacheType::Unified, 64, 16, false, 32, std::nullopt}},  // Nehemiah
      {0x6A9, 0x0080A140, CacheInfo{2, CacheType::Unified, 128, 32, false, 64, std::nullopt}},  // Esther
      {0x662, 0x40040120, std::nullopt},  // Samuel: 0x80000006 is not its leaf, and reads as no L2
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = ViaC7();
    cpu.Set(1, {c.signature, 0, 0, 0});
    cpu.Set(0x80000006, {0, 0, c.l2Ecx, 0});
    const std::vector<CacheInfo> caches = Decode(cpu).caches;
    std::optional<CacheInfo> l2;
    for (const CacheInfo& cache : caches) {
      if (cache.level == 2) l2 = cache;
    }
    EXPECT_EQ(l2, c.expected) << std::hex << c.signature;
  }
}

// Zhaoxin's KX-6000: leaf 4 for its caches, 0x80000005 for its TLBs, and the
// leaf-2 bytes (0x5A, 0x63) never reached.
TEST(ExtendedLeafCaches, DeterministicLeavesFirstThenTheExtendedOnesThenLeafTwo) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xD, "CentaurHauls"));
  cpu.Set(1, {0x000307B2, 0, 0, 0});
  cpu.Set(2, {0x635AF001, 0, 0, 0x000000FF});
  cpu.Set(4, Leaf4(1, 1, 8, 64, 64, 1));
  cpu.Set(0x80000000, {0x80000008, 0, 0, 0});
  cpu.Set(0x80000005, {0x04200420, 0x06600660, 0x20080140, 0x20080140});
  const DecodedProcessor d = Decode(cpu);
  EXPECT_EQ(d.caches, (std::vector<CacheInfo>{{1, CacheType::Data, 32, 8, false, 64, 1}}));
  ASSERT_EQ(d.tlbs.size(), 4u);
  EXPECT_EQ(d.tlbs[0], (TlbInfo{1, TlbType::Data, {4}, 96, 6, false, std::nullopt}));
  EXPECT_EQ(d.tlbs[3], (TlbInfo{1, TlbType::Instruction, {2048, 4096}, 32, 4, false, std::nullopt}));
  // Without the extended leaves, leaf 2 speaks for the TLBs.
  cpu.Set(0x80000000, {0x80000004, 0, 0, 0});
  EXPECT_EQ(Decode(cpu).tlbs.size(), 3u);  // 0x5A, and 0x63's two arrays
}

// Parts without extended leaves answer 0x80000000 with anything: a standard
// leaf's words (P6 parts give leaf 2's), or a word with bit 31 set that is no
// leaf number. Only 0x8000xxxx is a highest extended leaf.
TEST(HighestExtendedLeaf, OnlyAnAnswerOfTheFormIsTaken) {
  struct Case {
    std::uint32_t answer;
    bool read;
  } cases[] = {
      {0x03020101, false},  // leaf 2's count and descriptors
      {0x80C0D0E1, false},  // bit 31 set, but no leaf
      {0xC0000001, false},  // a Centaur leaf
      {0x8001FFFF, false},
      {0x80000004, false},  // there, but below the cache leaves
      {0x80000006, true},
      {0x8000FFFF, true},
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu = ViaC7();
    cpu.Set(0x80000000, {c.answer, 0, 0, 0});
    EXPECT_EQ(Decode(cpu).caches.size(), c.read ? 3u : 0u) << std::hex << c.answer;
    const auto& log = cpu.CpuidLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), 0x80000005u) != 0, c.read) << std::hex << c.answer;
  }
}

// ---- flags and hypervisor

TEST(Flags, OneNamePerBitInTheListsOrderFromTheLeavesThePartHas) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(0xD, "GenuineIntel"));
  // EDX fpu, sse2; ECX pni, osxsave (no name in the list), hypervisor.
  cpu.Set(1, {0x906A4, 0, 0x88000001, 0x04000001});
  cpu.Set(7, {0, 0x00000020, 0, 0x00000010});  // avx2; fsrm
  cpu.Set(0xD, {0x7, 0, 0, 0});
  cpu.SetSubleaf(0xD, 1, {0x0000000F, 0, 0, 0});
  cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
  cpu.Set(0x80000001, {0, 0, 0x00000001, 0x20000000});  // lahf_lm; lm
  EXPECT_EQ(Decode(cpu).flags, (std::vector<std::string>{"fpu", "sse2", "lm", "pni", "hypervisor", "lahf_lm",
                                                         "avx2", "xsaveopt", "xsavec", "xgetbv1", "xsaves",
                                                         "fsrm"}));
  cpu.Set(0, VendorLeaf(6, "GenuineIntel"));  // now leaves 7 and 0xD are beyond the highest
  EXPECT_EQ(Decode(cpu).flags, (std::vector<std::string>{"fpu", "sse2", "lm", "pni", "hypervisor", "lahf_lm"}));
}

TEST(Hypervisor, IsReadOnlyWhereLeafOneSaysOneIsThere) {
  for (const bool present : {true, false}) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
    cpu.Set(1, {0x00A00F11, 0, present ? 0x80000000u : 0u, 0});
    cpu.Set(0x40000000, VendorLeaf(0x40000001, "Microsoft Hv"));
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.hypervisor, present);
    // leaf 0x40000000 spells its text in EBX, ECX, EDX order.
    EXPECT_EQ(d.hypervisorVendor, present ? "Micrt Hvosof" : "");
    const auto& log = cpu.CpuidLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), 0x40000000u), present ? 1 : 0);
  }
}

// Leaf 1's and 0x80000001's ECX as a part that does not write them leaves
// them (a C3 Samuel's pointers, bit 31 set): no flags there and no
// hypervisor, where the maker defines neither register for the part; from
// the first part that does, and for every part of the makers whose earlier
// ones answer zero there, they are read.
TEST(Hypervisor, BelievedWhereThePartDefinesEcx) {
  struct Case {
    const char* vendor;
    std::uint32_t signature;
    bool defined;
  } cases[] = {
      {"CentaurHauls", 0x541, false},  // WinChip C6
      {"CentaurHauls", 0x660, false},  // C3 Samuel
      {"CentaurHauls", 0x698, false},  // C3 Nehemiah
      {"CentaurHauls", 0x6A9, true},   // C7 Esther
      {"CentaurHauls", 0x6F2, true},   // Nano
      {"CentaurHauls", 0x107B2, true},  // a Zhaoxin under Centaur's ID (family 7)
      {"CyrixInstead", 0x600, false},  {"Geode by NSC", 0x551, false}, {"RiseRiseRise", 0x504, false},
      {"SiS SiS SiS ", 0x505, false},  {"NexGenDriven", 0x540, false}, {"GenuineTMx86", 0x543, false},
      {"GenuineTMx86", 0xF24, true},   {"GenuineIntel", 0x480, true},  {"AuthenticAMD", 0x500, true},
      {"VIA VIA VIA ", 0x6F2, true},   {"KVMKVMKVM\0\0\0", 0x663, true},  // made up by a hypervisor
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(1, c.vendor));
    // ECX: pni, monitor and bit 31; 0x80000001 ECX: lahf_lm, svm.
    cpu.Set(1, {c.signature, 0xC1704000, 0x80000009, 0x00000001});
    cpu.Set(0x80000000, {0x80000001, 0, 0, 0});
    cpu.Set(0x80000001, {c.signature, 0, 0x00000005, 0});
    cpu.Set(0x40000000, {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D});  // KVM's own answer
    const DecodedProcessor d = Decode(cpu);
    EXPECT_EQ(d.hypervisor, c.defined) << c.vendor << " " << std::hex << c.signature;
    EXPECT_EQ(d.hypervisorVendor, c.defined ? "KVMKVMKVM" : "") << c.vendor;
    const std::vector<std::string> fromEcx = {"pni", "monitor", "hypervisor", "lahf_lm", "svm"};
    std::vector<std::string> expected = {"fpu"};
    if (c.defined) expected.insert(expected.end(), fromEcx.begin(), fromEcx.end());
    EXPECT_EQ(d.flags, expected) << c.vendor << " " << std::hex << c.signature;
    const auto& log = cpu.CpuidLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), 0x40000000u), c.defined ? 1 : 0) << c.vendor;
  }
}

TEST(Hypervisor, VendorTextIsSpelledFromEbxEcxEdx) {
  RecordedProcessor cpu;
  cpu.Set(0, VendorLeaf(1, "AuthenticAMD"));
  cpu.Set(1, {0x00A00F11, 0, 0x80000000, 0});
  cpu.Set(0x40000000, {0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D});  // KVM's own answer
  EXPECT_EQ(Decode(cpu).hypervisorVendor, "KVMKVMKVM");
}

// Leaf 0x40000000 as each hypervisor documents or answers it (EBX, ECX,
// EDX), and the name the report gives it.
TEST(Hypervisor, EveryVendorInTheTableByItsOwnRegisters) {
  struct Case {
    std::uint32_t ebx, ecx, edx;
    const char* name;
  } cases[] = {
      {0x4B4D564B, 0x564B4D56, 0x0000004D, "KVM"},                      // "KVMKVMKVM\0\0\0"
      {0x756E694C, 0x564B2078, 0x7648204D, "KVM (Hyper-V interface)"},  // "Linux KVM Hv"
      {0x7263694D, 0x666F736F, 0x76482074, "Microsoft Hyper-V"},        // "Microsoft Hv"
      {0x61774D56, 0x4D566572, 0x65726177, "VMware"},                   // "VMwareVMware"
      {0x566E6558, 0x65584D4D, 0x4D4D566E, "Xen"},                      // "XenVMMXenVMM"
      {0x54474354, 0x43544743, 0x47435447, "QEMU (TCG)"},               // "TCGTCGTCGTCG"
      {0x786F4256, 0x786F4256, 0x786F4256, "VirtualBox"},               // "VBoxVBoxVBox"
      {0x76796862, 0x68622065, 0x20657679, "bhyve"},                    // "bhyve bhyve "
      {0x70726C20, 0x68797065, 0x72762020, "Parallels"},                // " lrpepyh  vr"
      {0x4E524341, 0x4E524341, 0x4E524341, "ACRN"},                     // "ACRNACRNACRN"
      {0x7263694D, 0x666F736F, 0x76482074 ^ 0x20000000, ""},            // "Microsoft HV": not a name we know
  };
  for (const Case& c : cases) {
    RecordedProcessor cpu;
    cpu.Set(0, VendorLeaf(1, "GenuineIntel"));
    cpu.Set(1, {0x000906EA, 0, 0x80000000, 0});
    cpu.Set(0x40000000, {0x40000001, c.ebx, c.ecx, c.edx});
    EXPECT_EQ(HypervisorName(Decode(cpu).hypervisorVendor), c.name) << std::hex << c.ebx;
  }
}

// ---- the public entry point

TEST(DecodeProcessorFunction, AnswersAsTheProcessorItDescribes) {
  RecordedProcessor cpu = Intel(2, 0x673);
  cpu.Set(2, {0x03020101, 0, 0, 0x0C040843});
  const DecodedProcessor viaFunction = DecodeProcessor([&cpu](std::uint32_t leaf, std::uint32_t subleaf) {
    const CpuidRegs r = cpu.Cpuid(leaf, subleaf);
    return CpuidAnswer{r.eax, r.ebx, r.ecx, r.edx};
  });
  const DecodedProcessor direct = Decode(cpu);
  EXPECT_EQ(viaFunction.caches, direct.caches);
  EXPECT_EQ(viaFunction.tlbs, direct.tlbs);
  EXPECT_EQ(viaFunction.flags, direct.flags);
  EXPECT_EQ(viaFunction.signature, direct.signature);
  EXPECT_EQ(viaFunction.vendorId, "GenuineIntel");
  EXPECT_TRUE(DecodeProcessor(CpuidFunction{}).vendorId.empty());
}

TEST(DecodeWithoutCpuid, IsEmpty) {
  RecordedProcessor cpu;
  cpu.SetCpuidAvailable(false);
  const DecodedProcessor d = Decode(cpu);
  EXPECT_FALSE(d.signature.has_value());
  EXPECT_TRUE(d.caches.empty() && d.flags.empty() && cpu.CpuidLog().empty());
}

}  // namespace
}  // namespace vornix
