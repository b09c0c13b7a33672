// CPUID dumps as text: reading the common formats, and writing logical
// processors' leaves in the first of them. Hosted code, for the command,
// the tests and the fuzzer; never in the DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/processor.h"
#include "cpu/recorded_processor.h"

namespace vornix {

struct CpuidDump {
  // One record per logical processor, in the file's order; never empty
  // once read, and the first one's answers are the legacy answer's.
  std::vector<CpuidRecord> processors;
  std::optional<std::uint8_t> dir0;  // "Cyrix DIR0: xx"

  const CpuidRecord& First() const { return processors.front(); }
};

struct DumpResult {
  std::optional<CpuidDump> dump;
  std::string error;    // set when dump is empty: "file:line: what"
  int errorNumber = 0;  // the system's errno where it refused the file, 0 where its bytes are no dump
};

// A dump of a 1,024-thread machine is 5 to 9 MB in the formats read (8.7 KB
// a processor at most in the collections, with their prose; cpuid -r's
// lines are longer): room for that with a margin, and a stop for a file,
// or a compressed stream, that is no dump.
inline constexpr std::size_t kMaxDumpBytes = 32u << 20;

// Reads lines of four formats, and ignores every other line:
//   CPUID 00000001: 00000673-00000000-00000000-0387F9FF   (the big collections)
//      0x00000001 0x00: eax=0x00000673 ebx=... ecx=... edx=...   (cpuid -r)
//   basic_cpuid[1]=00000673 00000000 00000000 0387f9ff     (libcpuid; ext_cpuid[n])
//   5 b 0 1 0 => 5 f 201 0   (hwloc-gather-cpuid: which of EAX EBX ECX EDX
//                             were set, their values, "=>", the answer)
// Subleaves: a "[SL nn]" mark or, unmarked, the repeated lines of a leaf in
// the collections; cpuid -r's second column; libcpuid's intel_fn4[n],
// intel_fn11[n], intel_fn12h[n], intel_fn14h[n] and amd_fn8000001dh[n].
// Every logical processor recorded is kept, one record each: a block starts
// at a per-processor header ("------[ CPUID Registers / Logical CPU #n ]",
// "------[ Logical CPU #n ]", "CPUID Registers (CPU #n):", cpuid -r's
// "CPU n:") or where leaf 0 comes round again. Each must have leaf 0.
// A "Linux flags: fpu vme ..." line in a block is the kernel's flags line
// for that processor; "XCR0: 00000000000002E7" its XCR0, and "Linux
// XCOMP_PERM: ..." the state the system granted the recording process.
DumpResult ParseDump(std::string_view text, std::string_view source);

// ParseDump on a file ("-" is standard input), with the size and binary
// checks, unpacked first where it is a gzip or xz stream (told by its first
// bytes). A folder is hwloc-gather-cpuid's: its files pu0, pu1, ... one
// logical processor each, in their numbers' order. A leading UTF-8
// byte-order mark and LF, CRLF or CR line ends are all accepted.
DumpResult ReadDump(const std::string& path);
// The same where "-" is a file's name too.
DumpResult ReadDumpFile(const std::string& path);
// The same on an open stream, read to its end and left open; `source`
// names it in the messages.
DumpResult ReadDump(std::FILE* file, const std::string& source);

// A file opened for reading without waiting: a named pipe (FIFO) is
// refused, as is anything but a regular file, a character device or a pipe
// the caller was handed (/dev/stdin, /dev/fd/N). Null with the errno and
// the sentence (naming the path) where it is not opened.
std::FILE* OpenToRead(const std::string& path, int& error, std::string& why);

// One logical processor's answers, as --dump writes them: standard leaves 0
// to the highest, the hypervisor's where leaf 1 says there is one, and
// extended ones from 0x80000000 (Transmeta's and Centaur's ranges on their
// parts). The leaves whose subleaves the catalogue walks come with every
// subleaf up to the end each one reports (cpu/leaf_catalogue.h). Then what
// the processor tells of its system: XCR0 and the grant (where OSXSAVE is
// set) and the kernel's flags line.
CpuidRecord RecordProcessor(Processor& cpu);

// The Cyrix configuration register, read on Cyrix parts only (nothing
// else is behind those ports) and where the platform allows the ports.
std::optional<std::uint8_t> RecordDir0(Processor& cpu);

// The collections' format, after a first line naming the version that
// wrote it: one block per logical processor under its
// "------[ CPUID Registers / Logical CPU #n ]------" header, the
// enumerated leaves' subleaves marked "[SL nn]" and, where they were read,
// the "XCR0:", "Linux XCOMP_PERM:" and "Linux flags:" lines; then the DIR0
// line.
std::string FormatDump(const std::vector<CpuidRecord>& processors, std::optional<std::uint8_t> dir0);

}  // namespace vornix
