#include "cpu/dump.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cpu/compressed.h"
#include "cpu/leaf_catalogue.h"
#include "cpu/vendor.h"
#include "vornix/version.h"

namespace vornix {
namespace {

// strerror's text without its shared buffer: files are read on several threads.
std::string ErrorText(int error) { return std::generic_category().message(error); }


// Each byte's value as a hex digit, 16 for the others: a table, since
// branching on the digits dominates reading a dump of hundreds of processors.
constexpr std::array<std::uint8_t, 256> kDigits = [] {
  std::array<std::uint8_t, 256> digits{};
  for (unsigned c = 0; c < 256; ++c) {
    digits[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
  }
  return digits;
}();
constexpr unsigned Digit(char c) { return kDigits[static_cast<unsigned char>(c)]; }

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool IsBlank() const { return Peek() == ' ' || Peek() == '\t'; }
  bool IsHex() const { return Digit(Peek()) < 16; }
  bool SkipBlanks() {
    const std::size_t from = i_;
    while (IsBlank()) ++i_;
    return i_ != from;
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  bool Take(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Hex digits as one number; false when there are none.
  bool Hex(std::uint64_t& value) {
    if (!IsHex()) return false;
    value = 0;
    // Eight digits, as nearly every register is written, without a chain
    // of dependent steps; then any further digits one by one.
    if (s_.size() - i_ >= 8) {
      unsigned bad = 0;
      std::uint32_t word = 0;
      for (int k = 0; k < 8; ++k) {
        const unsigned d = Digit(s_[i_ + k]);
        bad |= d;
        word |= (d & 15) << (28 - 4 * k);
      }
      if (bad < 16) {
        value = word;
        i_ += 8;
      }
    }
    for (unsigned d; (d = Digit(Peek())) < 16; ++i_) {
      if (value <= 0xFFFFFFFFull) value = value * 16 + d;
    }
    return true;
  }
  bool Decimal(std::uint64_t& value) {
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) {
      if (value <= 0xFFFFFFFFull) value = value * 10 + static_cast<unsigned>(s_[i_] - '0');
      ++i_;
    }
    return true;
  }
  void Skip(std::size_t n) { i_ += n; }
  std::size_t Position() const { return i_; }
  std::string_view Rest() const { return s_.substr(std::min(i_, s_.size())); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

enum class LineKind { Other, Leaf, Dir0 };

struct Line {
  LineKind kind = LineKind::Other;
  std::uint32_t leaf = 0;
  std::uint32_t subleaf = 0;
  bool subleafGiven = false;  // false: the collections' repeated lines decide
  CpuidRegs regs;
  std::uint8_t dir0 = 0;
  const char* error = nullptr;  // for a line that starts like a leaf line but is not one
};

constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

// Four register words; `dashes` allows '-' between them besides blanks.
bool Words(Cursor& c, CpuidRegs& regs, bool dashes, const char*& error) {
  // The collections' own layout, "00000673-00000000-00000000-0387F9FF" and
  // then the end or a blank, in one go: it is nearly every line there is.
  if (const std::string_view r = c.Rest(); dashes && r.size() >= 35 && (r.size() == 35 || r[35] == ' ' || r[35] == '\t')) {
    std::uint32_t words[4];
    unsigned bad = 0;
    for (int i = 0; i < 4; ++i) {
      if (i > 0 && r[9 * i - 1] != '-') bad = 16;
      std::uint32_t word = 0;
      for (int k = 0; k < 8; ++k) {
        const unsigned d = Digit(r[9 * i + k]);
        bad |= d;
        word = word << 4 | (d & 15);
      }
      words[i] = word;
    }
    if (bad < 16) {
      regs = {words[0], words[1], words[2], words[3]};
      c.Skip(35);
      return true;
    }
  }
  std::uint32_t* out[] = {&regs.eax, &regs.ebx, &regs.ecx, &regs.edx};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      const bool blank = c.SkipBlanks();
      const bool dash = dashes && c.Take('-');
      if (dash) c.SkipBlanks();
      if (!blank && !dash) return false;
    }
    std::uint64_t v;
    if (!c.Hex(v)) return false;
    if (v > kMax32) {
      error = "register value does not fit 32 bits";
      return false;
    }
    *out[i] = static_cast<std::uint32_t>(v);
  }
  return true;
}

// After the last word: the end, or a blank and whatever annotation follows.
bool EndsCleanly(const Cursor& c) { return c.AtEnd() || c.IsBlank(); }

Line Malformed(const char* what) {
  Line line;
  line.kind = LineKind::Leaf;
  line.error = what;
  return line;
}

// "CPUID 00000001: 00000673-00000000-00000000-0387F9FF [annotation]"
Line CollectionLine(Cursor c) {
  c.SkipBlanks();
  if (!c.Take("CPUID") || !c.SkipBlanks()) return {};
  Cursor probe = c;
  std::uint64_t leaf;
  if (!probe.Hex(leaf) || !(probe.AtEnd() || probe.IsBlank() || probe.Peek() == ':')) return {};
  c = probe;  // from here on it is a leaf line and must complete
  if (leaf > kMax32) return Malformed("leaf number does not fit 32 bits");
  c.SkipBlanks();
  c.Take(':');
  c.SkipBlanks();
  Line line;
  line.kind = LineKind::Leaf;
  line.leaf = static_cast<std::uint32_t>(leaf);
  if (!Words(c, line.regs, true, line.error) || !EndsCleanly(c)) {
    return Malformed(line.error ? line.error : "expected four hex words EAX-EBX-ECX-EDX");
  }
  // "[SL 01]": which subleaf; any other annotation is prose.
  c.SkipBlanks();
  std::uint64_t sub;
  if (c.Take("[SL") && (c.SkipBlanks(), c.Hex(sub))) {
    if (sub > kMax32) return Malformed("subleaf number does not fit 32 bits");
    if (c.Take(']')) {
      line.subleaf = static_cast<std::uint32_t>(sub);
      line.subleafGiven = true;
    }
  }
  return line;
}

// "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387f9ff"
Line CpuidToolLine(Cursor c) {
  c.SkipBlanks();
  if (!c.Take("0x") || !c.IsHex()) return {};
  std::uint64_t leaf, sub;
  c.Hex(leaf);
  if (leaf > kMax32) return Malformed("leaf number does not fit 32 bits");
  if (!c.SkipBlanks() || !c.Take("0x") || !c.Hex(sub) || !c.Take(':')) return Malformed("expected \"0xLEAF 0xSUB:\"");
  if (sub > kMax32) return Malformed("subleaf number does not fit 32 bits");
  Line line;
  line.kind = LineKind::Leaf;
  line.leaf = static_cast<std::uint32_t>(leaf);
  line.subleaf = static_cast<std::uint32_t>(sub);
  line.subleafGiven = true;
  std::uint32_t* out[] = {&line.regs.eax, &line.regs.ebx, &line.regs.ecx, &line.regs.edx};
  const char* names[] = {"eax=0x", "ebx=0x", "ecx=0x", "edx=0x"};
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v;
    if (!c.SkipBlanks() || !c.Take(names[i]) || !c.Hex(v)) return Malformed("expected eax=, ebx=, ecx= and edx=");
    if (v > kMax32) return Malformed("register value does not fit 32 bits");
    *out[i] = static_cast<std::uint32_t>(v);
  }
  if (!EndsCleanly(c)) return Malformed("unexpected text after edx");
  return line;
}

// hwloc-gather-cpuid's "5 b 0 1 0 => 5 f 201 0": a mask of the input
// registers set (1 EAX, 2 EBX, 4 ECX, 8 EDX), EAX EBX ECX EDX in, "=>",
// EAX EBX ECX EDX out; hex without "0x". Prose that merely starts with a
// hex word is passed over: only the "=>" makes it a leaf line.
Line HwlocLine(Cursor c) {
  std::uint64_t in[5];
  c.SkipBlanks();
  for (int i = 0; i < 5; ++i) {
    if ((i > 0 && !c.SkipBlanks()) || !c.Hex(in[i])) return {};
  }
  c.SkipBlanks();
  if (!c.Take("=>")) return {};
  if (in[1] > kMax32) return Malformed("leaf number does not fit 32 bits");
  if (in[3] > kMax32) return Malformed("subleaf number does not fit 32 bits");
  Line line;
  line.kind = LineKind::Leaf;
  line.leaf = static_cast<std::uint32_t>(in[1]);
  line.subleaf = (in[0] & 4) != 0 ? static_cast<std::uint32_t>(in[3]) : 0;  // ECX not set: no subleaf
  line.subleafGiven = true;
  c.SkipBlanks();
  const bool words = Words(c, line.regs, false, line.error);
  c.SkipBlanks();
  if (!words || !c.AtEnd()) return Malformed(line.error ? line.error : "expected four hex words after \"=>\"");
  return line;
}

// libcpuid's arrays of subleaves: name, then the leaf they belong to.
struct SubleafArray {
  std::string_view name;
  std::uint32_t leaf;
};
constexpr SubleafArray kLibcpuidSubleafArrays[] = {
    {"intel_fn4[", 0x4},
    {"intel_fn11[", 0xB},
    {"intel_fn12h[", 0x12},
    {"intel_fn14h[", 0x14},
    {"amd_fn8000001dh[", 0x8000001D},
};

// "basic_cpuid[1]=00000673 00000000 00000000 0387f9ff", "ext_cpuid[0]=...",
// "intel_fn4[1]=..."
Line LibcpuidLine(Cursor c) {
  std::uint32_t base;
  const SubleafArray* array = nullptr;
  if (c.Take("basic_cpuid[")) {
    base = 0;
  } else if (c.Take("ext_cpuid[")) {
    base = 0x80000000;
  } else {
    for (const SubleafArray& a : kLibcpuidSubleafArrays) {
      if (c.Take(a.name)) array = &a;
    }
    if (array == nullptr) return {};
    base = 0;
  }
  std::uint64_t index;
  if (!c.Decimal(index) || !c.Take("]=")) return Malformed("expected \"[index]=\"");
  if (index > kMax32 - base) return Malformed(array ? "subleaf number does not fit 32 bits" : "leaf number does not fit 32 bits");
  Line line;
  line.kind = LineKind::Leaf;
  if (array != nullptr) {
    line.leaf = array->leaf;
    line.subleaf = static_cast<std::uint32_t>(index);
    line.subleafGiven = true;
  } else {
    line.leaf = base + static_cast<std::uint32_t>(index);
    line.subleafGiven = true;  // basic_cpuid[n] is leaf n with ECX zero
  }
  c.SkipBlanks();
  const bool words = Words(c, line.regs, false, line.error);
  c.SkipBlanks();
  if (!words || !c.AtEnd()) {
    return Malformed(line.error ? line.error : "expected four hex words");
  }
  return line;
}

// "Cyrix DIR0: 31"
Line Dir0Line(Cursor c) {
  if (!c.Take("Cyrix DIR0")) return {};
  Line line;
  line.kind = LineKind::Dir0;
  c.SkipBlanks();
  c.Take(':');
  c.SkipBlanks();
  const std::size_t at = c.Position();
  std::uint64_t v;
  if (!c.Hex(v) || c.Position() - at != 2) {
    line.error = "expected two hex digits after \"Cyrix DIR0:\"";
    return line;
  }
  c.SkipBlanks();
  if (!c.AtEnd()) line.error = "unexpected text after the DIR0 value";
  line.dir0 = static_cast<std::uint8_t>(v);
  return line;
}

// One logical processor's lines as they are read.
struct Block {
  CpuidRecord record;
  std::size_t firstLine = 0;                       // 0 while the block has no leaf line
  std::map<std::uint32_t, std::uint32_t> repeats;  // unmarked lines of a leaf after its subleaf 0
  std::vector<CpuidRegs> stateLines;               // unmarked lines of leaf 0xD after its subleaf 0
};

// The first answer for a leaf and subleaf counts. Leaves mostly come in
// order, so the end is the place to try first.
bool File(CpuidRecord& record, std::uint32_t leaf, std::uint32_t subleaf, const CpuidRegs& regs) {
  if (subleaf == 0) {
    const std::size_t before = record.leaves.size();
    record.leaves.try_emplace(record.leaves.end(), leaf, regs);
    return record.leaves.size() != before;
  }
  const std::size_t before = record.subleaves.size();
  record.subleaves.try_emplace(record.subleaves.end(), std::make_pair(leaf, subleaf), regs);
  return record.subleaves.size() != before;
}

void StoreLeaf(Block& block, Line& line) {
  if (!line.subleafGiven) {
    // Unmarked, the first line of a leaf is subleaf 0 and each further one
    // the next subleaf.
    if (File(block.record, line.leaf, 0, line.regs)) return;
    if (line.leaf == 0xD) {
      block.stateLines.push_back(line.regs);  // filed once the block is complete
      return;
    }
    line.subleaf = ++block.repeats[line.leaf];
  }
  File(block.record, line.leaf, line.subleaf, line.regs);
}

// Unmarked, the collections list leaf 0xD's lines after subleaf 0 in
// subleaf order, some with subleaf 1 and most without it, then one line per
// state component from 2 up. AVX's component (2) has the same answer on
// every part, 256 bytes at offset 576: where subleaf 0 reports AVX, a first
// line that is not that answer is subleaf 1. Without AVX, a line more than
// the components reported is subleaf 1.
void FileStateLines(Block& block) {
  const std::vector<CpuidRegs>& lines = block.stateLines;
  if (lines.empty()) return;
  const CpuidRegs& zero = block.record.leaves.at(0xD);
  // x87 and SSE are in the legacy area and have no subleaf of their own.
  std::uint64_t components = (std::uint64_t{zero.edx} << 32 | zero.eax) & ~std::uint64_t{3};
  const bool avx = (components & 4) != 0;
  const bool avxFirst = lines[0].eax == 0x100 && lines[0].ebx == 0x240;
  std::size_t next = 0;
  if (avx ? !avxFirst : lines.size() > static_cast<std::size_t>(std::popcount(components))) {
    File(block.record, 0xD, 1, lines[0]);
    // Subleaf 1 adds the supervisor components IA32_XSS can enable.
    components |= (std::uint64_t{lines[0].edx} << 32 | lines[0].ecx) & ~std::uint64_t{3};
    next = 1;
  }
  std::uint32_t sub = 2;
  for (; next < lines.size(); ++next, ++sub) {
    while (sub < 64 && ((components >> sub) & 1) == 0) ++sub;
    if (sub == 64) return;  // more lines than components: nothing to file them under
    File(block.record, 0xD, sub, lines[next]);
  }
}

// ---- one machine per dump

// What no two processors of one machine differ in, hybrid parts included:
// the maker, family and model, and the brand. Steppings and leaf 1's type
// may (a dual Pentium MMX pairs steppings 3 and 4, types 0 and 2).
struct Identity {
  std::string vendor;
  std::optional<std::uint32_t> familyModel;  // leaf 1 EAX without stepping and type
  std::optional<std::string> brand;
};

Identity IdentityOf(const CpuidRecord& record) {
  Identity id;
  std::uint8_t bytes[12];
  StoreVendorBytes(record.leaves.at(0), bytes);
  id.vendor.assign(reinterpret_cast<const char*>(bytes), std::find(bytes, bytes + 12, 0) - bytes);
  if (auto one = record.leaves.find(1); one != record.leaves.end()) id.familyModel = one->second.eax & 0x0FFF0FF0;
  std::string brand;
  for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    const auto it = record.leaves.find(leaf);
    if (it == record.leaves.end()) return id;
    for (const std::uint32_t word : {it->second.eax, it->second.ebx, it->second.ecx, it->second.edx}) {
      for (int i = 0; i < 4; ++i) {
        if (const char c = static_cast<char>(word >> (8 * i)); c != '\0') brand += c;
      }
    }
  }
  brand.erase(0, brand.find_first_not_of(' '));
  brand.erase(brand.find_last_not_of(' ') + 1);
  id.brand = brand;
  return id;
}

// "GenuineIntel family 0x6 model 0x3C "Intel Core Processor (Haswell)""
std::string Described(const Identity& id) {
  std::string text = id.vendor.empty() ? "no maker" : id.vendor;
  if (id.familyModel) {
    const std::uint32_t eax = *id.familyModel;
    const unsigned family = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
    char signature[48];
    std::snprintf(signature, sizeof signature, " family 0x%X model 0x%X",
                  family == 0xF ? family + ((eax >> 20) & 0xFF) : family,
                  family >= 6 ? model + (((eax >> 16) & 0xF) << 4) : model);
    text += signature;
  }
  if (id.brand && !id.brand->empty()) text += " \"" + *id.brand + "\"";
  return text;
}

// Compared where both were recorded.
bool SameProcessor(const Identity& a, const Identity& b) {
  return a.vendor == b.vendor && (!a.familyModel || !b.familyModel || a.familyModel == b.familyModel) &&
         (!a.brand || !b.brand || a.brand == b.brand);
}

// A completed block joins the dump; one without a leaf line is no processor,
// and one of another processor than the first is another machine's.
bool FinishBlock(Block& block, CpuidDump& dump, std::string_view source, std::string& error) {
  if (block.firstLine == 0) return true;
  FileStateLines(block);
  if (block.record.leaves.count(0) == 0) {
    error = dump.processors.empty()
                ? std::string(source) + ": no CPUID leaf 0 in this file"
                : std::string(source) + ":" + std::to_string(block.firstLine) +
                      ": no CPUID leaf 0 for the logical processor from this line";
    return false;
  }
  if (!dump.processors.empty()) {
    const Identity first = IdentityOf(dump.processors.front()), next = IdentityOf(block.record);
    if (!SameProcessor(first, next)) {
      error = std::string(source) + ":" + std::to_string(block.firstLine) + ": the logical processor from this line (" +
              Described(next) + ") is not the first one's processor (" + Described(first) +
              "): a dump holds one machine";
      return false;
    }
  }
  dump.processors.push_back(std::move(block.record));
  block = Block{};
  return true;
}

// A logical processor's header in the collections or in cpuid -r's output.
bool IsCpuBlockHeader(std::string_view line) {
  Cursor c(line);
  std::uint64_t n;
  if (c.Take("CPU ")) return c.Decimal(n) && c.Take(':') && (c.SkipBlanks(), c.AtEnd());  // "CPU 0:"
  if (c.Take("CPUID Registers (CPU #")) return c.Decimal(n) && c.Take("):");
  if (!c.Take("------[ ")) return false;
  c.Take("CPUID Registers / ");
  return c.Take("Logical CPU #") && c.Decimal(n) && c.SkipBlanks() && c.Take("]");
}

constexpr std::string_view kKernelFlags = "Linux flags:";
constexpr std::string_view kXcr0 = "XCR0:";
constexpr std::string_view kXcompPerm = "Linux XCOMP_PERM:";
// The first line of what --dump writes: which build recorded it. Readers
// pass it over as prose.
constexpr std::string_view kRecordedBy = "Recorded by vornix " VORNIX_VERSION_STRING "\n";

// "XCR0: 00000000000002E7", "Linux XCOMP_PERM: ...": what the system let
// the block's processor's programs use. The field of `record` the line
// fills, its value in `value`; null for any other line. `error` is set
// where the value is not one.
std::optional<std::uint64_t>* StateLine(std::string_view line, CpuidRecord& record, std::uint64_t& value,
                                        std::string& error) {
  Cursor c(line);
  c.SkipBlanks();
  std::string_view name = kXcr0;
  std::optional<std::uint64_t>* field = &record.xcr0;
  if (!c.Take(name)) {
    name = kXcompPerm;
    field = &record.permittedXstate;
    if (!c.Take(name)) return nullptr;
  }
  c.SkipBlanks();
  value = 0;
  unsigned digits = 0;
  for (; c.IsHex(); c.Skip(1), ++digits) value = value << 4 | Digit(c.Peek());
  c.SkipBlanks();
  if (digits == 0 || digits > 16 || !c.AtEnd()) error = "expected up to 16 hex digits after \"" + std::string(name) + "\"";
  return field;
}

// "Linux flags: fpu vme de ...": the kernel's flags line for the processor
// of the block it stands in. Its names, trailing blanks dropped; a null view
// for any other line.
std::string_view KernelFlagsLine(std::string_view line) {
  Cursor c(line);
  c.SkipBlanks();
  if (!c.Take(kKernelFlags)) return {};
  c.SkipBlanks();
  std::string_view names = c.Rest();
  while (!names.empty() && (names.back() == ' ' || names.back() == '\t')) names.remove_suffix(1);
  return names.data() != nullptr ? names : std::string_view("");
}

}  // namespace

