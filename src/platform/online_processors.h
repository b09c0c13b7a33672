// The system's own description of its online logical processors, for the
// processors a walk cannot visit (an affinity mask, a container's cpuset).
// Hosted code, never in the DLL.
#pragma once

#include <string>
#include <vector>

namespace vornix {

struct OnlineProcessor {
  unsigned cpu = 0;      // the system's number
  int package = -1;      // -1 where not told
  std::string core;      // the processors of its core, as the system lists them ("0,8")
  struct Cache {
    unsigned level = 0;
    char type = 'U';     // 'D'ata, 'I'nstruction, 'U'nified
    unsigned sizeKb = 0;
    std::string sharedWith;  // the processors on it, as the system lists them ("0-7")
    unsigned sharers = 0;
  };
  std::vector<Cache> caches;
};

// Every online processor in the system's order; empty where the system
// describes none (Linux's /sys/devices/system/cpu elsewhere absent).
std::vector<OnlineProcessor> OnlineProcessors();

// "0-3,8" as numbers; empty for text that is not such a list.
std::vector<unsigned> ProcessorList(const std::string& text);

}  // namespace vornix
