// The system's own description of its online logical processors, for the
// processors a walk cannot visit (an affinity mask, a container's cpuset).
// Hosted code, never in the DLL; read with the rest of the system's word
// (platform/system_info.h).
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
    int id = -1;         // the system's number for it among those of its level and type; -1 where not told
  };
  std::vector<Cache> caches;
  int die = -1;     // die_id; -1 where not told
  int coreId = -1;  // core_id, within its package and die; -1 where not told
};

// "0-3,8" as numbers, in order and each once; empty for text that is not
// such a list.
std::vector<unsigned> ProcessorList(const std::string& text);

}  // namespace vornix
