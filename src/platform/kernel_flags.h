// What the running kernel says each processor may be used for: Linux's
// "flags" lines in /proc/cpuinfo, read as text. Judging them is the decoded
// view's business; hosted code, never in the DLL.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace vornix {

// Where Linux prints them; the calls read any file of its form.
inline constexpr const char* kCpuinfo = "/proc/cpuinfo";

// Every processor's flags line, by the system's number for the processor,
// names between single blanks; empty where the kernel's view cannot be read
// (no /proc, another system).
std::map<unsigned, std::string> KernelFlagLines(const char* path = kCpuinfo);

// The flags line the kernel lists first, reading no further than it: what
// a dispatcher asks for at its first question.
std::optional<std::string> FirstKernelFlagLine(const char* path = kCpuinfo);

// The same line's names one by one, read with no allocation and no lock
// (vornix_feature may be asked from a signal handler); false where the
// kernel's view cannot be read. A name too long for any flag is passed over.
using KernelFlagVisit = void (*)(const char* name, std::size_t length, void* context);
bool EachFirstKernelFlag(KernelFlagVisit visit, void* context, const char* path = kCpuinfo);

}  // namespace vornix