DumpResult ParseDump(std::string_view text, std::string_view source) {
  CpuidDump dump;
  Block block;
  std::string error;
  std::size_t lineNumber = 0;
  // Editors on Windows put a byte-order mark first.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const bool carriageReturns = text.find('\r') != std::string_view::npos;
  for (std::size_t start = 0; start <= text.size();) {
    // Lines end in LF, CRLF or a lone CR (old Macintosh files).
    std::size_t end = std::min(text.find('\n', start), text.size());
    if (carriageReturns) end = std::min(text.substr(0, end).find('\r', start), end);
    const std::string_view raw = text.substr(start, end - start);
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    ++lineNumber;
    // Every line of the formats read starts, after blanks, with one of
    // these; the prose and MSR lines that fill the big collections are
    // passed over at their first letter.
    std::size_t lead = 0;
    while (lead < raw.size() && (raw[lead] == ' ' || raw[lead] == '\t')) ++lead;
    // hwloc's lines start with their mask, a hex digit.
    if (lead == raw.size() || std::string_view("C-beia0LX123456789ABDEFcdf").find(raw[lead]) == std::string_view::npos) {
      if (end == text.size()) break;
      continue;
    }

    std::uint64_t state;
    if (std::optional<std::uint64_t>* field = StateLine(raw, block.record, state, error)) {
      if (!error.empty()) return {std::nullopt, std::string(source) + ":" + std::to_string(lineNumber) + ": " + error};
      if (!*field) *field = state;
      if (end == text.size()) break;
      continue;
    }
    if (const std::string_view flags = KernelFlagsLine(raw); flags.data() != nullptr) {
      if (!block.record.kernelFlags) block.record.kernelFlags.emplace(flags);
      if (end == text.size()) break;
      continue;
    }
    if (IsCpuBlockHeader(raw)) {
      if (!FinishBlock(block, dump, source, error)) return {std::nullopt, error};
      continue;
    }
    Line line = CollectionLine(Cursor(raw));
    if (line.kind == LineKind::Other) line = LibcpuidLine(Cursor(raw));
    if (line.kind == LineKind::Other) line = Dir0Line(Cursor(raw));
    if (line.kind == LineKind::Other) line = CpuidToolLine(Cursor(raw));
    if (line.kind == LineKind::Other) line = HwlocLine(Cursor(raw));
    if (line.error != nullptr) {
      return {std::nullopt, std::string(source) + ":" + std::to_string(lineNumber) + ": " + line.error};
    }
    if (line.kind == LineKind::Leaf) {
      // Leaf 0 has no subleaves: seen again, it starts the next processor.
      if (line.leaf == 0 && line.subleaf == 0 && block.record.leaves.count(0) != 0 &&
          !FinishBlock(block, dump, source, error)) {
        return {std::nullopt, error};
      }
      if (block.firstLine == 0) block.firstLine = lineNumber;
      StoreLeaf(block, line);
    }
    if (line.kind == LineKind::Dir0 && !dump.dir0) dump.dir0 = line.dir0;
    if (end == text.size()) break;
  }
  if (!FinishBlock(block, dump, source, error)) return {std::nullopt, error};
  if (dump.processors.empty()) return {std::nullopt, std::string(source) + ": no CPUID leaf 0 in this file"};
  return {std::move(dump), ""};
}

