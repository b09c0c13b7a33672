// Every logical processor in a row of its own (--processors, JSON
// "processors"), the NUMA nodes, and the frequencies the processor states
// and the kernel's limits, each with where it comes from.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "decode/decode.h"
#include "platform/system_info.h"

namespace vornix {

struct ProcessorDetail {
  std::vector<ProcessorPlace> places;  // one for each processor read
  std::vector<unsigned> numbers;       // the system's number of each (a dump's: its order)
  // Under a mask, the online processors not read, placed by the system's
  // description (DecodedMachine::notRead).
  std::map<unsigned, ProcessorPlace> notRead;
  std::optional<SystemProcessors> system;  // this machine's; none for a dump
  std::optional<StatedFrequencies> stated;
};

// One row per processor: read, online but not read, or offline.
struct ProcessorRow {
  unsigned number = 0;
  bool online = true;
  bool read = true;  // on itself; not read, its place (if any) is the system's, its APIC ID and type unknown
  const ProcessorPlace* place = nullptr;  // empty where neither read nor placed by the system
  std::optional<unsigned> node;
  std::optional<SystemProcessors::Limits> cpufreq;
};
std::vector<ProcessorRow> ProcessorRows(const ProcessorDetail& d);
// "L1d", "L1i", "L2": a cache's short name, as lscpu heads its columns.
std::string CacheName(unsigned level, CacheType type);


// "processors", "numaNodes" (where the system tells them) and "frequencies".
void AddProcessorsJson(nlohmann::ordered_json& j, const ProcessorDetail& d);
// The report's "NUMA nodes", "Online", "Offline" and "Frequencies" lines,
// those the source tells: label and text of each.
std::vector<std::pair<std::string, std::string>> ProcessorLines(const ProcessorDetail& d);
// The kernel's word on each hardware flaw it knows, "name: text", for the
// report's end; none for a dump.
std::vector<std::string> VulnerabilityLines(const ProcessorDetail& d);
// --processors: the table, a header and a line per processor.
std::string ProcessorTable(const ProcessorDetail& d);

}  // namespace vornix
