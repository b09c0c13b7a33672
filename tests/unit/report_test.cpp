#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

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
  EXPECT_EQ(keys, (std::set<std::string>{"modelName", "vendorName", "vendorId", "l1DataCache",
                                         "l1CodeCache", "l2Cache", "l3Cache", "tlb", "signature",
                                         "clockMhz", "features", "brand"}));
  EXPECT_EQ(j["modelName"], "Pentium III, 0.25 \xC2\xB5m");
  EXPECT_EQ(j["l2Cache"], nlohmann::json({512, 0, 0, 0, 0}));
  EXPECT_EQ(j["tlb"].size(), 6u);
  EXPECT_TRUE(j["clockMhz"].is_null());
  EXPECT_EQ(j["features"].size(), 13u);
  EXPECT_EQ(j["features"]["word"], 1);
  EXPECT_EQ(j["features"]["CpuidPresent"], 1);
  EXPECT_EQ(j["features"]["Sse"], 0);
  EXPECT_EQ(j["signature"].size(), 3u);

  r.clockMhz = "2445";
  EXPECT_EQ(nlohmann::json::parse(ToJson(r))["clockMhz"], "2445");
}

}  // namespace
}  // namespace vornix