namespace {

std::string SizeRefusal(const std::string& source) {
  return source + ": larger than " + std::to_string(kMaxDumpBytes >> 20) + " MiB, not a CPUID dump";
}

// A stream's bytes, unpacked where they are compressed, into `text`: up to
// `limit` and a byte past it, so that the caller's size check refuses more.
// Empty, or why not; `errorNumber` is the system's reason, where it has one.
std::string ReadBytes(std::FILE* file, const std::string& source, std::size_t limit, std::string& text,
                      int& errorNumber) {
  // Straight into the text, room for all of a file at once (a dump of
  // hundreds of processors is megabytes), doubling for a pipe.
  struct stat info;
  const bool sized = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0;
  text.assign(sized ? std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1 : 65536, '\0');
  std::size_t used = 0, n;
  errno = 0;
  while ((n = std::fread(text.data() + used, 1, text.size() - used, file)) > 0 && (used += n) <= limit) {
    if (used == text.size()) text.resize(std::min(2 * text.size(), limit + 1));
  }
  text.resize(used);
  // What was read before an error is no dump: its end is missing.
  if (std::ferror(file) != 0) {
    errorNumber = errno;
    return source + ": " + (errorNumber != 0 ? ErrorText(errorNumber) : "read error");
  }
  if (text.size() <= limit) {
    if (const std::string why = UnpackCompressed(text, limit); !why.empty()) return source + ": " + why;
  }
  if (text.size() > limit) return SizeRefusal(source);
  if (text.find('\0') != std::string::npos) return source + ": binary data, not a text dump";
  return "";
}

DumpResult Refused(std::string why, int errorNumber = 0) {
  DumpResult r;
  r.error = std::move(why);
  r.errorNumber = errorNumber;
  return r;
}

DumpResult ReadStream(std::FILE* file, const std::string& source) {
  std::string text;
  int errorNumber = 0;
  if (std::string why = ReadBytes(file, source, kMaxDumpBytes, text, errorNumber); !why.empty()) {
    return Refused(std::move(why), errorNumber);
  }
  return ParseDump(text, source);
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// hwloc-gather-cpuid's folder: pu0, pu1, ... one logical processor each,
// in the order of their numbers; its other files are not CPUID. The
// folder's files together are held to the size of one dump.
DumpResult ReadHwlocFolder(const std::string& folder) {
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> files;
  std::error_code failed;
  for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "pu") != 0 ||
        name.find_first_not_of("0123456789", 2) != std::string::npos) {
      continue;
    }
    files.emplace_back(std::stoull(name.substr(2)), it->path());
  }
  if (failed) return Refused(folder + ": " + failed.message(), failed.value());
  if (files.empty()) {
    return Refused(folder + ": " + ErrorText(EISDIR) + ", without hwloc-gather-cpuid's files pu0, pu1, ...", EISDIR);
  }
  std::sort(files.begin(), files.end());
  CpuidDump dump;
  std::size_t total = 0;
  std::string text;
  for (const auto& [number, path] : files) {
    const std::string source = (std::filesystem::path(folder) / path.filename()).string();
    int error = 0;
    std::string refused;
    std::FILE* file = OpenToRead(path.string(), error, refused);
    if (file == nullptr) return Refused(source + refused.substr(path.string().size()), error);
    int errorNumber = 0;
    std::string why = ReadBytes(file, source, kMaxDumpBytes - total, text, errorNumber);
    std::fclose(file);
    if (why == SizeRefusal(source)) why = SizeRefusal(folder);  // the folder's total, not this file's
    if (!why.empty()) return Refused(std::move(why), errorNumber);
    total += text.size();
    DumpResult one = ParseDump(text, source);
    if (!one.dump) return one;
    if (!dump.processors.empty()) {
      const Identity first = IdentityOf(dump.First()), next = IdentityOf(one.dump->First());
      if (!SameProcessor(first, next)) {
        return Refused(source + ": its logical processor (" + Described(next) + ") is not the first one's (" +
                       Described(first) + "): a dump holds one machine");
      }
    }
    for (CpuidRecord& record : one.dump->processors) dump.processors.push_back(std::move(record));
  }
  return {std::move(dump), ""};
}

}  // namespace

