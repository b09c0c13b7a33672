// Linux's /sys/devices/system: cpu/present and cpu/online, each online
// processor's cpu/cpuN/topology and cpu/cpuN/cache, node/possible (or
// node/online) and node/nodeN/cpulist, cpu/cpuN/cpufreq/cpuinfo_{min,max}_freq,
// and cpu/vulnerabilities/*.
// readdir of an i386 build must take 64-bit inode numbers, as /sys's are.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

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

// The file's one line, without its line end; empty where unreadable.
std::string Line(const std::string& path) {
  std::string text = ReadSmallFile(path).value_or("");
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  if (!text || text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  if (errno == ERANGE || (*end != '\n' && *end != '\0')) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// A number that /sys writes as a small signed int ("0", "-1"); -1 where absent.
int ReadId(const std::string& path) {
  const std::string text = Line(path);
  if (text.empty()) return -1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<int>(value);
}

// The numbers N of the folder's entries named `prefix`N, in order: what the
// system holds, whatever its lists say. Nothing where it cannot be listed.
std::optional<std::vector<unsigned>> Numbered(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<unsigned> numbers;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (digits.size() > 1 && digits[0] == '0') continue;
    numbers.push_back(static_cast<unsigned>(std::atoi(digits.c_str())));
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A list bounded by the folders the system has for its members.
std::optional<std::vector<unsigned>> Bounded(std::optional<std::vector<unsigned>> list,
                                             const std::optional<std::vector<unsigned>>& folders) {
  if (list && folders) list = Within(*list, *folders);
  return list;
}

// Where one online processor sits, as its folder tells; nothing without its package.
std::optional<OnlineProcessor> Describe(const std::string& cpuDir, unsigned cpu) {
  const std::string dir = cpuDir + "/cpu" + std::to_string(cpu) + "/";
  OnlineProcessor p;
  p.cpu = cpu;
  p.package = ReadId(dir + "topology/physical_package_id");
  if (p.package < 0) return std::nullopt;
  p.die = ReadId(dir + "topology/die_id");
  p.coreId = ReadId(dir + "topology/core_id");
  p.core = Line(dir + "topology/core_cpus_list");
  if (p.core.empty()) p.core = Line(dir + "topology/thread_siblings_list");  // before Linux 5.5
  for (unsigned index = 0; index < 32; ++index) {
    const std::string cache = dir + "cache/index" + std::to_string(index) + "/";
    const int level = ReadId(cache + "level");
    if (level < 0) break;
    OnlineProcessor::Cache c;
    c.level = static_cast<unsigned>(level);
    const std::string type = Line(cache + "type");
    c.type = type == "Data" ? 'D' : type == "Instruction" ? 'I' : 'U';
    c.sizeKb = static_cast<unsigned>(std::atoi(Line(cache + "size").c_str()));  // "32K"
    c.sharedWith = Line(cache + "shared_cpu_list");
    c.sharers = static_cast<unsigned>(ProcessorList(c.sharedWith).size());
    c.id = ReadId(cache + "id");
    p.caches.push_back(std::move(c));
  }
  return p;
}

}  // namespace

std::optional<std::vector<unsigned>> ReadOnlineProcessors(const std::string& root) {
  const std::string cpuDir = root + "/devices/system/cpu";
  return Bounded(ReadCpuList(cpuDir + "/online"), Numbered(cpuDir, "cpu"));
}

SystemProcessors ReadSystemProcessors(const std::string& root) {
  SystemProcessors s;
  s.root = root;
  const std::string cpuDir = root + "/devices/system/cpu";
  const std::optional<std::vector<unsigned>> folders = Numbered(cpuDir, "cpu");
  if (auto present = Bounded(ReadCpuList(cpuDir + "/present"), folders)) {
    s.present = std::move(*present);
    s.known = true;
  }
  if (auto online = Bounded(ReadCpuList(cpuDir + "/online"), folders)) {
    s.online = std::move(*online);
    s.known = true;
  }
  // Those listed offline too: one may come online while the others are read.
  std::vector<unsigned> known;
  std::set_union(s.present.begin(), s.present.end(), s.online.begin(), s.online.end(), std::back_inserter(known));
  for (const unsigned cpu : known) {
    if (auto p = Describe(cpuDir, cpu)) s.described.push_back(std::move(*p));
  }
  // The nodes the kernel may have (or, where it does not say, those online),
  // then each one's processors.
  const std::string nodeDir = root + "/devices/system/node";
  const std::optional<std::vector<unsigned>> nodeFolders = Numbered(nodeDir, "node");
  std::optional<std::vector<unsigned>> nodes = Bounded(ReadCpuList(nodeDir + "/possible"), nodeFolders);
  if (!nodes) nodes = Bounded(ReadCpuList(nodeDir + "/online"), nodeFolders);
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
