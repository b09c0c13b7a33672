// What the system says of its processors beside what they say of
// themselves: which it knows and which are online, where each online one
// sits, its NUMA nodes, and the kernel's frequency limits and its word on
// the hardware's flaws. Linux's /sys; nothing elsewhere. Hosted code, for
// the command and the decoded view.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/online_processors.h"

namespace vornix {

struct SystemProcessors {
  bool known = false;              // the system told anything at all
  std::string root;                // the tree it was read from ("/sys")
  // Each list in order, each processor once, and only processors the system
  // has a folder for (cpuN): a list can name more than the system holds.
  std::vector<unsigned> present;   // every processor it knows, online or not
  std::vector<unsigned> online;
  // Each processor whose place the system tells (its package at least),
  // online or not (Linux tells none of an offline one's, but one may be
  // coming online), in the system's order.
  std::vector<OnlineProcessor> described;
  // Whether `described` holds each one's die, core and caches besides its
  // package: a walk that reads every online processor needs only the
  // package (CompletePlaces reads the rest).
  bool placesInFull = false;
  struct Node {
    unsigned id = 0;
    std::vector<unsigned> processors;
  };
  std::vector<Node> nodes;  // empty where the system tells of none
  // cpufreq's cpuinfo_min_freq and cpuinfo_max_freq, in kHz.
  struct Limits {
    std::optional<std::uint64_t> minKhz;
    std::optional<std::uint64_t> maxKhz;
  };
  std::map<unsigned, Limits> cpufreq;  // by processor, where the kernel has a driver
  // The kernel's word on each speculative-execution and other hardware
  // flaw it knows (cpu/vulnerabilities/NAME), by name: "Not affected",
  // "Mitigation: ...", "Vulnerable...".
  std::vector<std::pair<std::string, std::string>> vulnerabilities;
};

// How much of each processor's place to read: all of it, or only what a
// walk from the calling thread leaves to the system: each one's package,
// and the rest where the thread may not run on every online processor.
enum class PlacesRead { InFull, ForTheWalk };

// From the tree under `root` ("/sys" on the system itself).
SystemProcessors ReadSystemProcessors(const std::string& root = "/sys", PlacesRead places = PlacesRead::InFull);

// The die, core and caches of each processor `s` describes by its package
// alone, read now; nothing where `s` holds them already.
void CompletePlaces(SystemProcessors& s);

// The online list alone, bounded as ReadSystemProcessors bounds it: to see
// whether it changed since. Nothing where it cannot be read.
std::optional<std::vector<unsigned>> ReadOnlineProcessors(const std::string& root = "/sys");

// The kernel's lists of processors: "0-3,8,10-11\n", in order and each
// once, in time linear in the text; empty for an empty list, nothing for
// one that does not parse or names a processor past 65535.
std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text);

// "0-3,8,10-11": the system's list form of any processors, each once and
// in order; empty for none.
std::string CpuRanges(std::vector<unsigned> cpus);

// Those of `cpus` that are also in `bound` (both in order).
std::vector<unsigned> Within(const std::vector<unsigned>& cpus, const std::vector<unsigned>& bound);

}  // namespace vornix
