// The command's readable report, line by line, and the texts it prints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "fit.h"
#include "features/features.h"
#include "report.h"

namespace vornix {
namespace {

template <std::size_t N>
void Set(std::int32_t (&element)[N], std::initializer_list<std::int32_t> values) {
  std::size_t i = 0;
  for (const std::int32_t v : values) element[i++] = v;
}

// A Pentium III (Katmai) as the descriptor path fills it.
Report Katmai() {
  Report r;
  std::strcpy(r.modelName, "Pentium III, 0.25 \xB5m");
  std::strcpy(r.vendorName, "Intel");
  std::strcpy(r.vendorId, "GenuineIntel");
  Set(r.l2Cache.element, {512, 4, 32, 0, 0});
  Set(r.l1CodeCache.element, {16, 4, 32, 0, 0});
  Set(r.l1DataCache.element, {16, 4, 32, 0, 0});
  Set(r.tlb.element, {4, 32, 4, 8, 4, 4096});  // descriptors 0x01 and 0x04
  r.signature = {6, 7, 3};
  r.clockMhz = "500";
  r.clock = ClockReport{500.2, "short window", 4.0, 0.05, std::nullopt};
  r.featureWord = VORNIX_CPUID_PRESENT | VORNIX_STD_FEATURES_PRESENT | VORNIX_TSC | VORNIX_MMX | VORNIX_CMOV |
                  VORNIX_MMX_EXT | VORNIX_SSE | VORNIX_MTRR;
  return r;
}

// An Athlon (Thunderbird) as leaf 0x80000005 fills it: ECX and EDX
// 40020140, EBX FF18FF10. The level-2 and level-3 records hold what the
// caller left there.
Report Thunderbird() {
  Report r;
  std::strcpy(r.modelName, "K7 Athlon 0.18u");
  std::strcpy(r.vendorName, "AMD");
  std::strcpy(r.vendorId, "AuthenticAMD");
  Set(r.l1CodeCache.element, {64, 2, 1, 64, 0});
  Set(r.l1DataCache.element, {64, 2, 1, 64, 0});
  Set(r.l2Cache.element, {256, 16, 1, 64, 0});
  Set(r.tlb.element, {255, 16, 255, 24, 4096, 4096});
  r.signature = {6, 4, 4};
  r.featureWord = VORNIX_CPUID_PRESENT | VORNIX_STD_FEATURES_PRESENT | VORNIX_EXT_FEATURES_PRESENT | VORNIX_TSC |
                  VORNIX_MMX | VORNIX_CMOV | VORNIX_THREE_DNOW | VORNIX_THREE_DNOW_EXT | VORNIX_MMX_EXT |
                  VORNIX_MTRR;
  r.brand = "AMD Athlon(tm) Processor";
  return r;
}

// The report's lines for the records GetProcessor fills, in order, with
// their continuations.
std::string LegacyLines(const Report& r) {
  const std::string text = ToText(r, true);
  std::string out;
  bool legacy = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line[0] != ' ') legacy = line.rfind("Legacy ", 0) == 0;
    if (legacy) out += line + "\n";
    at = end + 1;
  }
  return out;
}

std::string LineOf(const Report& r, const std::string& label) {
  const std::string text = "\n" + ToText(r, true);
  const std::size_t at = text.find("\n" + label + " ");
  if (at == std::string::npos) return "";
  const std::size_t from = text.find_first_not_of(' ', at + 1 + label.size());
  return text.substr(from, text.find('\n', from) - from);
}

TEST(TextReport, AnIntelRecordLineByLine) {
  EXPECT_EQ(LegacyLines(Katmai()),
            "Legacy name       Pentium III, 0.25 \xC2\xB5m\n"
            "Legacy maker      Intel\n"
            "Legacy signature  family 6, model 7, stepping 3\n"
            "Legacy L1 code    16 KB, 4-way, 32-byte lines\n"
            "Legacy L1 data    16 KB, 4-way, 32-byte lines\n"
            "Legacy L2         512 KB, 4-way, 32-byte lines\n"
            "Legacy L3         none reported\n"
            "Legacy code TLB   32 entries, 4-way, 4 KB pages\n"
            "Legacy data TLB   8 entries, 4-way, 4 MB pages\n"
            "Legacy features   0x1673: CpuidPresent StdFeaturesPresent Tsc Mmx Cmov MmxExt\n"
            "                  Sse Mtrr\n"
            "Legacy clock      500 MHz\n");
  EXPECT_EQ(LineOf(Katmai(), "Maker"), "Intel (GenuineIntel)");
  EXPECT_EQ(LineOf(Katmai(), "Clock"), "500.20 MHz, to within 0.05 MHz");
}