#if !defined(_WIN32)
namespace {
// Whether the links from `path` end in an anonymous pipe or socket.
bool HandedOverPipe(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 8; ++hops) {
    char target[256] = {};
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string next(target, static_cast<std::size_t>(n));
    if (next.rfind("pipe:", 0) == 0 || next.rfind("socket:", 0) == 0) return true;
    const std::size_t slash = at.rfind('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return false;
}
}  // namespace
#endif

std::FILE* OpenToRead(const std::string& path, int& error, std::string& why) {
#if defined(_WIN32)
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = errno;
    why = path + ": " + ErrorText(error);
  }
  return file;
#else
  // A named pipe is refused before it is opened: even a moment's reader
  // lets a writer in. A pipe the shell handed over comes by a link that ends
  // in "pipe:[N]" (/dev/stdin, /dev/fd/N, <(...)).
  struct stat named;
  if (stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode) && !HandedOverPipe(path)) {
    error = EINVAL;
    why = path + ": a named pipe (FIFO), which is not waited on: give - and redirect it to standard input";
    return nullptr;
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever where
  // there is none (one made there since the look above).
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    why = path + ": " + ErrorText(error);
    return nullptr;
  }
  struct stat info;
  bool fit = fstat(fd, &info) == 0;
  if (fit && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    // A pipe the shell handed over (/dev/stdin, /dev/fd/N, <(...)) has its
    // writer; a named one may never get one.
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    const bool anonymous = n > 0 && (std::strncmp(target, "pipe:", 5) == 0 || std::strncmp(target, "socket:", 7) == 0);
    if (!anonymous) {
      close(fd);
      error = EINVAL;
      why = path + ": a named pipe (FIFO), which is not waited on: give - and redirect it to standard input";
      return nullptr;
    }
  } else if (fit && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    close(fd);
    error = EINVAL;
    why = path + ": not a regular file";
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    error = errno;
    why = path + ": " + ErrorText(error);
    close(fd);
  }
  return file;
