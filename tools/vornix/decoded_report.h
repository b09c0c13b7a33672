// The decoded view in the command's report and JSON.
#pragma once

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "vornix/decoded.hpp"

namespace vornix {

// The legacy tables' names that say only "not in the table".
bool IsCatchAllName(const std::string& modelName);

// "KVM" for "KVMKVMKVM"; empty for a vendor text not known here.
std::string HypervisorName(const std::string& vendor);

// displaySignature, microarchitecture, caches, tlbs, flags and hypervisor.
void AddDecodedJson(nlohmann::ordered_json& j, const DecodedProcessor& d);

// "L2 unified: 512 KB, 8-way, 64-byte lines, shared by 2"
std::string CacheText(const CacheInfo& c);
// "L1 data, 4 KB pages: 64 entries, fully associative"
std::string TlbText(const TlbInfo& t);
std::string SignatureText(const DisplaySignature& s);
std::string HypervisorText(const DecodedProcessor& d);

}  // namespace vornix