TEST(TextReport, AnAmdRecordLineByLine) {
  EXPECT_EQ(LegacyLines(Thunderbird()),
            "Legacy name       K7 Athlon 0.18u\n"
            "Legacy maker      AMD\n"
            "Legacy signature  family 6, model 4, stepping 4\n"
            "Legacy L1 code    64 KB, 2-way, 64-byte lines, 1 line per tag\n"
            "Legacy L1 data    64 KB, 2-way, 64-byte lines, 1 line per tag\n"
            "Legacy L2         not in the legacy record for this maker\n"
            "Legacy L3         not in the legacy record for this maker\n"
            "Legacy code TLB   16 entries, fully associative, 4 KB pages\n"
            "Legacy data TLB   24 entries, fully associative, 4 KB pages\n"
            "Legacy features   0x13F7: CpuidPresent StdFeaturesPresent ExtFeaturesPresent Tsc\n"
            "                  Mmx Cmov ThreeDNow ThreeDNowExt MmxExt Mtrr\n"
            "Legacy clock      not measured\n");
  EXPECT_EQ(LineOf(Thunderbird(), "Brand string"), "AMD Athlon(tm) Processor");
  EXPECT_EQ(LineOf(Thunderbird(), "Clock"), "not measured");
}

TEST(TextReport, TheRecordsOtherForms) {
  Report intel = Katmai();
  Set(intel.tlb.element, {0, 64, 0, 64, 0, 0});  // descriptors 0x50 and 0x5B
  Set(intel.l1DataCache.element, {8, 1, 32, 0, 0});
  EXPECT_EQ(LineOf(intel, "Legacy code TLB"), "64 entries, 4 KB and 2/4 MB pages");
  EXPECT_EQ(LineOf(intel, "Legacy data TLB"), "64 entries, 4 KB and 2/4 MB pages");
  EXPECT_EQ(LineOf(intel, "Legacy L1 data"), "8 KB, direct-mapped, 32-byte lines");

  Report k62 = Thunderbird();
  Set(k62.l1DataCache.element, {32, 2, 2, 32, 0});
  Set(k62.tlb.element, {1, 64, 2, 128, 0, 0});
  Set(k62.l1CodeCache.element, {0, 0, 0, 0, 0});
  k62.featureWord = 0;
  EXPECT_EQ(LineOf(k62, "Legacy L1 data"), "32 KB, 2-way, 32-byte lines, 2 lines per tag");
  EXPECT_EQ(LineOf(k62, "Legacy L1 code"), "none reported");
  EXPECT_EQ(LineOf(k62, "Legacy code TLB"), "64 entries, direct-mapped, 4 KB pages");
  EXPECT_EQ(LineOf(k62, "Legacy data TLB"), "128 entries, 2-way, 4 KB pages");
  EXPECT_EQ(LineOf(k62, "Legacy features"), "0x0000");
}

TEST(TextReport, EachFlagNotUsableHereWithItsReason) {
  Report r = Katmai();
  r.decoded.flags = {"sse2", "avx", "rdseed", "avx512f"};
  r.decoded.disabledFlags = {"avx", "rdseed", "avx512f"};
  r.decoded.withheldFlags = {"rdseed"};
  const std::string text = ToText(r);
  const std::size_t at = text.find("Not usable here   ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at, text.find("Synthetic flags", at) - at),
            "Not usable here   avx: present, not enabled by the system\n"
            "                  rdseed: present, withheld by the kernel\n"
            "                  avx512f: present, not enabled by the system\n");
  r.decoded.disabledFlags.clear();
  r.decoded.withheldFlags.clear();
  EXPECT_EQ(LineOf(r, "Not usable here"), "none");
}