#endif
}

DumpResult ReadDump(std::FILE* file, const std::string& source) { return ReadStream(file, source); }

DumpResult ReadDumpFile(const std::string& path) {
  if (IsFolder(path)) return ReadHwlocFolder(path);
  int error = 0;
  std::string why;
  std::FILE* file = OpenToRead(path, error, why);
  if (file == nullptr) return Refused(std::move(why), error);
  DumpResult result = ReadStream(file, path);
  std::fclose(file);
  return result;
}

DumpResult ReadDump(const std::string& path) {
  if (path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return ReadStream(stdin, "standard input");
  }
  return ReadDumpFile(path);
}

namespace {

// The subleaves after 0 that a leaf reports, by the rule that leaf documents
// for its end; empty for the leaves without subleaves. Each list is bounded,
// so a part with nonsense answers still gets a dump of sane size.
std::vector<std::uint32_t> FurtherSubleaves(Processor& cpu, std::uint32_t leaf, const CpuidRegs& first) {
  std::vector<std::uint32_t> subs;
  const LeafRow* row = LeafRowOf(leaf);
  switch (row != nullptr ? row->end : SubleafEnd::None) {
    case SubleafEnd::CacheTypeZero:
      if (CacheTypeOf(first) == 0) break;
      for (std::uint32_t sub = 1; sub < 64 && CacheTypeOf(cpu.Cpuid(leaf, sub)) != 0; ++sub) subs.push_back(sub);
      break;
    case SubleafEnd::LevelTypeZero:
      if (LevelTypeOf(first) == 0) break;
      for (std::uint32_t sub = 1; sub < 16 && LevelTypeOf(cpu.Cpuid(leaf, sub)) != 0; ++sub) subs.push_back(sub);
      break;
    case SubleafEnd::CountInEax:
      for (std::uint32_t sub = 1; sub <= std::min<std::uint32_t>(first.eax, 31); ++sub) subs.push_back(sub);
      break;
    case SubleafEnd::MonitoringFlag:
      if ((first.edx >> 1) & 1) subs.push_back(1);
      break;
    case SubleafEnd::ResourceBits:
      for (std::uint32_t sub = 1; sub <= 3; ++sub) {
        if ((first.ebx >> sub) & 1) subs.push_back(sub);
      }
      break;
    case SubleafEnd::StateComponents: {
      const CpuidRegs one = cpu.Cpuid(leaf, 1);
      const std::uint64_t components = (std::uint64_t{first.edx} << 32 | first.eax) |
                                       (std::uint64_t{one.edx} << 32 | one.ecx);
      subs.push_back(1);
      for (std::uint32_t sub = 2; sub < 64; ++sub) {
        if ((components >> sub) & 1) subs.push_back(sub);
      }
      break;
    }
    case SubleafEnd::None:
    case SubleafEnd::NotWalked:
      break;
  }
  return subs;
}

// A leaf whose subleaf 0 the dump marks "[SL 00]": one the recording walks.
bool EnumeratesSubleaves(std::uint32_t leaf) {
  const LeafRow* row = LeafRowOf(leaf);
  return row != nullptr && row->Walked();
}

}  // namespace

