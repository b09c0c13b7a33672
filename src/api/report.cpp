#include "report.h"

#include <algorithm>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <vector>
#include <nlohmann/json.hpp>

#include "base/cp1252.h"
#include "base/text.h"
#include "vornix/version.h"
#include "decoded_report.h"
#include "features/features.h"
#include "fit.h"

namespace vornix {
namespace {

template <std::size_t N>
nlohmann::ordered_json Elements(const std::int32_t (&element)[N]) {
  return nlohmann::ordered_json(std::vector<std::int32_t>(std::begin(element), std::end(element)));
}


}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char b : text) {
    char bytes[3];
    out.append(bytes, static_cast<std::size_t>(EncodeUtf8(Cp1252CodePoint(b), bytes)));
  }
  return out;
}

std::string ForTerminal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string BrandText(const std::uint8_t (&brand)[48]) {
  const TextSpan text = TrimmedText(reinterpret_cast<const char*>(brand), sizeof brand);
  return std::string(text.text, text.length);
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
  const char* separator = ": ";
  for (const FeatureInfo& f : kFeatures) {
    if ((word & f.bit) == 0) continue;
    line += separator;
    line += f.name;
    separator = " ";
  }
  return line;
}

}  // namespace

std::string FeaturesToJson(const Report& r) {
  nlohmann::ordered_json j = {{"flags", r.decoded.flags}, {"legacy", {{"features", FeatureObject(r.featureWord)}}}};
  AddVersionJson(j);
  return j.dump(2) + "\n";
}

namespace {

std::string FlagLines(const Report& r) {
  return ReportWords("Flags (" + std::to_string(r.decoded.flags.size()) + ")", r.decoded.flags, "none reported");
}

std::string LegacyFeatureLines(const Report& r) { return ReportLine("Legacy features", FeatureLine(r.featureWord)); }

}  // namespace

std::string FeaturesToText(const Report& r) { return LegacyFeatureLines(r) + FlagLines(r); }

// ---- which tool wrote the object, and to which schema
void AddVersionJson(nlohmann::ordered_json& j) {
  j["version"] = VORNIX_VERSION_STRING;
  j["schemaVersion"] = kSchemaVersion;
}

std::string ProcessorsToJson(const Report& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  AddProcessorsJson(j, r.detail);
  AddVersionJson(j);
  return j.dump(2) + "\n";
}

// The legacy record as VORNIX.dll's callers get it, under "legacy".
nlohmann::ordered_json LegacyJson(const Report& r) {
  return {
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
      {"features", FeatureObject(r.featureWord)},
  };
}

// Today's processor first, as the text report has it; the legacy record last.
std::string ToJson(const Report& r) {
  nlohmann::ordered_json j = {
      {"brand", Cp1252ToUtf8(r.brand)},
      {"vendorName", r.decoded.maker.empty() ? Cp1252ToUtf8(r.vendorName) : r.decoded.maker},
      {"vendorId", Cp1252ToUtf8(r.vendorId)},
  };
  AddDecodedJson(j, r.decoded);
  j["clock"] = ClockJson(r.clock);
  AddProcessorsJson(j, r.detail);
  // The kernel's word on the hardware's flaws, as lscpu lists it; a dump has none.
  if (r.detail.system && !r.detail.system->vulnerabilities.empty()) {
    nlohmann::ordered_json flaws = nlohmann::ordered_json::object();
    for (const auto& [name, text] : r.detail.system->vulnerabilities) flaws[name] = text;
    j["vulnerabilities"] = flaws;
  }
  j["legacy"] = LegacyJson(r);
  AddVersionJson(j);
  return j.dump(2) + "\n";
}

namespace {

// The two layouts the records come in: leaf-2 descriptors (Intel) give ways
// and line size; extended leaf 0x80000005 gives its associativity byte,
// lines per tag and line size.
std::string Ways(std::int32_t ways, bool extendedLayout) {
  if (extendedLayout && ways == 0xFF) return "fully associative";
  if (ways == 1) return "direct-mapped";
  if (ways <= 0) return "";
  return std::to_string(ways) + "-way";
}

std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

std::string CacheLine(const CacheRecord& c, bool extendedLayout) {
  const std::int32_t* e = c.element;
  if (e[0] == 0) return "none reported";
  const std::int32_t line = extendedLayout ? e[3] : e[2];
  return Join({std::to_string(e[0]) + " KB", Ways(e[1], extendedLayout),
               line > 0 ? std::to_string(line) + "-byte lines" : "",
               extendedLayout && e[2] > 0 ? std::to_string(e[2]) + (e[2] == 1 ? " line" : " lines") + " per tag" : ""});
}

std::string TlbLine(std::int32_t ways, std::int32_t entries, std::int32_t pageKb, bool extendedLayout) {
  if (entries == 0) return "none reported";
  std::string pages;
  if (!extendedLayout) {
    pages = pageKb == 4 ? "4 KB pages" : pageKb == 4096 ? "4 MB pages" : pageKb == 0 ? "4 KB and 2/4 MB pages" : "";
  } else {
    pages = "4 KB pages";  // what leaf 0x80000005 EBX describes
  }
  return Join({std::to_string(entries) + " entries", Ways(ways, extendedLayout), pages});
}

}  // namespace