TEST(Fit, LinesUpToTheLastColumnAndNoFurther) {
  const std::string x59(59, 'x'), x60(60, 'x');
  const std::string indent(18, ' ');
  std::string micro70;
  for (int i = 0; i < 70; ++i) micro70 += "\xC2\xB5";
  const struct {
    const char* what;
    std::string head, text;
    std::size_t indent, gap;
    bool atCommas;
    std::string lines;
  } kCases[] = {
      {"a word ending at column 80 stays", "Flags (2)", x59 + " yy", 18, 1, false,
       "Flags (2)         " + x59 + " yy\n"},
      {"one at column 81 goes", "Flags (2)", x59 + " yyy", 18, 1, false,
       "Flags (2)         " + x59 + "\n" + indent + "yyy\n"},
      {"a micro sign is one column", "Legacy name", x59 + " \xC2\xB5m", 18, 1, false,
       "Legacy name       " + x59 + " \xC2\xB5m\n"},
      {"a 17-column label", "Microarchitecture", "Zen 3", 18, 1, false, "Microarchitecture Zen 3\n"},
      {"an 18-column label stands alone", "Present, disabled", "x", 17, 1, false,
       "Present, disabled\n" + std::string(17, ' ') + "x\n"},
      {"a word longer than the room is cut between characters", "Brand string", micro70, 18, 1, false,
       "Brand string      " + micro70.substr(0, 124) + "\n" + indent + micro70.substr(124) + "\n"},
      {"a phrase after a comma moves whole", "TLBs",
       "L2 unified, 4 KB, 2 MB and 4 MB pages: 1024 entries, 8-way, shared by 2", 18, 1, true,
       "TLBs              L2 unified, 4 KB, 2 MB and 4 MB pages: 1024 entries, 8-way,\n" + indent +
           "shared by 2\n"},
      {"but not from a short line", "TLBs", "L2, " + x60, 18, 1, true,
       "TLBs              L2,\n" + indent + x60 + "\n"},
      {"help: two blanks before the text", "  --replay FILE...", "read", 22, 2, false,
       "  --replay FILE...    read\n"},
      {"help: else the text on the next line", "  --replay FILE......", "read", 22, 2, false,
       "  --replay FILE......\n" + std::string(22, ' ') + "read\n"},
      {"paragraphs; a single line end is a blank", "", "one\ntwo\n\nthree", 0, 1, false, "one two\n\nthree\n"},
      {"nothing to say", "Hypervisor", "", 18, 1, false, "Hypervisor\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Fit(c.head, c.text, c.indent, kTerminalColumns, c.gap, c.atCommas), c.lines) << c.what;
  }
}

TEST(Fit, ReportLinesEscapeFirstAndAlignEveryValue) {
  EXPECT_EQ(ReportLines("Caches", {}, "none described"), "Caches            none described\n");
  EXPECT_EQ(ReportLines("Caches", {"L1 data: 32 KB", "L2 unified: 1 MB"}, "none described"),
            "Caches            L1 data: 32 KB\n"
            "                  L2 unified: 1 MB\n");
  // Escaped, the 48 control bytes of a hostile brand are 192 columns.
  const std::string lines = ReportLine("Brand string", std::string(48, '\x1b'));
  EXPECT_EQ(lines.find('\x1b'), std::string::npos);
  std::size_t count = 0;
  for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1, ++count) {
    EXPECT_LE(lines.find('\n', at) - at, kTerminalColumns);
  }
  EXPECT_EQ(count, 4u);  // 62 + 62 + 62 + 6 columns
  EXPECT_EQ(ReportWords("Flags (0)", {}, "none reported"), "Flags (0)         none reported\n");
  EXPECT_EQ(ReportWords("Flags (2)", {"fpu", "vme"}, "none reported"), "Flags (2)         fpu vme\n");
}

