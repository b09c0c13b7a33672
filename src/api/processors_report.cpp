#include "processors_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "decoded_report.h"

namespace vornix {

std::string CacheName(unsigned level, CacheType type) {
  return "L" + std::to_string(level) +
         (type == CacheType::Data ? "d" : type == CacheType::Instruction ? "i" : type == CacheType::Trace ? "t" : "");
}

namespace {

const char* KindColumn(CoreKind kind) {
  switch (kind) {
    case CoreKind::Performance: return "P";
    case CoreKind::Efficiency: return "E";
    case CoreKind::LowPowerEfficiency: return "LP-E";
    case CoreKind::Uniform: return "-";
  }
  return "-";
}

// Rounded to the nearest: cpufreq's 2899999 kHz is 2900 MHz.
std::optional<std::uint64_t> Mhz(const std::optional<std::uint64_t>& khz) {
  return khz ? std::optional<std::uint64_t>(*khz / 1000 + (*khz % 1000 >= 500)) : std::nullopt;
}

// The caches any processor uses, by level, data before instruction.
std::vector<std::pair<unsigned, CacheType>> CacheColumns(const std::vector<ProcessorRow>& rows) {
  std::set<std::pair<unsigned, CacheType>> kinds;
  for (const ProcessorRow& r : rows) {
    if (r.place == nullptr) continue;
    for (const CacheUse& c : r.place->caches) kinds.insert({c.level, c.type});
  }
  return {kinds.begin(), kinds.end()};
}

// The kernel's widest limits over the processors.
std::optional<SystemProcessors::Limits> KernelLimits(const ProcessorDetail& d) {
  if (!d.system || d.system->cpufreq.empty()) return std::nullopt;
  SystemProcessors::Limits all;
  for (const auto& [cpu, l] : d.system->cpufreq) {
    if (l.minKhz && (!all.minKhz || *l.minKhz < *all.minKhz)) all.minKhz = l.minKhz;
    if (l.maxKhz && (!all.maxKhz || *l.maxKhz > *all.maxKhz)) all.maxKhz = l.maxKhz;
  }
  return all;
}

}  // namespace

std::vector<ProcessorRow> ProcessorRows(const ProcessorDetail& d) {
  std::map<unsigned, ProcessorRow> rows;
  for (std::size_t i = 0; i < d.places.size() && i < d.numbers.size(); ++i) {
    rows[d.numbers[i]] = {d.numbers[i], true, true, &d.places[i], {}, {}};
  }
  if (d.system) {
    const std::set<unsigned> online(d.system->online.begin(), d.system->online.end());
    auto placed = [&d](unsigned cpu) -> const ProcessorPlace* {
      const auto it = d.notRead.find(cpu);
      return it != d.notRead.end() ? &it->second : nullptr;
    };
    for (const unsigned cpu : d.system->present) {
      if (rows.count(cpu) == 0) {
        const bool on = online.count(cpu) > 0;
        rows[cpu] = {cpu, on, false, on ? placed(cpu) : nullptr, {}, {}};
      }
    }
    for (const unsigned cpu : d.system->online) {
      if (rows.count(cpu) == 0) rows[cpu] = {cpu, true, false, placed(cpu), {}, {}};
    }
    for (const SystemProcessors::Node& node : d.system->nodes) {
      for (const unsigned cpu : node.processors) {
        if (auto it = rows.find(cpu); it != rows.end()) it->second.node = node.id;
      }
    }
    for (const auto& [cpu, limits] : d.system->cpufreq) {
      if (auto it = rows.find(cpu); it != rows.end()) it->second.cpufreq = limits;
    }
  }
  std::vector<ProcessorRow> out;
  for (auto& [cpu, row] : rows) out.push_back(row);
  return out;
}


void AddProcessorsJson(nlohmann::ordered_json& j, const ProcessorDetail& d) {
  using json = nlohmann::ordered_json;
  auto orNull = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  json rows = json::array();
  for (const ProcessorRow& r : ProcessorRows(d)) {
    json row = {{"processor", r.number}, {"online", r.online}, {"read", r.read}};
    if (d.system) row["node"] = orNull(r.node);
    if (r.place != nullptr) {
      const ProcessorPlace& p = *r.place;
      row["package"] = p.package;
      row["die"] = orNull(p.die);
      row["core"] = p.core;
      row["thread"] = p.thread;
      row["coreType"] = r.read ? json(CoreKindName(p.type)) : json(nullptr);
      row["apicId"] = r.read ? json(p.apicId) : json(nullptr);
      json caches = json::array();
      for (const CacheUse& c : p.caches) {
        caches.push_back({{"level", c.level}, {"type", CacheTypeName(c.type)}, {"index", c.index}});
      }
      row["caches"] = caches;
    } else {
      for (const char* key : {"package", "die", "core", "thread", "coreType", "apicId", "caches"}) row[key] = nullptr;
    }
    if (d.system) {
      row["minMhz"] = r.cpufreq ? orNull(Mhz(r.cpufreq->minKhz)) : json(nullptr);
      row["maxMhz"] = r.cpufreq ? orNull(Mhz(r.cpufreq->maxKhz)) : json(nullptr);
    }
    rows.push_back(row);
  }
  j["processors"] = rows;
  if (d.system && !d.system->nodes.empty()) {
    json nodes = json::array();
    for (const SystemProcessors::Node& n : d.system->nodes) nodes.push_back({{"node", n.id}, {"processors", n.processors}});
    j["numaNodes"] = nodes;
  }
  json f = json::object();
  auto add = [&f](const char* key, const auto& mhz, const char* source) {
    if (mhz) f[key] = {{"mhz", *mhz}, {"source", source}};
  };
  if (d.stated) {
    add("base", d.stated->baseMhz, "cpuid leaf 0x16");
    add("maximum", d.stated->maxMhz, "cpuid leaf 0x16");
    add("bus", d.stated->busMhz, "cpuid leaf 0x16");
  }
  if (const auto limits = KernelLimits(d)) {
    add("kernelMinimum", Mhz(limits->minKhz), "cpufreq");
    add("kernelMaximum", Mhz(limits->maxKhz), "cpufreq");
  }
  j["frequencies"] = f;
}

std::vector<std::pair<std::string, std::string>> ProcessorLines(const ProcessorDetail& d) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (d.system && d.system->known) {
    std::vector<unsigned> offline;
    const std::set<unsigned> online(d.system->online.begin(), d.system->online.end());
    for (const unsigned cpu : d.system->present) {
      if (online.count(cpu) == 0) offline.push_back(cpu);
    }
    lines.emplace_back("Online", d.system->online.empty() ? "none told" : CpuRanges(d.system->online));
    lines.emplace_back("Offline", offline.empty() ? "none" : CpuRanges(offline));
    for (std::size_t i = 0; i < d.system->nodes.size(); ++i) {
      const SystemProcessors::Node& n = d.system->nodes[i];
      lines.emplace_back(i == 0 ? "NUMA nodes" : "", "node " + std::to_string(n.id) + ": " +
                                                         (n.processors.empty() ? "no processors"
                                                                               : CpuRanges(n.processors)));
    }
  }
  std::vector<std::string> parts;
  auto mhz = [](const char* what, const auto& v) {
    return v ? std::string(what) + " " + std::to_string(*v) + " MHz" : std::string();
  };
  if (d.stated) {
    std::string stated;
    for (const std::string& part : {mhz("base", d.stated->baseMhz), mhz("maximum", d.stated->maxMhz),
                                    mhz("bus", d.stated->busMhz)}) {
      if (part.empty()) continue;
      stated += (stated.empty() ? "" : ", ") + part;
    }
    parts.push_back(stated + " (cpuid leaf 0x16)");
  }
  if (const auto limits = KernelLimits(d)) {
    std::string kernel;
    for (const std::string& part : {mhz("minimum", Mhz(limits->minKhz)), mhz("maximum", Mhz(limits->maxKhz))}) {
      if (part.empty()) continue;
      kernel += (kernel.empty() ? "" : ", ") + part;
    }
    parts.push_back(kernel + " (cpufreq)");
  }
  for (std::size_t i = 0; i < parts.size(); ++i) lines.emplace_back(i == 0 ? "Frequencies" : "", parts[i]);
  return lines;
}

