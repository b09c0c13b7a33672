// CPUID dumps as text: reading the common formats, and writing this
// processor's leaves in the first of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cpu/processor.h"
#include "cpu/recorded_processor.h"

namespace vornix {

struct CpuidDump {
  std::map<std::uint32_t, CpuidRegs> leaves;  // the first processor's answer for each leaf (subleaf 0)
  SubleafMap subleaves;                       // and for subleaves 1 and up
  std::optional<std::uint8_t> dir0;           // "Cyrix DIR0: xx"
};

struct DumpResult {
  std::optional<CpuidDump> dump;
  std::string error;  // set when dump is empty: "file:line: what"
};

// Dumps of real processors are kilobytes; a file past this is not one.
inline constexpr std::size_t kMaxDumpBytes = 4u << 20;

// Reads lines of three formats, and ignores every other line:
//   CPUID 00000001: 00000673-00000000-00000000-0387F9FF   (the big collections)
//      0x00000001 0x00: eax=0x00000673 ebx=... ecx=... edx=...   (cpuid -r)
//   basic_cpuid[1]=00000673 00000000 00000000 0387f9ff     (libcpuid; ext_cpuid[n])
// Subleaves: a "[SL nn]" mark or, unmarked, the repeated lines of a leaf in
// the collections; cpuid -r's second column; libcpuid's intel_fn4[n],
// intel_fn11[n], intel_fn12h[n], intel_fn14h[n] and amd_fn8000001dh[n].
// Where every logical processor is recorded, the first one's answers count:
// leaf 0 coming round again starts the next processor.
DumpResult ParseDump(std::string_view text, std::string_view source);

// ParseDump on a file ("-" is standard input), with the size and binary
// checks. A leading UTF-8 byte-order mark and LF, CRLF or CR line ends are
// all accepted.
DumpResult ReadDump(const std::string& path);

// Standard leaves 0 to the highest and extended ones from 0x80000000, in
// the first format, plus the Cyrix register where it can be read. Leaves
// 4, 7, 0xB, 0xD, 0x14, 0x18 and 0x8000001D come with every subleaf up to
// the end each one reports, marked "[SL nn]".
std::string FormatDump(Processor& cpu);

}  // namespace vornix
