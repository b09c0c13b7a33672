#include "platform/kernel_flags.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#endif

namespace vornix {

#if defined(__linux__)
namespace {

// The value after "key<blanks>:", or nothing when the line is not that key's.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key) return std::nullopt;
  std::size_t i = key.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == key.size() || i >= line.size() || line[i] != ':') return std::nullopt;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

// The kernel writes /proc/cpuinfo as it is read, a processor's block at a
// time: a read asks it for the next block wherever what it has written is
// less than the read wants. Read first for less than any block up to its
// flags line, then in steps shorter than what any block has after that
// line (its bugs, bogomips, clflush, cache alignment, address sizes and
// power management lines), a read stopped at the line's end leaves the
// second block unwritten: half the cost of the first question here.
constexpr std::size_t kFirstRead = 512;
constexpr std::size_t kReadOn = 128;

// /proc/cpuinfo line by line, `chunk` bytes a read after a first read of
// `first`: `each` sees every whole line and says whether to read on.
template <typename Each>
bool ReadCpuinfo(const char* path, std::size_t first, std::size_t chunk, const Each& each) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string pending;
  // On the heap: this runs beside the walkers, where a stack that cannot
  // grow under a tight address-space limit would fault, not throw. Not
  // cleared first: only what the kernel writes is touched.
  const std::unique_ptr<char[]> buffer(new char[first > chunk ? first : chunk]);
  bool more = true;
  for (std::size_t want = first; more; want = chunk) {
    const ssize_t n = read(fd, buffer.get(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer.get(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; more && (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      more = each(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
  }
  // A last line without its end is still a line, as the reader name by name
  // takes it.
  if (more && !pending.empty()) each(std::string_view(pending));
  close(fd);
  return true;
}

}  // namespace

std::map<unsigned, std::string> KernelFlagLines(const char* path) {
  std::map<unsigned, std::string> lines;
  std::optional<unsigned> processor;
  ReadCpuinfo(path, 65536, 65536, [&](std::string_view line) {
    if (const auto n = ValueOf(line, "processor")) {
      processor = static_cast<unsigned>(std::strtoul(std::string(*n).c_str(), nullptr, 10));
    } else if (const auto flags = ValueOf(line, "flags"); flags && processor) {
      lines.emplace(*processor, std::string(*flags));
      processor.reset();
    }
    return true;
  });
  return lines;
}

std::optional<std::string> FirstKernelFlagLine(const char* path) {
  std::optional<std::string> first;
  ReadCpuinfo(path, kFirstRead, kReadOn, [&](std::string_view line) {
    if (const auto flags = ValueOf(line, "flags")) first.emplace(*flags);
    return !first;
  });
  return first;
}

bool EachFirstKernelFlag(KernelFlagVisit visit, void* context, const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kFirstRead];
  char key[8];  // a line's key up to its colon, blanks left out
  std::size_t keyLength = 0;
  char name[64];
  std::size_t nameLength = 0;
  enum { kKey, kOtherValue, kFlags, kDone } where = kKey;
  for (std::size_t want = sizeof buffer; where != kDone; want = kReadOn) {
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && where != kDone; ++i) {
      const char c = buffer[i];
      if (where == kKey) {
        if (c == '\n') {
          keyLength = 0;
        } else if (c == ':') {
          where = keyLength == 5 && std::memcmp(key, "flags", 5) == 0 ? kFlags : kOtherValue;
        } else if (c != ' ' && c != '\t') {
          if (keyLength < sizeof key) key[keyLength] = c;
          ++keyLength;
        }
      } else if (where == kOtherValue) {
        if (c == '\n') where = kKey, keyLength = 0;
      } else if (c == ' ' || c == '\t' || c == '\n') {
        if (nameLength > 0 && nameLength <= sizeof name) visit(name, nameLength, context);
        nameLength = 0;
        if (c == '\n') where = kDone;
      } else {
        if (nameLength < sizeof name) name[nameLength] = c;
        ++nameLength;
      }
    }
  }
  close(fd);
  if (where == kFlags && nameLength > 0 && nameLength <= sizeof name) visit(name, nameLength, context);
  return where == kFlags || where == kDone;
}

#else

std::map<unsigned, std::string> KernelFlagLines(const char*) { return {}; }
std::optional<std::string> FirstKernelFlagLine(const char*) { return std::nullopt; }
bool EachFirstKernelFlag(KernelFlagVisit, void*, const char*) { return false; }

#endif

}  // namespace vornix
