#include "platform/system_info.h"

#include <charconv>

namespace vornix {

std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::vector<unsigned> cpus;
  // A list names at most every possible processor; a bound keeps a
  // nonsense range from taking all memory.
  constexpr unsigned kMostProcessors = 1u << 16;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    unsigned first = 0, last = 0;
    const char* end = item.data() + item.size();
    auto [p, e] = std::from_chars(item.data(), end, first);
    if (e != std::errc() || p == item.data()) return std::nullopt;
    last = first;
    if (p != end) {
      if (*p != '-') return std::nullopt;
      const char* from = p + 1;
      auto [q, e2] = std::from_chars(from, end, last);
      if (e2 != std::errc() || q != end || q == from || last < first) return std::nullopt;
    }
    if (last >= kMostProcessors) return std::nullopt;
    for (unsigned cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace vornix