CpuidRecord RecordProcessor(Processor& cpu) {
  CpuidRecord record;
  auto read = [&](std::uint32_t leaf) {
    const CpuidRegs r = cpu.Cpuid(leaf);
    record.leaves.emplace(leaf, r);
    for (const std::uint32_t sub : FurtherSubleaves(cpu, leaf, r)) {
      record.subleaves.emplace(std::make_pair(leaf, sub), cpu.Cpuid(leaf, sub));
    }
    return r;
  };
  if (!cpu.CpuidAvailable()) return record;
  // Bounded: a part that reports absurd highest leaves gets a sane dump.
  const std::uint32_t highest = std::min<std::uint32_t>(read(0).eax, 0xFF);
  for (std::uint32_t leaf = 1; leaf <= highest; ++leaf) read(leaf);
  // A hypervisor's leaves, where leaf 1 says one is there.
  if (highest >= 1 && (cpu.Cpuid(1).ecx >> 31) != 0) {
    const std::uint32_t top = read(0x40000000).eax;
    if (top > 0x40000000 && top <= 0x400000FF) {
      for (std::uint32_t leaf = 0x40000001; leaf <= top; ++leaf) read(leaf);
    }
  }
  // The extended ranges, each bounded by its own first leaf: AMD's and
  // Intel's, then the maker's own where it has one.
  for (const std::uint32_t base : {0x80000000u, TraitsOf(VendorOf(record.leaves[0])).ownLeaves}) {
    if (base == 0) continue;
    const std::uint32_t top = read(base).eax;
    if (top > base) {
      const std::uint32_t last = std::min<std::uint32_t>(top, base + 0xFF);
      for (std::uint32_t leaf = base + 1; leaf <= last; ++leaf) read(leaf);
    }
  }
  // What the system lets this processor's programs use. XGETBV faults
  // unless the system has set CR4.OSXSAVE, which leaf 1 mirrors.
  std::uint64_t xcr0 = 0;
  if (highest >= 1 && OsxsaveOf(record.leaves[1]) && cpu.ReadXcr0(xcr0)) {
    record.xcr0 = xcr0;
    // All of it, where the system grants nothing on request.
    if (const std::uint64_t permitted = cpu.PermittedXstate(); permitted != ~std::uint64_t{0}) {
      record.permittedXstate = permitted;
    }
  }
  if (const char* flags = cpu.KernelFlags()) record.kernelFlags.emplace(flags);
  return record;
}

