#include "decoded_report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/system_info.h"

namespace vornix {
const char* CacheTypeName(CacheType t) {
  switch (t) {
    case CacheType::Data: return "data";
    case CacheType::Instruction: return "instruction";
    case CacheType::Unified: return "unified";
    case CacheType::Trace: return "trace";
  }
  return "unified";
}

namespace {

const char* TypeName(CacheType t) { return CacheTypeName(t); }

const char* TypeName(TlbType t) {
  switch (t) {
    case TlbType::Data: return "data";
    case TlbType::Instruction: return "instruction";
    case TlbType::Unified: return "unified";
    case TlbType::Load: return "load";
    case TlbType::Store: return "store";
  }
  return "data";
}

nlohmann::ordered_json OrNull(const std::optional<unsigned>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// 512 KB, 32 MB, 1280 KB: megabytes only where exact.
std::string SizeText(unsigned kb) {
  if (kb >= 1024 && kb % 1024 == 0) {
    return kb >= 1048576 && kb % 1048576 == 0 ? std::to_string(kb / 1048576) + " GB" : std::to_string(kb / 1024) + " MB";
  }
  return std::to_string(kb) + " KB";
}

// A trace cache holds µops, not bytes: "12K µops".
std::string CacheSizeText(CacheType type, unsigned size) {
  return type == CacheType::Trace ? std::to_string(size) + "K \u00B5ops" : SizeText(size);
}

std::string Associativity(bool fully, const std::optional<unsigned>& ways) {
  if (fully) return "fully associative";
  if (!ways) return "";
  return *ways == 1 ? "direct-mapped" : std::to_string(*ways) + "-way";
}

void Append(std::string& out, const std::string& part) {
  if (part.empty()) return;
  if (!out.empty()) out += ", ";
  out += part;
}

struct HypervisorRow {
  std::string_view vendor;
  const char* name;
};

constexpr HypervisorRow kHypervisors[] = {
    {"KVMKVMKVM", "KVM"},
    {"Linux KVM Hv", "KVM (Hyper-V interface)"},
    {"Microsoft Hv", "Microsoft Hyper-V"},
    {"VMwareVMware", "VMware"},
    {"XenVMMXenVMM", "Xen"},
    {"TCGTCGTCGTCG", "QEMU (TCG)"},
    {"VBoxVBoxVBox", "VirtualBox"},
    {"bhyve bhyve ", "bhyve"},
    {" lrpepyh  vr", "Parallels"},
    {"ACRNACRNACRN", "ACRN"},
};

}  // namespace

bool IsCatchAllName(const std::string& name) {
  return name == "Unknown" || name == "P6" || name == "Unknown 486" || name == "Unknown Pentium";
}

std::string HypervisorName(const std::string& vendor) {
  for (const HypervisorRow& row : kHypervisors) {
    if (row.vendor == vendor) return row.name;
  }
  return "";
}

namespace {

nlohmann::ordered_json VariantsJson(const std::vector<CacheVariant>& list) {
  nlohmann::ordered_json variants = nlohmann::ordered_json::array();
  for (const CacheVariant& v : list) {
    variants.push_back({{"sizeKb", OrNull(v.sizeKb)},
                        {"ways", OrNull(v.ways)},
                        {"fullyAssociative", v.fullyAssociative},
                        {"lineBytes", OrNull(v.lineBytes)},
                        {"sharedBy", OrNull(v.sharedBy)},
                        {"instances", v.instances},
                        {"processors", v.processors}});
  }
  return variants;
}

nlohmann::ordered_json CachesJson(const std::vector<CacheInfo>& list) {
  nlohmann::ordered_json caches = nlohmann::ordered_json::array();
  for (const CacheInfo& c : list) {
    caches.push_back({{"level", c.level},
                      {"type", TypeName(c.type)},
                      {"sizeKb", OrNull(c.sizeKb)},
                      {"ways", OrNull(c.ways)},
                      {"fullyAssociative", c.fullyAssociative},
                      {"lineBytes", OrNull(c.lineBytes)},
                      {"sharedBy", OrNull(c.sharedBy)},
                      {"instances", c.instances},
                      {"variants", VariantsJson(c.variants)}});
  }
  return caches;
}

nlohmann::ordered_json TlbsJson(const std::vector<TlbInfo>& list) {
  nlohmann::ordered_json tlbs = nlohmann::ordered_json::array();
  for (const TlbInfo& t : list) {
    tlbs.push_back({{"level", t.level},
                    {"type", TypeName(t.type)},
                    {"pageSizesKb", t.pageSizesKb},
                    {"entries", OrNull(t.entries)},
                    {"ways", OrNull(t.ways)},
                    {"fullyAssociative", t.fullyAssociative},
                    {"sharedBy", OrNull(t.sharedBy)}});
  }
  return tlbs;
}

nlohmann::ordered_json OrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

const char* CoreKindName(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "performance";
    case CoreKind::Efficiency: return "efficiency";
    case CoreKind::LowPowerEfficiency: return "low-power efficiency";
    case CoreKind::Uniform: return "uniform";
  }
  return "uniform";
}

void AddDecodedJson(nlohmann::ordered_json& j, const DecodedProcessor& d) {
  j["displaySignature"] = d.signature ? nlohmann::ordered_json{{"family", d.signature->family},
                                                                {"model", d.signature->model},
                                                                {"stepping", d.signature->stepping}}
                                      : nlohmann::ordered_json(nullptr);
  j["microarchitecture"] = OrNull(d.microarchitecture);
  j["codename"] = OrNull(d.codename);
  j["codenameCandidates"] = d.codenameCandidates;
  j["logicalProcessors"] = d.logicalProcessors;
  j["skippedProcessors"] = d.skippedProcessors;
  j["recordedProcessors"] = OrNull(d.recordedProcessors);
  j["topology"] = {{"packages", d.topology.packages}, {"cores", d.topology.cores}, {"threads", d.topology.threads}};
  j["addressSizes"] = d.addressSizes ? nlohmann::ordered_json{{"physical", d.addressSizes->physicalBits},
                                                              {"virtual", d.addressSizes->virtualBits}}
                                     : nlohmann::ordered_json(nullptr);
  j["caches"] = CachesJson(d.caches);
  j["tlbs"] = TlbsJson(d.tlbs);
  nlohmann::ordered_json types = nlohmann::ordered_json::array();
  for (const CoreType& t : d.coreTypes) {
    types.push_back({{"type", CoreKindName(t.type)},
                     {"microarchitecture", OrNull(t.microarchitecture)},
                     {"cores", t.cores},
                     {"threads", t.threads},
                     {"caches", CachesJson(t.caches)},
                     {"tlbs", TlbsJson(t.tlbs)},
                     {"flags", t.flags}});
  }
  j["coreTypes"] = types;
  j["flags"] = d.flags;
  j["disabledFlags"] = d.disabledFlags;
  j["syntheticFlags"] = d.syntheticFlags;
  j["x86_64Level"] = OrNull(d.x86_64Level);
  j["hypervisor"] = d.hypervisor ? nlohmann::ordered_json(d.hypervisorVendor) : nlohmann::ordered_json(nullptr);

  // What the answers put in doubt, a sentence each.
  j["warnings"] = d.warnings;

  // This machine under a mask: which processors were read, which not.
  j["processorsRead"] = d.processorsRead;
  j["processorsNotUsable"] = d.processorsNotUsable;
}

namespace {

// "8 × 48 KB (12-way, shared by 2) + 16 × 32 KB (8-way, shared by 1), 64-byte
// lines": what the kinds differ in with each, what they share after.
std::string VariantsText(const CacheInfo& c) {
  auto all = [&c](auto same) {
    return std::all_of(c.variants.begin(), c.variants.end(),
                       [&](const CacheVariant& v) { return same(v, c.variants.front()); });
  };
  const bool sameWays = all([](const CacheVariant& a, const CacheVariant& b) {
    return a.ways == b.ways && a.fullyAssociative == b.fullyAssociative;
  });
  const bool sameLine = all([](const CacheVariant& a, const CacheVariant& b) { return a.lineBytes == b.lineBytes; });
  const bool sameSharing = all([](const CacheVariant& a, const CacheVariant& b) { return a.sharedBy == b.sharedBy; });
  auto attributes = [](const CacheVariant& v, bool ways, bool line, bool sharing) {
    std::string out;
    if (ways) Append(out, Associativity(v.fullyAssociative, v.ways));
    if (line && v.lineBytes) Append(out, std::to_string(*v.lineBytes) + "-byte lines");
    if (sharing && v.sharedBy) Append(out, "shared by " + std::to_string(*v.sharedBy));
    return out;
  };
  std::string kinds;
  for (const CacheVariant& v : c.variants) {
    if (!kinds.empty()) kinds += " + ";
    kinds += (v.instances > 1 ? std::to_string(v.instances) + " \u00D7 " : "") +
             (v.sizeKb ? CacheSizeText(c.type, *v.sizeKb) : "size not told");
    const std::string own = attributes(v, !sameWays, !sameLine, !sameSharing);
    if (!own.empty()) kinds += " (" + own + ")";
  }
  std::string details = kinds;
  Append(details, attributes(c.variants.front(), sameWays, sameLine, sameSharing));
  return "L" + std::to_string(c.level) + " " + TypeName(c.type) + ": " + details;
}

}  // namespace

std::string CacheText(const CacheInfo& c) {
  if (!c.variants.empty()) return VariantsText(c);
  std::string details;
  // "15 × 32 KB": fifteen of them on the processors read.
  if (c.sizeKb) Append(details, (c.instances > 1 ? std::to_string(c.instances) + " \u00D7 " : "") +
                                  CacheSizeText(c.type, *c.sizeKb));
  Append(details, Associativity(c.fullyAssociative, c.ways));
  if (c.lineBytes) Append(details, std::to_string(*c.lineBytes) + "-byte lines");
  if (c.sharedBy) Append(details, "shared by " + std::to_string(*c.sharedBy));
  return "L" + std::to_string(c.level) + " " + TypeName(c.type) + ": " + details;
}

std::string TlbText(const TlbInfo& t) {
  std::string pages;
  for (std::size_t i = 0; i < t.pageSizesKb.size(); ++i) {
    if (i > 0) pages += i + 1 == t.pageSizesKb.size() ? " and " : ", ";
    pages += SizeText(t.pageSizesKb[i]);
  }
  std::string details;
  if (t.entries) Append(details, std::to_string(*t.entries) + " entries");
  Append(details, Associativity(t.fullyAssociative, t.ways));
  if (t.sharedBy) Append(details, "shared by " + std::to_string(*t.sharedBy));
  return "L" + std::to_string(t.level) + " " + TypeName(t.type) + ", " + (pages.empty() ? "" : pages + " pages") +
         ": " + details;
}

std::string SignatureText(const DisplaySignature& s) {
  char text[96];
  std::snprintf(text, sizeof text, "family %u (0x%X), model %u (0x%02X), stepping %u", s.family, s.family, s.model,
                s.model, s.stepping);
  return text;
}

std::string HypervisorText(const DecodedProcessor& d) {
  if (!d.hypervisor) return "none reported";
  if (d.hypervisorVendor.empty()) return "present, vendor not given";
  const std::string name = HypervisorName(d.hypervisorVendor);
  return (name.empty() ? "" : name + " ") + "(\"" + d.hypervisorVendor + "\")";
}

}  // namespace vornix

namespace vornix {
namespace {

std::string Count(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Short, so that a section's label fits the report's label column.
const char* CoreLabel(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "P-core";
    case CoreKind::Efficiency: return "E-core";
    case CoreKind::LowPowerEfficiency: return "LP E-core";
    case CoreKind::Uniform: return "Other";
  }
  return "Other";
}

}  // namespace

namespace {


}  // namespace

std::vector<std::pair<std::string, std::string>> MachineLines(const DecodedProcessor& d) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string processors = Count(d.logicalProcessors, "logical", "logical");
  if (!d.processorsNotUsable.empty()) {
    // The machine counted whole, from the system's description.
    processors = std::to_string(d.processorsRead.size() + d.processorsNotUsable.size()) + " logical, " +
                 std::to_string(d.processorsRead.size()) + " of them usable by this process (" +
                 CpuRanges(d.processorsRead) + "; not " + CpuRanges(d.processorsNotUsable) + ")";
  } else if (d.skippedProcessors > 0) {
    processors += " read, " + std::to_string(d.skippedProcessors) + " more the process may not run on";
  } else if (d.recordedProcessors) {
    processors += ", " + std::to_string(*d.recordedProcessors) + " of them recorded";
  }
  lines.emplace_back("Processors", processors);
  lines.emplace_back("Topology", Count(d.topology.packages, "package", "packages") + ", " +
                                     Count(d.topology.cores, "core", "cores") + ", " +
                                     Count(d.topology.threads, "thread", "threads"));
  lines.emplace_back("Address sizes", d.addressSizes ? std::to_string(d.addressSizes->physicalBits) +
                                                           " bits physical, " +
                                                           std::to_string(d.addressSizes->virtualBits) +
                                                           " bits virtual"
                                                     : "not reported");
  if (IsHybrid(d)) {
    for (std::size_t i = 0; i < d.coreTypes.size(); ++i) {
      const CoreType& t = d.coreTypes[i];
      lines.emplace_back(i == 0 ? "Core types" : "",
                         std::string(CoreKindName(t.type)) + ": " + Count(t.cores, "core", "cores") + ", " +
                             Count(t.threads, "thread", "threads") +
                             (t.microarchitecture.empty() ? "" : ", " + t.microarchitecture));
    }
  }
  return lines;
}

bool IsHybrid(const DecodedProcessor& d) { return d.coreTypes.size() > 1; }

std::vector<ReportSection> CoreTypeSections(const DecodedProcessor& d) {
  std::vector<ReportSection> sections;
  if (!IsHybrid(d)) return sections;
  std::vector<std::pair<std::string, std::vector<std::string>>> earlierTlbs;
  for (const CoreType& t : d.coreTypes) {
    const std::string label = CoreLabel(t.type);
    ReportSection caches{label + " caches", {}}, tlbs{label + " TLBs", {}};
    for (const CacheInfo& c : t.caches) caches.lines.push_back(CacheText(c));
    for (const TlbInfo& tlb : t.tlbs) tlbs.lines.push_back(TlbText(tlb));
    earlierTlbs.emplace_back(label, tlbs.lines);
    // A dozen lines said once: where another type's TLBs are the same, say so.
    for (std::size_t i = 0; i + 1 < earlierTlbs.size(); ++i) {
      if (!tlbs.lines.empty() && earlierTlbs[i].second == tlbs.lines) {
        tlbs.lines = {"as the " + earlierTlbs[i].first + "s'"};
        break;
      }
    }
    sections.push_back(std::move(caches));
    sections.push_back(std::move(tlbs));
    if (!t.flags.empty()) sections.push_back({label + " flags", t.flags, true});
  }
  return sections;
}

}  // namespace vornix
