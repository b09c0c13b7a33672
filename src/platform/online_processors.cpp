// Linux tells each online processor's package, core siblings and caches
// under /sys/devices/system/cpu; other systems give an empty list.
#include "platform/online_processors.h"

#include <cstdio>
#include <cstdlib>

namespace vornix {
namespace {

#if defined(__linux__)
// A small file's first line, without its line end; empty where unreadable.
std::string FirstLine(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return "";
  char buffer[4096];
  std::string line;
  if (std::fgets(buffer, sizeof buffer, f) != nullptr) line = buffer;
  std::fclose(f);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}
#endif

}  // namespace

std::vector<unsigned> ProcessorList(const std::string& text) {
  std::vector<unsigned> cpus;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const unsigned long first = std::strtoul(p, &end, 10);
    if (end == p) return {};
    unsigned long last = first;
    p = end;
    if (*p == '-') {
      last = std::strtoul(p + 1, &end, 10);
      if (end == p + 1 || last < first || last - first > 65535) return {};
      p = end;
    }
    for (unsigned long cpu = first; cpu <= last; ++cpu) cpus.push_back(static_cast<unsigned>(cpu));
    if (*p == ',') ++p;
    else if (*p != '\0') return {};
  }
  return cpus;
}

std::vector<OnlineProcessor> OnlineProcessors() {
  std::vector<OnlineProcessor> online;
#if defined(__linux__)
  const std::string root = "/sys/devices/system/cpu/";
  for (const unsigned cpu : ProcessorList(FirstLine(root + "online"))) {
    const std::string dir = root + "cpu" + std::to_string(cpu) + "/";
    OnlineProcessor p;
    p.cpu = cpu;
    const std::string package = FirstLine(dir + "topology/physical_package_id");
    if (!package.empty()) p.package = std::atoi(package.c_str());
    p.core = FirstLine(dir + "topology/core_cpus_list");
    if (p.core.empty()) p.core = FirstLine(dir + "topology/thread_siblings_list");  // before Linux 5.5
    for (unsigned index = 0; index < 16; ++index) {
      const std::string cache = dir + "cache/index" + std::to_string(index) + "/";
      const std::string level = FirstLine(cache + "level");
      if (level.empty()) break;
      OnlineProcessor::Cache c;
      c.level = static_cast<unsigned>(std::atoi(level.c_str()));
      const std::string type = FirstLine(cache + "type");
      c.type = type == "Data" ? 'D' : type == "Instruction" ? 'I' : 'U';
      c.sizeKb = static_cast<unsigned>(std::atoi(FirstLine(cache + "size").c_str()));  // "32K"
      c.sharedWith = FirstLine(cache + "shared_cpu_list");
      c.sharers = static_cast<unsigned>(ProcessorList(c.sharedWith).size());
      p.caches.push_back(c);
    }
    online.push_back(std::move(p));
  }
#endif
  return online;
}

}  // namespace vornix
