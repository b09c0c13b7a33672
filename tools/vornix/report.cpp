#include "report.h"

#include <cstring>
#include <iterator>
#include <sstream>
#include <vector>
#include <nlohmann/json.hpp>

#include "features/features.h"

namespace vornix {
namespace {

// 0x80 to 0x9F; zero marks the bytes Windows-1252 leaves unassigned.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <std::size_t N>
nlohmann::ordered_json Elements(const std::int32_t (&element)[N]) {
  return nlohmann::ordered_json(std::vector<std::int32_t>(std::begin(element), std::end(element)));
}

template <std::size_t N>
std::string List(const std::int32_t (&element)[N]) {
  std::string out;
  for (std::int32_t v : element) {
    if (!out.empty()) out += ", ";
    out += std::to_string(v);
  }
  return out;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char b : text) {
    if (b >= 0x80 && b < 0xA0) {
      const char16_t c = kHighControls[b - 0x80];
      AppendUtf8(out, c != 0 ? c : 0xFFFD);
    } else {
      AppendUtf8(out, b);  // the rest of the code page is Latin-1
    }
  }
  return out;
}

std::string BrandText(const std::uint8_t (&brand)[48]) {
  const char* bytes = reinterpret_cast<const char*>(brand);
  std::string text(bytes, strnlen(bytes, sizeof brand));
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

nlohmann::ordered_json FeatureObject(std::uint32_t word) {
  nlohmann::ordered_json features{{"word", word}};
  for (const FeatureInfo& f : kFeatures) features[f.name] = (word & f.bit) != 0 ? 1 : 0;
  return features;
}

std::string FeatureLine(std::uint32_t word) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
  std::string line = hex;
  for (const FeatureInfo& f : kFeatures) {
    if ((word & f.bit) != 0) line += std::string(" ") + f.name;
  }
  return line;
}

}  // namespace

std::string FeaturesToJson(std::uint32_t word) { return FeatureObject(word).dump(2) + "\n"; }

std::string FeaturesToText(std::uint32_t word) { return FeatureLine(word) + "\n"; }

std::string ToJson(const Report& r) {
  const nlohmann::ordered_json features = FeatureObject(r.featureWord);
  const nlohmann::ordered_json j = {
      {"modelName", Cp1252ToUtf8(r.modelName)},
      {"vendorName", Cp1252ToUtf8(r.vendorName)},
      {"vendorId", Cp1252ToUtf8(r.vendorId)},
      {"l1DataCache", Elements(r.l1DataCache.element)},
      {"l1CodeCache", Elements(r.l1CodeCache.element)},
      {"l2Cache", Elements(r.l2Cache.element)},
      {"l3Cache", Elements(r.l3Cache.element)},
      {"tlb", Elements(r.tlb.element)},
      {"signature",
       {{"family", r.signature.family}, {"model", r.signature.model}, {"stepping", r.signature.stepping}}},
      {"clockMhz", r.clockMhz ? nlohmann::ordered_json(*r.clockMhz) : nlohmann::ordered_json(nullptr)},
      {"features", features},
      {"brand", Cp1252ToUtf8(r.brand)},
  };
  return j.dump(2) + "\n";
}

std::string ToText(const Report& r) {
  std::ostringstream out;
  auto line = [&out](const char* label, const std::string& value) {
    out << label << std::string(16 - std::strlen(label), ' ') << value << '\n';
  };
  line("Processor", Cp1252ToUtf8(r.modelName));
  line("Brand", r.brand.empty() ? "(none)" : Cp1252ToUtf8(r.brand));
  line("Maker", Cp1252ToUtf8(r.vendorName) + " (" + Cp1252ToUtf8(r.vendorId) + ")");
  line("Signature", "family " + std::to_string(r.signature.family) + ", model " +
                        std::to_string(r.signature.model) + ", stepping " +
                        std::to_string(r.signature.stepping));
  line("Clock", r.clockMhz ? *r.clockMhz + " MHz" : "not measured");
  line("L1 data", List(r.l1DataCache.element));
  line("L1 code", List(r.l1CodeCache.element));
  line("L2", List(r.l2Cache.element));
  line("L3", List(r.l3Cache.element));
  line("TLB", List(r.tlb.element));
  line("Features", FeatureLine(r.featureWord));
  return out.str();
}

}  // namespace vornix