namespace {

// Where nothing decides, the families it could be: "not decided: Katmai or Tanner".
std::string CodenameText(const DecodedProcessor& d) {
  if (!d.codename.empty()) return d.codename;
  const std::vector<std::string>& names = d.codenameCandidates;
  if (names.empty()) return "not known";
  std::string text = "not decided: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string ToText(const Report& r, bool legacy) {
  std::ostringstream out;
  // Every line goes through the fitter, so whatever is added here fits the terminal.
  auto line = [&out](std::string_view label, const std::string& value) { out << ReportLine(label, value); };
  auto lines = [&out](std::string_view label, const std::vector<std::string>& values, std::string_view none) {
    out << ReportLines(label, values, none);
  };
  const DecodedProcessor& d = r.decoded;
  // The processor's own lines first, always in one order; the legacy
  // record's after them, and only when asked for.
  line("Brand string", r.brand.empty() ? "none reported" : Cp1252ToUtf8(r.brand));
  line("Microarchitecture", d.microarchitecture.empty() ? "not known from the signature" : d.microarchitecture);
  line("Codename", CodenameText(d));
  line("Maker", (d.maker.empty() ? Cp1252ToUtf8(r.vendorName) : d.maker) +
                    (r.vendorId[0] ? " (" + Cp1252ToUtf8(r.vendorId) + ")" : ""));
  line("Signature", d.signature ? SignatureText(*d.signature) : "none reported");
  line("Hypervisor", HypervisorText(d));
  lines("Clock", ClockLines(r.clock), "not measured");
  for (const auto& [label, text] : MachineLines(d)) line(label, text);
  if (!d.warnings.empty()) lines("Warnings", d.warnings, "");
  for (const auto& [label, text] : ProcessorLines(r.detail)) line(label, text);
  if (IsHybrid(d)) {
    // The machine's caches, every kind counted; then each type of core its
    // own caches and TLBs; the flags below are the first processor's.
    std::vector<std::string> caches;
    for (const CacheInfo& c : d.caches) caches.push_back(CacheText(c));
    lines("Caches", caches, "none described");
    for (const ReportSection& section : CoreTypeSections(d)) {
      out << (section.words ? ReportWords(section.label, section.lines, "none reported")
                            : ReportLines(section.label, section.lines, "none described"));
    }
  } else {
    std::vector<std::string> caches, tlbs;
    for (const CacheInfo& c : d.caches) caches.push_back(CacheText(c));
    for (const TlbInfo& t : d.tlbs) tlbs.push_back(TlbText(t));
    lines("Caches", caches, "none described");
    lines("TLBs", tlbs, "none described");
  }
  out << FlagLines(r);
  std::vector<std::string> disabled;
  for (const std::string& f : d.disabledFlags) {
    const bool withheld = std::find(d.withheldFlags.begin(), d.withheldFlags.end(), f) != d.withheldFlags.end();
    disabled.push_back(f + (withheld ? ": present, withheld by the kernel" : ": present, not enabled by the system"));
  }
  lines("Not usable here", disabled, "none");
  out << ReportWords("Synthetic flags", d.syntheticFlags, "none");
  line("x86-64 level", d.x86_64Level ? "x86-64-v" + std::to_string(*d.x86_64Level) : "none (no long mode)");
  if (const std::vector<std::string> flaws = VulnerabilityLines(r.detail); !flaws.empty()) {
    lines("Vulnerabilities", flaws, "");
  }
  if (!legacy) return out.str();
  // The records VORNIX.dll fills; levels 2 and 3 only from Intel descriptors.
  line("Legacy name", Cp1252ToUtf8(r.modelName));
  line("Legacy maker", Cp1252ToUtf8(r.vendorName));
  line("Legacy signature", "family " + std::to_string(r.signature.family) + ", model " +
                               std::to_string(r.signature.model) + ", stepping " + std::to_string(r.signature.stepping));
  const bool extended = std::strcmp(r.vendorName, "Intel") != 0;
  const char* notFilled = "not in the legacy record for this maker";
  line("Legacy L1 code", CacheLine(r.l1CodeCache, extended));
  line("Legacy L1 data", CacheLine(r.l1DataCache, extended));
  line("Legacy L2", extended ? notFilled : CacheLine(r.l2Cache, false));
  line("Legacy L3", extended ? notFilled : CacheLine(r.l3Cache, false));
  const std::int32_t* t = r.tlb.element;
  line("Legacy code TLB", TlbLine(t[0], t[1], t[4], extended));
  line("Legacy data TLB", TlbLine(t[2], t[3], t[5], extended));
  out << LegacyFeatureLines(r);
  line("Legacy clock", r.clockMhz ? *r.clockMhz + " MHz" : "not measured");
  return out.str();
}

namespace {

// The JSON text's layout goes: JSON keeps no raw line break inside a string,
// so every line break and the indentation after it are layout; no parsing
// again. `line` holds the text up to the object's first key.
std::string Flatten(std::string line, const std::string& json) {
  line.reserve(line.size() + json.size());
  for (std::size_t i = json.find('{') + 1; i < json.size();) {
    std::size_t end = json.find('\n', i);
    if (end == std::string::npos) end = json.size();
    line.append(json, i, end - i);
    i = json.find_first_not_of(' ', end + 1);
  }
  return line + "\n";
}

// A file name need not be UTF-8; its stray bytes become U+FFFD.
std::string JsonString(const std::string& text) {
  return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string ToJsonLine(const std::string& json, const std::string& file) {
  return Flatten("{\"file\": " + JsonString(file) + ",", json);
}

std::string JsonOnOneLine(const std::string& json) { return Flatten("{", json); }

std::string JsonErrorLine(const std::string& file, const std::string& error) {
  return "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(error) + "}\n";
}

}  // namespace vornix
