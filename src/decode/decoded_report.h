// The decoded view in the command's report and JSON.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "vornix/decoded.hpp"

namespace vornix {

// The legacy tables' names that say only "not in the table".
bool IsCatchAllName(const std::string& modelName);

// "KVM" for "KVMKVMKVM"; empty for a vendor text not known here.
std::string HypervisorName(const std::string& vendor);

// displaySignature, microarchitecture, codename, caches, tlbs, flags and hypervisor.
void AddDecodedJson(nlohmann::ordered_json& j, const DecodedProcessor& d);

// "L2 unified: 512 KB, 8-way, 64-byte lines, shared by 2", and "15 × 512 KB"
// where the processors read have more than one
std::string CacheText(const CacheInfo& c);
// "L1 data, 4 KB pages: 64 entries, fully associative"
std::string TlbText(const TlbInfo& t);
std::string SignatureText(const DisplaySignature& s);
std::string HypervisorText(const DecodedProcessor& d);
// "performance", "efficiency", "low-power efficiency", "uniform".
const char* CoreKindName(CoreKind kind);
// "data", "instruction" or "unified", as the JSON names a cache's type.
const char* CacheTypeName(CacheType type);
// More than one type of core.
bool IsHybrid(const DecodedProcessor& d);
// "Processors", "Topology", "Address sizes" and, on a hybrid part, "Core
// types": label and text of each line.
std::vector<std::pair<std::string, std::string>> MachineLines(const DecodedProcessor& d);
// A hybrid part's caches, TLBs and differing flags, a section for each of
// each type ("E-core caches"); none for one type of core.
struct ReportSection {
  std::string label;
  std::vector<std::string> lines;  // or, for flags, words
  bool words = false;
};
std::vector<ReportSection> CoreTypeSections(const DecodedProcessor& d);

}  // namespace vornix
