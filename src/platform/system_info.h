// What the system says of its processors beside what they say of
// themselves: which it knows and which are online, its NUMA nodes, and the
// kernel's frequency limits and its word on the hardware's flaws. Linux's /sys; nothing elsewhere. Hosted code,
// for the command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornix {

struct SystemProcessors {
  bool known = false;              // the system told anything at all
  std::vector<unsigned> present;   // every processor it knows, online or not
  std::vector<unsigned> online;
  struct Node {
    unsigned id = 0;
    std::vector<unsigned> processors;
  };
  std::vector<Node> nodes;  // empty where the system tells of none
  // cpufreq's cpuinfo_min_freq and cpuinfo_max_freq, in kHz.
  struct Limits {
    std::optional<unsigned> minKhz;
    std::optional<unsigned> maxKhz;
  };
  std::map<unsigned, Limits> cpufreq;  // by processor, where the kernel has a driver
  // The kernel's word on each speculative-execution and other hardware
  // flaw it knows (cpu/vulnerabilities/NAME), by name: "Not affected",
  // "Mitigation: ...", "Vulnerable...".
  std::vector<std::pair<std::string, std::string>> vulnerabilities;
};

// From the tree under `root` ("/sys" on the system itself).
SystemProcessors ReadSystemProcessors(const std::string& root = "/sys");

// The kernel's lists of processors: "0-3,8,10-11\n"; empty for an empty
// list, nothing for one that does not parse.
std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text);

}  // namespace vornix
