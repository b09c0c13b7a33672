#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoded_report.h"
#include "report.h"

namespace vornix {
namespace {

struct TextCase {
  const char* label;
  std::string cp1252;
  std::string utf8;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }


class Cp1252 : public testing::TestWithParam<TextCase> {};

TEST_P(Cp1252, ConvertsToUtf8) { EXPECT_EQ(Cp1252ToUtf8(GetParam().cp1252), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp1252,
    testing::Values(TextCase{"ascii", "Pentium II", "Pentium II"},
                    TextCase{"micro", "0.25 \xB5m", "0.25 \xC2\xB5m"},
                    TextCase{"euro", "\x80", "\xE2\x82\xAC"},
                    TextCase{"unassigned", "\x81", "\xEF\xBF\xBD"},
                    TextCase{"yDiaeresis", "\xFF", "\xC3\xBF"},
                    TextCase{"quotes", "\"Samuel\"", "\"Samuel\""}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

TEST(Brand, TrimsBlanksAndStopsAtTheFirstZero) {
  std::uint8_t brand[48] = {};
  const char text[] = "   Intel(R) Pentium(R) III   ";
  std::memcpy(brand, text, sizeof text - 1);
  EXPECT_EQ(BrandText(brand), "Intel(R) Pentium(R) III");
  std::uint8_t blank[48];
  std::memset(blank, ' ', sizeof blank);
  EXPECT_EQ(BrandText(blank), "");
  std::uint8_t full[48];
  std::memset(full, 'x', sizeof full);
  EXPECT_EQ(BrandText(full).size(), 48u);
}

TEST(Json, HasExactlyTheDocumentedKeysAndShapes) {
  Report r;
  std::strcpy(r.modelName, "Pentium III, 0.25 \xB5m");
  std::strcpy(r.vendorName, "Intel");
  std::strcpy(r.vendorId, "GenuineIntel");
  r.l2Cache.element[0] = 512;
  r.featureWord = 0x1;
  const auto j = nlohmann::json::parse(ToJson(r));
  std::set<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"brand", "vendorName", "vendorId", "displaySignature", "microarchitecture",
                                         "codename", "codenameCandidates", "logicalProcessors", "skippedProcessors",
                                         "recordedProcessors", "topology", "addressSizes", "caches", "tlbs", "coreTypes", "flags",
                                         "disabledFlags", "syntheticFlags", "x86_64Level", "hypervisor", "warnings",
                                         "processorsRead", "processorsNotUsable", "clock", "processors", "frequencies",
                                         "legacy", "version", "schemaVersion"}));
  // Today's processor first, the legacy record last but for the versions.
  EXPECT_EQ(nlohmann::ordered_json::parse(ToJson(r)).begin().key(), "brand");
  EXPECT_EQ(j["schemaVersion"], 2);
  const auto& legacy = j["legacy"];
  std::set<std::string> legacyKeys;
  for (const auto& [key, value] : legacy.items()) legacyKeys.insert(key);
  EXPECT_EQ(legacyKeys, (std::set<std::string>{"modelName", "vendorName", "vendorId", "l1DataCache", "l1CodeCache",
                                               "l2Cache", "l3Cache", "tlb", "signature", "clockMhz", "features"}));
  EXPECT_EQ(legacy["modelName"], "Pentium III, 0.25 \xC2\xB5m");
  EXPECT_EQ(legacy["l2Cache"], nlohmann::json({512, 0, 0, 0, 0}));
  EXPECT_EQ(legacy["tlb"].size(), 6u);
  EXPECT_TRUE(legacy["clockMhz"].is_null());
  EXPECT_TRUE(j["clock"].is_null());
  EXPECT_EQ(legacy["features"].size(), 13u);
  EXPECT_EQ(legacy["features"]["word"], 1);
  EXPECT_EQ(legacy["features"]["CpuidPresent"], 1);
  EXPECT_EQ(legacy["features"]["Sse"], 0);
  EXPECT_EQ(legacy["signature"].size(), 3u);

  r.clockMhz = "2445";
  EXPECT_EQ(nlohmann::json::parse(ToJson(r))["legacy"]["clockMhz"], "2445");
  // Nothing decoded: nulls and empty lists, never a missing key.
  EXPECT_TRUE(j["displaySignature"].is_null());
  EXPECT_TRUE(j["microarchitecture"].is_null());
  EXPECT_TRUE(j["codename"].is_null());
  EXPECT_TRUE(j["hypervisor"].is_null());
  EXPECT_EQ(j["caches"], nlohmann::json::array());
  EXPECT_EQ(j["flags"], nlohmann::json::array());
  EXPECT_TRUE(j["addressSizes"].is_null());
  EXPECT_EQ(j["coreTypes"], nlohmann::json::array());
}

TEST(Json, DecodedViewHasNamedFieldsAndNullsWhereUnknown) {
  Report r;
  r.decoded.signature = DisplaySignature{25, 1, 1};
  r.decoded.microarchitecture = "Zen 3";
  r.decoded.codename = "Milan-X";
  r.decoded.caches = {{3, CacheType::Unified, 32768, 16, false, 64, 15},
                      {1, CacheType::Instruction, 32, std::nullopt, true, std::nullopt, std::nullopt}};
  r.decoded.tlbs = {{2, TlbType::Store, {2048, 4096}, 2048, std::nullopt, true, std::nullopt}};
  r.decoded.flags = {"fpu", "sse4_1"};
  r.decoded.hypervisor = true;
  r.decoded.hypervisorVendor = "KVMKVMKVM";
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["displaySignature"], nlohmann::json::parse(R"({"family":25,"model":1,"stepping":1})"));
  EXPECT_EQ(j["microarchitecture"], "Zen 3");
  EXPECT_EQ(j["codename"], "Milan-X");
  EXPECT_EQ(j["caches"], nlohmann::json::parse(R"([
    {"level":3,"type":"unified","sizeKb":32768,"ways":16,"fullyAssociative":false,"lineBytes":64,"sharedBy":15,
     "instances":1,"variants":[]},
    {"level":1,"type":"instruction","sizeKb":32,"ways":null,"fullyAssociative":true,"lineBytes":null,"sharedBy":null,
     "instances":1,"variants":[]}
  ])"));
  EXPECT_EQ(j["tlbs"], nlohmann::json::parse(R"([
    {"level":2,"type":"store","pageSizesKb":[2048,4096],"entries":2048,"ways":null,"fullyAssociative":true,
     "sharedBy":null}])"));
  EXPECT_EQ(j["flags"], nlohmann::json::parse(R"(["fpu","sse4_1"])"));
  EXPECT_EQ(j["hypervisor"], "KVMKVMKVM");
  r.decoded.hypervisorVendor.clear();  // present, but leaf 0x40000000 says nothing
  EXPECT_EQ(nlohmann::json::parse(ToJson(r))["hypervisor"], "");
}

// Each way the command comes by its clock, in JSON and in the report.
struct ClockCase {
  const char* name;
  std::optional<ClockReport> clock;
  const char* json;
  std::vector<std::string> lines;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

const StatedClock kAlderLake{2496.0, 38'400'000, 130, 2};

class Clock : public testing::TestWithParam<ClockCase> {};

TEST_P(Clock, SaysHowItWasFoundInJsonAndText) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(ClockJson(c.clock), nlohmann::ordered_json::parse(c.json));
  EXPECT_EQ(ClockLines(c.clock), c.lines);
  for (const std::string& line : c.lines) EXPECT_LE(line.size() + 18, 80u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Clock,
    testing::Values(
        ClockCase{"none", std::nullopt, "null", {"not measured"}},
        ClockCase{"shortWindow",
                  ClockReport{2445.41449, "short window", 4.0004, 0.04811, std::nullopt},
                  R"({"mhz": 2445.414, "method": "short window", "windowMs": 4.0, "errorMhz": 0.049,
                      "stated": null})",
                  {"2445.41 MHz, to within 0.05 MHz",
                   std::string("the TSC against ") + SystemCounterName() + " over 4.0 ms"}},
        ClockCase{"shortWindowAndTheLeaf",
                  ClockReport{2495.9904, "short window", 4.0, 0.05, kAlderLake},
                  R"({"mhz": 2495.99, "method": "short window", "windowMs": 4.0, "errorMhz": 0.05,
                      "stated": {"mhz": 2496.0, "crystalHz": 38400000, "numerator": 130, "denominator": 2}})",
                  {"2495.99 MHz, to within 0.05 MHz",
                   std::string("the TSC against ") + SystemCounterName() + " over 4.0 ms",
                   "CPUID leaf 0x15 states 2496.000 MHz (38.4 MHz x 130/2)"}},
        ClockCase{"twoSeconds",
                  ClockReport{2445, "two-second sleep", std::nullopt, std::nullopt, std::nullopt},
                  R"({"mhz": 2445.0, "method": "two-second sleep", "windowMs": null, "errorMhz": null,
                      "stated": null})",
                  {"2445 MHz", "the TSC across the exports' two-second sleep"}},
        ClockCase{"leafAlone",
                  ClockReport{2496.0, "cpuid leaf 0x15", std::nullopt, std::nullopt, kAlderLake},
                  R"({"mhz": 2496.0, "method": "cpuid leaf 0x15", "windowMs": null, "errorMhz": null,
                      "stated": {"mhz": 2496.0, "crystalHz": 38400000, "numerator": 130, "denominator": 2}})",
                  {"not measured", "CPUID leaf 0x15 states 2496.000 MHz (38.4 MHz x 130/2)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, AWindowInMegahertzAndItsBounds) {
  // 4 ms of a nanosecond counter, 9,781,656 cycles, ends known to 196 cycles.
  const std::optional<ClockReport> r = ShortWindowReport({true, 9'781'656, 4'000'000, 1'000'000'000, 196, 5});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "short window");
  EXPECT_NEAR(r->mhz, 2445.414, 1e-9);
  EXPECT_NEAR(*r->windowMs, 4.0, 1e-12);
  EXPECT_NEAR(*r->errorMhz, 0.049, 1e-12);
  // Wine's 100 ns ticks: the same window in 40,000 of them.
  EXPECT_NEAR(ShortWindowReport({true, 9'781'656, 40'000, 10'000'000, 196, 5})->mhz, 2445.414, 1e-9);
  EXPECT_FALSE(ShortWindowReport({false, 9'781'656, 4'000'000, 1'000'000'000, 196, 5}));
}

TEST(Clock, TheLegacyTextIsWhatGetProcessorWouldWrite) {
  // Whole MHz, truncated, then snapped as the exports snap them.
  EXPECT_EQ(LegacyClockText(2445.999), "2445");
  EXPECT_EQ(LegacyClockText(2499.7), "2500");
  EXPECT_EQ(LegacyClockText(232.9), "233");
  EXPECT_EQ(LegacyClockText(398.5), "398");
  EXPECT_EQ(LegacyClockText(0.4), "0");
  EXPECT_EQ(LegacyClockText(250'000), "99999");
}

// A hybrid machine as the decoded view gives it.
DecodedProcessor Hybrid() {
  DecodedProcessor d;
  d.logicalProcessors = 24;
  d.skippedProcessors = 2;
  d.topology = {1, 16, 24};
  d.addressSizes = AddressSizes{46, 48};
  CacheInfo l2{2, CacheType::Unified, 2048, 16, false, 64, 4};
  l2.instances = 2;
  d.coreTypes = {{CoreKind::Performance, "Golden Cove", 8, 16, {}, {}, {}},
                 {CoreKind::Efficiency, "Gracemont", 8, 8, {l2}, {}, {"avx_vnni"}},
                 {CoreKind::LowPowerEfficiency, "", 2, 2, {}, {}, {}}};
  return d;
}

TEST(Json, TheMachineHasItsCountsTopologyAndCoreTypes) {
  Report r;
  r.decoded = Hybrid();
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["logicalProcessors"], 24);
  EXPECT_EQ(j["skippedProcessors"], 2);
  EXPECT_EQ(j["topology"], nlohmann::json::parse(R"({"packages":1,"cores":16,"threads":24})"));
  EXPECT_EQ(j["addressSizes"], nlohmann::json::parse(R"({"physical":46,"virtual":48})"));
  ASSERT_EQ(j["coreTypes"].size(), 3u);
  EXPECT_EQ(j["coreTypes"][1], nlohmann::json::parse(R"({"type":"efficiency","microarchitecture":"Gracemont",
    "cores":8,"threads":8,"caches":[{"level":2,"type":"unified","sizeKb":2048,"ways":16,"fullyAssociative":false,
    "lineBytes":64,"sharedBy":4,"instances":2,"variants":[]}],"tlbs":[],"flags":["avx_vnni"]})"));
  EXPECT_EQ(j["coreTypes"][0]["type"], "performance");
  EXPECT_EQ(j["coreTypes"][2]["type"], "low-power efficiency");
  EXPECT_TRUE(j["coreTypes"][2]["microarchitecture"].is_null());
}

TEST(Text, TheMachineAndEachTypeOfCoreInShortLines) {
  Report r;
  r.decoded = Hybrid();
  const TlbInfo tlb{1, TlbType::Data, {4}, 64, std::nullopt, true, std::nullopt};
  r.decoded.coreTypes[0].tlbs = {tlb};
  r.decoded.coreTypes[1].tlbs = {tlb};
  const std::string text = ToText(r);
  for (const char* line : {"P-core TLBs       L1 data, 4 KB pages: 64 entries, fully associative\n",
                           "E-core TLBs       as the P-cores'\n",
                           "Processors        24 logical read, 2 more the process may not run on\n",
                           "Topology          1 package, 16 cores, 24 threads\n",
                           "Address sizes     46 bits physical, 48 bits virtual\n",
                           "Core types        performance: 8 cores, 16 threads, Golden Cove\n",
                           "                  efficiency: 8 cores, 8 threads, Gracemont\n",
                           "                  low-power efficiency: 2 cores, 2 threads\n",
                           "P-core caches     none described\n",
                           "E-core caches     L2 unified: 2 \u00D7 2 MB, 16-way, 64-byte lines, shared by 4\n",
                           "E-core flags      avx_vnni\n",
                           "LP E-core TLBs    none described\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  // Under a mask, the machine whole and the processors of each side named.
  r.decoded.processorsRead = {0, 1, 2, 3};
  r.decoded.processorsNotUsable = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_NE(ToText(r).find("Processors        15 logical, 4 of them usable by this process (0-3; not 4-14)\n"),
            std::string::npos) << ToText(r);
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["processorsRead"], nlohmann::json::parse("[0,1,2,3]"));
  EXPECT_EQ(j["processorsNotUsable"].size(), 11u);
  r.decoded.processorsRead.clear();
  r.decoded.processorsNotUsable.clear();
  // One type of core: caches and TLBs as before, no types listed.
  r.decoded.coreTypes.resize(1);
  r.decoded.coreTypes[0].type = CoreKind::Uniform;
  r.decoded.addressSizes.reset();
  const std::string uniform = ToText(r);
  EXPECT_EQ(uniform.find("Core types"), std::string::npos) << uniform;
  EXPECT_EQ(uniform.find("P-core"), std::string::npos) << uniform;
  EXPECT_NE(uniform.find("Caches            none described\n"), std::string::npos) << uniform;
  EXPECT_NE(uniform.find("Address sizes     not reported\n"), std::string::npos) << uniform;
}

// A machine whose caches of one level differ: each kind with its count, what
// it alone has in brackets, what all share after; the JSON names each kind's
// processors.
TEST(Text, CachesOfOneLevelThatDifferAreEachCounted) {
  CacheInfo l1{1, CacheType::Data, std::nullopt, std::nullopt, false, 64, std::nullopt, 24};
  l1.variants = {{48, 12, false, 64, 2, 8, {0, 1}}, {32, 8, false, 64, 1, 16, {2}}};
  EXPECT_EQ(CacheText(l1), "L1 data: 8 \u00D7 48 KB (12-way, shared by 2) + 16 \u00D7 32 KB (8-way, shared by 1), "
                           "64-byte lines");
  CacheInfo l3{3, CacheType::Unified, std::nullopt, 16, false, 64, 16, 2};
  l3.variants = {{98304, 16, false, 64, 16, 1, {0, 1}}, {32768, 16, false, 64, 16, 1, {2, 3}}};
  EXPECT_EQ(CacheText(l3), "L3 unified: 96 MB + 32 MB, 16-way, 64-byte lines, shared by 16");
  Report r;
  r.decoded.caches = {l3};
  r.decoded.coreTypes = {{CoreKind::Uniform, "", 2, 4, {l3}, {}, {}}};
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["caches"], nlohmann::json::parse(R"([{"level":3,"type":"unified","sizeKb":null,"ways":16,
    "fullyAssociative":false,"lineBytes":64,"sharedBy":16,"instances":2,"variants":[
    {"sizeKb":98304,"ways":16,"fullyAssociative":false,"lineBytes":64,"sharedBy":16,"instances":1,"processors":[0,1]},
    {"sizeKb":32768,"ways":16,"fullyAssociative":false,"lineBytes":64,"sharedBy":16,"instances":1,"processors":[2,3]}
    ]}])"));
  EXPECT_EQ(j["coreTypes"][0]["caches"], j["caches"]);
  const std::string text = ToText(r);
  EXPECT_NE(text.find("Caches            L3 unified: 96 MB + 32 MB, 16-way, 64-byte lines, shared by 16\n"),
            std::string::npos) << text;
}

// The maker the decoded view names is the report's and the JSON's; the
// legacy record's short list keeps its own text beside it.
TEST(Report, TheMakerIsTheDecodedViewsAndTheLegacyNameStaysItsOwn) {
  Report r;
  std::strcpy(r.vendorName, "Unknown");
  std::strcpy(r.vendorId, "HygonGenuine");
  r.decoded.maker = "Hygon";
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["vendorName"], "Hygon");
  EXPECT_EQ(j["legacy"]["vendorName"], "Unknown");
  const std::string text = ToText(r, true);
  EXPECT_NE(text.find("\nMaker             Hygon (HygonGenuine)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nLegacy maker      Unknown\n"), std::string::npos) << text;
}

// The kernel's word on the hardware's flaws, where the system tells it:
// under "vulnerabilities", and the report's last lines before the legacy ones.
TEST(Report, TheSystemsVulnerabilitiesWhereItTellsThem) {
  Report r;
  EXPECT_FALSE(nlohmann::json::parse(ToJson(r)).contains("vulnerabilities"));  // a dump's
  r.detail.system = SystemProcessors{};
  r.detail.system->vulnerabilities = {{"meltdown", "Not affected"}, {"tsa", "Vulnerable"}};
  EXPECT_EQ(nlohmann::json::parse(ToJson(r))["vulnerabilities"],
            nlohmann::json({{"meltdown", "Not affected"}, {"tsa", "Vulnerable"}}));
  const std::string text = ToText(r, true);
  const std::size_t at = text.find("\nVulnerabilities   meltdown: Not affected\n                  tsa: Vulnerable\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_LT(text.find("\nx86-64 level"), at);
  EXPECT_GT(text.find("\nLegacy name"), at);
}

// Undecided, the report names the choice.
TEST(Text, AnUndecidedCodenameListsWhatItCouldBe) {
  Report r;
  r.decoded.codenameCandidates = {"Katmai", "Tanner"};
  EXPECT_NE(ToText(r).find("\nCodename          not decided: Katmai or Tanner\n"), std::string::npos) << ToText(r);
  r.decoded.codenameCandidates = {"Merom", "Conroe", "Woodcrest"};
  EXPECT_NE(ToText(r).find("\nCodename          not decided: Merom, Conroe or Woodcrest\n"), std::string::npos);
  r.decoded.codename = "Conroe";
  r.decoded.codenameCandidates = {"Conroe"};
  EXPECT_NE(ToText(r).find("\nCodename          Conroe\n"), std::string::npos);
  const auto j = nlohmann::json::parse(ToJson(r));
  EXPECT_EQ(j["codename"], "Conroe");
  EXPECT_EQ(j["codenameCandidates"], nlohmann::json({"Conroe"}));
}

TEST(Text, TheBrandLeadsAndTheLegacyLinesComeLastOnlyWhenAskedFor) {
  Report r;
  std::strcpy(r.modelName, "Unknown");
  std::strcpy(r.vendorName, "AMD");
  std::strcpy(r.vendorId, "AuthenticAMD");
  r.signature = {15, 1, 1};
  r.brand = "AMD EPYC";
  r.decoded.signature = DisplaySignature{25, 1, 1};
  r.decoded.caches = {{2, CacheType::Unified, 512, 8, false, 64, 1}};
  r.decoded.hypervisor = true;
  r.decoded.hypervisorVendor = "KVMKVMKVM";
  const std::string text = ToText(r, true);
  EXPECT_EQ(text.rfind("Brand string      AMD EPYC\nMicroarchitecture ", 0), 0u) << text;
  for (const char* line : {"Signature         family 25 (0x19), model 1 (0x01), stepping 1\n",
                           "Legacy signature  family 15, model 1, stepping 1\n",
                           "Hypervisor        KVM (\"KVMKVMKVM\")\n",
                           "Caches            L2 unified: 512 KB, 8-way, 64-byte lines, shared by 1\n",
                           "TLBs              none described\n",
                           "Microarchitecture not known from the signature\nCodename          not known\n",
                           "Legacy L2         not in the legacy record for this maker\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("path"), std::string::npos);
  // A name from the tables changes nothing before the legacy lines, and
  // those stand last, from the name on.
  const std::string modern = text.substr(0, text.find("Legacy name"));
  std::strcpy(r.modelName, "K7 Athlon 0.18u");
  const std::string named = ToText(r, true);
  EXPECT_EQ(named.substr(0, named.find("Legacy name")), modern);
  EXPECT_EQ(named.substr(named.find("Legacy name")).rfind("Legacy name       K7 Athlon 0.18u\nLegacy maker      AMD\nLegacy signature", 0),
            0u);
  EXPECT_EQ(named.find("Legacy clock"), named.rfind('\n', named.size() - 2) + 1);
  // Without asking: not one legacy line.
  EXPECT_EQ(ToText(r), modern);
}

TEST(Text, FlagsWrapWithinTheLineAndAreCounted) {
  Report r;
  for (int i = 0; i < 40; ++i) r.decoded.flags.push_back("flag" + std::to_string(i));
  const std::string text = ToText(r);
  EXPECT_NE(text.find("Flags (40)        flag0 flag1 "), std::string::npos) << text;
  std::size_t start = 0, longest = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (text.compare(start, 5, "Flags") == 0 || text.compare(start, 4, "    ") == 0) {
      longest = std::max(longest, end - start);
    }
  }
  EXPECT_LE(longest, 80u);
  EXPECT_NE(text.find("flag39\n"), std::string::npos);
}

}  // namespace
}  // namespace vornix
