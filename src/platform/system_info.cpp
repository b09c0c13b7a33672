#include "platform/system_info.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

namespace vornix {

std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // A list names at most every possible processor; a bound keeps a
  // nonsense range from taking all memory.
  constexpr unsigned kMostProcessors = 1u << 16;
  // The ranges first, merged: a list that repeats a range of thousands
  // thousands of times costs its length, not their product.
  std::vector<std::pair<unsigned, unsigned>> ranges;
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
    ranges.emplace_back(first, last);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<unsigned> cpus;
  unsigned next = 0;  // the first processor not yet listed
  for (const auto& [first, last] : ranges) {
    for (unsigned cpu = std::max(first, next); cpu <= last; ++cpu) cpus.push_back(cpu);
    next = std::max(next, last + 1);
  }
  return cpus;
}

std::vector<unsigned> ProcessorList(const std::string& text) {
  return ParseCpuList(text).value_or(std::vector<unsigned>{});
}

std::string CpuRanges(std::vector<unsigned> cpus) {
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(cpus[i]) + (j > i ? "-" + std::to_string(cpus[j]) : "");
    i = j + 1;
  }
  return text;
}

std::vector<unsigned> Within(const std::vector<unsigned>& cpus, const std::vector<unsigned>& bound) {
  std::vector<unsigned> kept;
  std::set_intersection(cpus.begin(), cpus.end(), bound.begin(), bound.end(), std::back_inserter(kept));
  return kept;
}

}  // namespace vornix
