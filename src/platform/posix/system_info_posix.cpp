// Linux's /sys/devices/system: cpu/present and cpu/online, node/possible and
// node/nodeN/cpulist, cpu/cpuN/cpufreq/cpuinfo_{min,max}_freq, and
// cpu/vulnerabilities/*.
// readdir of an i386 build must take 64-bit inode numbers, as /sys's are.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/system_info.h"

namespace vornix {
namespace {

// A small file of /sys whole; nothing where it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

std::optional<std::vector<unsigned>> ReadCpuList(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  return text ? ParseCpuList(*text) : std::nullopt;
}

std::optional<unsigned> ReadNumber(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text->c_str(), &end, 10);
  if (end == text->c_str() || (*end != '\n' && *end != '\0') || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace

SystemProcessors ReadSystemProcessors(const std::string& root) {
  SystemProcessors s;
  const std::string cpuDir = root + "/devices/system/cpu";
  if (auto present = ReadCpuList(cpuDir + "/present")) {
    s.present = std::move(*present);
    s.known = true;
  }
  if (auto online = ReadCpuList(cpuDir + "/online")) {
    s.online = std::move(*online);
    s.known = true;
  }
  // The nodes the kernel may have, then each one's processors; a listing of
  // the folder would need 64-bit inode numbers of an i386 build.
  const std::string nodeDir = root + "/devices/system/node";
  std::optional<std::vector<unsigned>> nodes = ReadCpuList(nodeDir + "/possible");
  if (!nodes) nodes = ReadCpuList(nodeDir + "/online");
  for (const unsigned id : nodes ? *nodes : std::vector<unsigned>{}) {
    if (auto cpus = ReadCpuList(nodeDir + "/node" + std::to_string(id) + "/cpulist")) {
      s.nodes.push_back({id, std::move(*cpus)});
    }
  }
  for (const unsigned cpu : s.present.empty() ? s.online : s.present) {
    const std::string base = cpuDir + "/cpu" + std::to_string(cpu) + "/cpufreq/";
    SystemProcessors::Limits limits{ReadNumber(base + "cpuinfo_min_freq"), ReadNumber(base + "cpuinfo_max_freq")};
    if (limits.minKhz || limits.maxKhz) s.cpufreq[cpu] = limits;
  }
  // Every name the kernel has, as lscpu lists them: new kernels add some.
  const std::string vulnerabilityDir = cpuDir + "/vulnerabilities";
  if (DIR* dir = opendir(vulnerabilityDir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      std::optional<std::string> text = ReadSmallFile(vulnerabilityDir + "/" + name);
      if (!text) continue;
      while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
      // The kernel writes plain ASCII; whatever else stands there is no text for people.
      std::string clean = name;
      for (std::string* t : {&clean, &*text}) {
        for (char& c : *t) {
          if (c < 0x20 || c > 0x7E) c = '?';
        }
      }
      s.vulnerabilities.emplace_back(std::move(clean), std::move(*text));
    }
    closedir(dir);
    std::sort(s.vulnerabilities.begin(), s.vulnerabilities.end());
  }
  return s;
}

}  // namespace vornix