std::optional<std::uint8_t> RecordDir0(Processor& cpu) {
  if (!cpu.CpuidAvailable()) return std::nullopt;
  if (VendorOf(cpu.Cpuid(0)) != Vendor::Cyrix) return std::nullopt;
  const int dir0 = cpu.ReadCyrixDir0();
  if (dir0 < 0) return std::nullopt;
  return static_cast<std::uint8_t>(dir0);
}

std::string FormatDump(const std::vector<CpuidRecord>& processors, std::optional<std::uint8_t> dir0) {
  std::string out(kRecordedBy);
  char text[80];
  for (std::size_t i = 0; i < processors.size(); ++i) {
    const CpuidRecord& record = processors[i];
    if (record.leaves.empty() && record.subleaves.empty()) continue;  // a part without CPUID
    out += '\n';
    std::snprintf(text, sizeof text, "------[ CPUID Registers / Logical CPU #%u ]------\n\n", static_cast<unsigned>(i));
    out += text;
    auto line = [&](std::uint32_t leaf, std::uint32_t subleaf, const CpuidRegs& r, bool marked) {
      std::snprintf(text, sizeof text, "CPUID %08X: %08X-%08X-%08X-%08X", static_cast<unsigned>(leaf),
                    static_cast<unsigned>(r.eax), static_cast<unsigned>(r.ebx), static_cast<unsigned>(r.ecx),
                    static_cast<unsigned>(r.edx));
      out += text;
      if (marked) {
        std::snprintf(text, sizeof text, " [SL %02X]", static_cast<unsigned>(subleaf));
        out += text;
      }
      out += '\n';
    };
    // Leaf by leaf, each one's subleaves after its subleaf 0; a record read
    // from a dump may hold subleaves of a leaf whose subleaf 0 it lacks.
    auto leaf = record.leaves.begin();
    auto sub = record.subleaves.begin();
    while (leaf != record.leaves.end() || sub != record.subleaves.end()) {
      const bool zero = leaf != record.leaves.end() && (sub == record.subleaves.end() || leaf->first <= sub->first.first);
      const std::uint32_t number = zero ? leaf->first : sub->first.first;
      const bool more = sub != record.subleaves.end() && sub->first.first == number;
      if (zero) line(number, 0, (leaf++)->second, more || EnumeratesSubleaves(number));
      for (; sub != record.subleaves.end() && sub->first.first == number; ++sub) {
        line(number, sub->first.second, sub->second, true);
      }
    }
    if (record.xcr0) {
      std::snprintf(text, sizeof text, "%s %016llX\n", kXcr0.data(), static_cast<unsigned long long>(*record.xcr0));
      out += text;
    }
    if (record.permittedXstate) {
      std::snprintf(text, sizeof text, "%s %016llX\n", kXcompPerm.data(),
                    static_cast<unsigned long long>(*record.permittedXstate));
      out += text;
    }
    if (record.kernelFlags) {
      out += kKernelFlags;
      if (!record.kernelFlags->empty()) out += ' ' + *record.kernelFlags;
      out += '\n';
    }
  }
  if (dir0) {
    std::snprintf(text, sizeof text, "Cyrix DIR0: %02X\n", static_cast<unsigned>(*dir0));
    out += text;
  }
  return out;
}

}  // namespace vornix
