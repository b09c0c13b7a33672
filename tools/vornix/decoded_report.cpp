#include "decoded_report.h"

#include <cstdio>
#include <string_view>

namespace vornix {
namespace {

const char* TypeName(CacheType t) {
  switch (t) {
    case CacheType::Data: return "data";
    case CacheType::Instruction: return "instruction";
    case CacheType::Unified: return "unified";
  }
  return "unified";
}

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

void AddDecodedJson(nlohmann::ordered_json& j, const DecodedProcessor& d) {
  j["displaySignature"] = d.signature ? nlohmann::ordered_json{{"family", d.signature->family},
                                                                {"model", d.signature->model},
                                                                {"stepping", d.signature->stepping}}
                                      : nlohmann::ordered_json(nullptr);
  j["microarchitecture"] =
      d.microarchitecture.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d.microarchitecture);
  nlohmann::ordered_json caches = nlohmann::ordered_json::array();
  for (const CacheInfo& c : d.caches) {
    caches.push_back({{"level", c.level},
                      {"type", TypeName(c.type)},
                      {"sizeKb", OrNull(c.sizeKb)},
                      {"ways", OrNull(c.ways)},
                      {"fullyAssociative", c.fullyAssociative},
                      {"lineBytes", OrNull(c.lineBytes)},
                      {"sharedBy", OrNull(c.sharedBy)}});
  }
  j["caches"] = caches;
  nlohmann::ordered_json tlbs = nlohmann::ordered_json::array();
  for (const TlbInfo& t : d.tlbs) {
    tlbs.push_back({{"level", t.level},
                    {"type", TypeName(t.type)},
                    {"pageSizesKb", t.pageSizesKb},
                    {"entries", OrNull(t.entries)},
                    {"ways", OrNull(t.ways)},
                    {"fullyAssociative", t.fullyAssociative},
                    {"sharedBy", OrNull(t.sharedBy)}});
  }
  j["tlbs"] = tlbs;
  j["flags"] = d.flags;
  j["hypervisor"] = d.hypervisor ? nlohmann::ordered_json(d.hypervisorVendor) : nlohmann::ordered_json(nullptr);
}

std::string CacheText(const CacheInfo& c) {
  std::string details;
  if (c.sizeKb) Append(details, SizeText(*c.sizeKb));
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