TEST(Cp1252Table, EveryByteBecomesItsCharacter) {
  // 0x80 to 0x9F as Windows-1252 assigns them, in UTF-8.
  const struct {
    unsigned byte;
    const char* utf8;
  } kHigh[] = {
      {0x80, "\xE2\x82\xAC"}, {0x81, "\xEF\xBF\xBD"}, {0x82, "\xE2\x80\x9A"}, {0x83, "\xC6\x92"},
      {0x84, "\xE2\x80\x9E"}, {0x85, "\xE2\x80\xA6"}, {0x86, "\xE2\x80\xA0"}, {0x87, "\xE2\x80\xA1"},
      {0x88, "\xCB\x86"},     {0x89, "\xE2\x80\xB0"}, {0x8A, "\xC5\xA0"},     {0x8B, "\xE2\x80\xB9"},
      {0x8C, "\xC5\x92"},     {0x8D, "\xEF\xBF\xBD"}, {0x8E, "\xC5\xBD"},     {0x8F, "\xEF\xBF\xBD"},
      {0x90, "\xEF\xBF\xBD"}, {0x91, "\xE2\x80\x98"}, {0x92, "\xE2\x80\x99"}, {0x93, "\xE2\x80\x9C"},
      {0x94, "\xE2\x80\x9D"}, {0x95, "\xE2\x80\xA2"}, {0x96, "\xE2\x80\x93"}, {0x97, "\xE2\x80\x94"},
      {0x98, "\xCB\x9C"},     {0x99, "\xE2\x84\xA2"}, {0x9A, "\xC5\xA1"},     {0x9B, "\xE2\x80\xBA"},
      {0x9C, "\xC5\x93"},     {0x9D, "\xEF\xBF\xBD"}, {0x9E, "\xC5\xBE"},     {0x9F, "\xC5\xB8"},
  };
  for (const auto& c : kHigh) {
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << std::hex << c.byte;
  }
  // The rest is ASCII and Latin-1: U+0001 to U+007F, U+00A0 to U+00FF.
  for (unsigned b = 1; b < 0x80; ++b) EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(b))), std::string(1, static_cast<char>(b)));
  for (unsigned b = 0xA0; b <= 0xFF; ++b) {
    const std::string utf8{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(b))), utf8) << std::hex << b;
  }
}

TEST(ForTerminal, EscapesControlBytesAndNothingElse) {
  EXPECT_EQ(ForTerminal("Pentium\x1b[31m III\x07\r\n\t\x7F"), "Pentium\\x1b[31m III\\x07\\x0d\\x0a\\x09\\x7f");
  EXPECT_EQ(ForTerminal("\x01"), "\\x01");
  EXPECT_EQ(ForTerminal("0.25 \xC2\xB5m \\ \xE2\x82\xAC"), "0.25 \xC2\xB5m \\ \xE2\x82\xAC");
  EXPECT_EQ(ForTerminal(""), "");
}

#if defined(_WIN32)
TEST(Console, TextReachesTheConsoleAsUtf16) {
  EXPECT_EQ(Utf8ToWide(Cp1252ToUtf8("0.25 \xB5m")), L"0.25 \u00B5m");
  EXPECT_EQ(Utf8ToWide("\xE2\x84\xA2 \xF0\x9F\x98\x80"), L"\u2122 \U0001F600");
  EXPECT_EQ(Utf8ToWide(""), L"");
}
#endif

TEST(PlainAscii, TimesAndMicroByLettersTheRestAsQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* ascii;
  } cases[] = {
      {"15 \xC3\x97 32 KB", "15 x 32 KB"},
      {"0.25 \xC2\xB5m", "0.25 um"},
      {"caf\xC3\xA9 \xE2\x84\xA2 \xF0\x9F\x98\x80", "caf? ? ?"},
      {"plain text\n", "plain text\n"},
      {"cut \xC3", "cut ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainAscii(c.utf8), c.ascii) << c.utf8;
}

// A console write never ends between a surrogate pair's halves (U+1F600 is
// D83D DE00), wherever the chunk's limit falls.
TEST(Console, ChunksNeverSplitASurrogatePair) {
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t limit;
    std::vector<std::size_t> chunks;
  } cases[] = {
      {"pair across the limit", u"abc\U0001F600z", 4, {3, 3}},
      {"pair just inside", u"ab\U0001F600z", 4, {4, 1}},
      {"pair at the very end", u"abc\U0001F600", 4, {3, 2}},
      {"no pair", u"abcdefgh", 4, {4, 4}},
      {"low half alone at the limit", u"abc\xDE00z", 4, {4, 1}},
      // A limit of one unit must still move on, pair or not.
      {"only a pair, limit 1", u"\U0001F600", 1, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> chunks;
    for (std::size_t at = 0; at < c.text.size(); at += chunks.back()) {
      chunks.push_back(ConsoleChunk(c.text.data(), c.text.size(), at, c.limit));
    }
    EXPECT_EQ(chunks, c.chunks) << c.what;
  }
}

}  // namespace
}  // namespace vornix