std::vector<std::string> VulnerabilityLines(const ProcessorDetail& d) {
  std::vector<std::string> lines;
  if (!d.system) return lines;
  for (const auto& [name, text] : d.system->vulnerabilities) lines.push_back(name + ": " + text);
  return lines;
}

std::string ProcessorTable(const ProcessorDetail& d) {
  const std::vector<ProcessorRow> rows = ProcessorRows(d);
  const auto columns = CacheColumns(rows);
  const bool system = d.system.has_value();
  const bool hybrid = std::any_of(rows.begin(), rows.end(), [](const ProcessorRow& r) {
    return r.place != nullptr && r.read && r.place->type != CoreKind::Uniform;
  });
  const bool freq = system && !d.system->cpufreq.empty();
  const bool dies = std::any_of(rows.begin(), rows.end(), [](const ProcessorRow& r) {
    return r.place != nullptr && r.place->die.has_value();
  });
  std::string caches;
  for (const auto& [level, type] : columns) caches += (caches.empty() ? "" : ":") + CacheName(level, type);
  std::vector<std::vector<std::string>> table;
  // Where the system placed processors the walk did not reach, which were read.
  const bool readColumn = !d.notRead.empty();
  std::vector<std::string> head = {"CPU", "ONLINE"};
  if (readColumn) head.push_back("READ");
  if (system) head.push_back("NODE");
  head.push_back("PACKAGE");
  if (dies) head.push_back("DIE");
  for (const char* h : {"CORE", "THREAD"}) head.push_back(h);
  if (hybrid) head.push_back("TYPE");
  head.push_back("APIC");
  if (!columns.empty()) head.push_back(caches);
  if (freq) {
    head.push_back("MINMHZ");
    head.push_back("MAXMHZ");
  }
  table.push_back(head);
  auto text = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  for (const ProcessorRow& r : rows) {
    std::vector<std::string> row = {std::to_string(r.number), r.online ? "yes" : "no"};
    if (readColumn) row.push_back(r.read ? "yes" : "no");
    if (system) row.push_back(text(r.node));
    const ProcessorPlace* p = r.place;
    row.push_back(p ? std::to_string(p->package) : "-");
    if (dies) row.push_back(p ? text(p->die) : "-");
    row.push_back(p ? std::to_string(p->core) : "-");
    row.push_back(p ? std::to_string(p->thread) : "-");
    if (hybrid) row.push_back(p && r.read ? KindColumn(p->type) : "-");
    row.push_back(p && r.read ? std::to_string(p->apicId) : "-");
    if (!columns.empty()) {
      std::string ids;
      for (const auto& [level, type] : columns) {
        std::string id = "-";
        if (p) {
          for (const CacheUse& c : p->caches) {
            if (c.level == level && c.type == type) id = std::to_string(c.index);
          }
        }
        ids += (ids.empty() ? "" : ":") + id;
      }
      row.push_back(p ? ids : "-");
    }
    if (freq) {
      row.push_back(r.cpufreq ? text(Mhz(r.cpufreq->minKhz)) : "-");
      row.push_back(r.cpufreq ? text(Mhz(r.cpufreq->maxKhz)) : "-");
    }
    table.push_back(row);
  }
  // Numbers to the right, as lscpu -e has them; the cache column to the left.
  std::vector<std::size_t> width(head.size(), 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool left = head[c] == caches || head[c] == "ONLINE" || head[c] == "READ" || head[c] == "TYPE";
      const std::string pad(width[c] - row[c].size(), ' ');
      if (c > 0) line += ' ';
      line += left ? row[c] + (c + 1 < row.size() ? pad : "") : pad + row[c];
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace vornix
