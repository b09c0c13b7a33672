// Linux's /sys/devices/system: cpu/present and cpu/online, each online
// processor's cpu/cpuN/topology and cpu/cpuN/cache, node/possible (or
// node/online) and node/nodeN/cpulist, cpu/cpuN/cpufreq/cpuinfo_{min,max}_freq,
// and cpu/vulnerabilities/*.
// readdir of an i386 build must take 64-bit inode numbers, as /sys's are.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/system_info.h"

namespace vornix {
namespace {

// A small file of /sys whole, `path` taken from the folder `at` (AT_FDCWD
// for a path of its own); nothing where it cannot be read. Opened and read
// directly: a report reads some fifty such files, and each stream's buffer
// and status call would cost as much again.
std::optional<std::string> ReadSmallFileAt(int at, const char* path) {
  int fd;
  do {
    fd = openat(at, path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  bool failed = false;
  while (text.size() < (1u << 20)) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (failed) return std::nullopt;
  return text;
}

std::optional<std::string> ReadSmallFile(const std::string& path) { return ReadSmallFileAt(AT_FDCWD, path.c_str()); }

std::optional<std::vector<unsigned>> ReadCpuList(const std::string& path) {
  const std::optional<std::string> text = ReadSmallFile(path);
  return text ? ParseCpuList(*text) : std::nullopt;
}

// The file's one line, without its line end; empty where unreadable.
std::string Line(const std::string& path, int at = AT_FDCWD) {
  std::string text = ReadSmallFileAt(at, path.c_str()).value_or("");
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  return text;
}

std::optional<std::uint64_t> ReadNumber(const std::string& path, int at = AT_FDCWD) {
  const std::optional<std::string> text = ReadSmallFileAt(at, path.c_str());
  if (!text || text->empty() || (*text)[0] < '0' || (*text)[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  if (errno == ERANGE || (*end != '\n' && *end != '\0')) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// A number that /sys writes as a small signed int ("0", "-1"); -1 where absent.
int ReadId(const std::string& path, int at = AT_FDCWD) {
  const std::string text = Line(path, at);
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

// A folder to open files from: each file's path is then looked up from
// there, not from the root. -1 where there is none.
class Folder {
 public:
  explicit Folder(const std::string& path, int at = AT_FDCWD)
      : fd_(openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Its die, core and caches, from the processor's folder.
void ReadTheRestOfItsPlace(int dir, OnlineProcessor& p) {
  p.die = ReadId("topology/die_id", dir);
  p.coreId = ReadId("topology/core_id", dir);
  p.core = Line("topology/core_cpus_list", dir);
  if (p.core.empty()) p.core = Line("topology/thread_siblings_list", dir);  // before Linux 5.5
  p.caches.clear();
  for (unsigned index = 0; index < 32; ++index) {
    const std::string cache = "cache/index" + std::to_string(index) + "/";
    const int level = ReadId(cache + "level", dir);
    if (level < 0) break;
    OnlineProcessor::Cache c;
    c.level = static_cast<unsigned>(level);
    const std::string type = Line(cache + "type", dir);
    c.type = type == "Data" ? 'D' : type == "Instruction" ? 'I' : 'U';
    c.sizeKb = static_cast<unsigned>(std::atoi(Line(cache + "size", dir).c_str()));  // "32K"
    c.sharedWith = Line(cache + "shared_cpu_list", dir);
    c.sharers = static_cast<unsigned>(ProcessorList(c.sharedWith).size());
    c.id = ReadId(cache + "id", dir);
    p.caches.push_back(std::move(c));
  }
}

std::string FolderOf(unsigned cpu) { return "cpu" + std::to_string(cpu); }

// Where one online processor sits, as its folder under `cpus` tells;
// nothing without its package. The package alone unless `inFull`.
std::optional<OnlineProcessor> Describe(int cpus, unsigned cpu, bool inFull) {
  OnlineProcessor p;
  p.cpu = cpu;
  p.package = ReadId(FolderOf(cpu) + "/topology/physical_package_id", cpus);
  if (p.package < 0) return std::nullopt;
  if (inFull) {
    const Folder dir(FolderOf(cpu), cpus);
    if (dir.fd() >= 0) ReadTheRestOfItsPlace(dir.fd(), p);
  }
  return p;
}

// Whether the calling thread may run on every one of `online`: a walk from
// it then reads each, and needs the system's word on none of their places.
bool MayRunOnEvery(const std::vector<unsigned>& online) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  return std::all_of(online.begin(), online.end(), [&allowed](unsigned cpu) {
    return cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed);
  });
}

}  // namespace

std::optional<std::vector<unsigned>> ReadOnlineProcessors(const std::string& root) {
  const std::string cpuDir = root + "/devices/system/cpu";
  return Bounded(ReadCpuList(cpuDir + "/online"), Numbered(cpuDir, "cpu"));
}

SystemProcessors ReadSystemProcessors(const std::string& root, PlacesRead places) {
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
  s.placesInFull = places == PlacesRead::InFull || !MayRunOnEvery(s.online);
  const Folder cpus(cpuDir);
  for (const unsigned cpu : known) {
    if (auto p = Describe(cpus.fd(), cpu, s.placesInFull)) s.described.push_back(std::move(*p));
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
  // The folder first: without a driver it is not there, and one failed
  // look-up says so for both files.
  for (const unsigned cpu : s.present.empty() ? s.online : s.present) {
    const Folder base(FolderOf(cpu) + "/cpufreq", cpus.fd());
    if (base.fd() < 0) continue;
    SystemProcessors::Limits limits{ReadNumber("cpuinfo_min_freq", base.fd()), ReadNumber("cpuinfo_max_freq", base.fd())};
    if (limits.minKhz || limits.maxKhz) s.cpufreq[cpu] = limits;
  }
  // Every name the kernel has, as lscpu lists them: new kernels add some.
  const std::string vulnerabilityDir = cpuDir + "/vulnerabilities";
  if (DIR* dir = opendir(vulnerabilityDir.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      std::optional<std::string> text = ReadSmallFileAt(dirfd(dir), name.c_str());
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

void CompletePlaces(SystemProcessors& s) {
  if (s.placesInFull) return;
  const Folder cpus(s.root + "/devices/system/cpu");
  for (OnlineProcessor& p : s.described) {
    const Folder dir(FolderOf(p.cpu), cpus.fd());
    if (dir.fd() >= 0) ReadTheRestOfItsPlace(dir.fd(), p);
  }
  s.placesInFull = true;
}

}  // namespace vornix
