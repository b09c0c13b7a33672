// The dump reader over the shared collections of real processors' dumps:
// every logical processor is found, and the subleaves of the leaves the
// collections repeat without marks land where their own answers say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cpu/dump.h"

namespace vornix {
namespace {

std::vector<std::filesystem::path> SharedDumps() {
  std::vector<std::filesystem::path> files;
#if defined(VORNIX_SHARED_FOLDER)
  std::error_code error;
  for (const auto& folder : std::filesystem::directory_iterator(VORNIX_SHARED_FOLDER, error)) {
    if (folder.path().filename().string().rfind("cpuid-dumps", 0) != 0) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
      if (file.path().extension() == ".txt") files.push_back(file.path());
    }
  }
#endif
  return files;
}

// Each processor's block of the collections starts with leaf 0; cpuid -r
// starts each with "CPU n:"; libcpuid's files hold one.
std::size_t ProcessorsIn(const std::string& text) {
  std::size_t collection = 0, tool = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.rfind("CPUID 00000000", 0) == 0) ++collection;
    if (line.rfind("CPU ", 0) == 0 && line.find(':') != std::string_view::npos &&
        line.find("APICID") == std::string_view::npos && line.find_first_of("0123456789") == 4) {
      ++tool;
    }
    at = end + 1;
  }
  return std::max<std::size_t>({collection, tool, 1});
}

TEST(DumpCollections, EveryProcessorAndEveryRepeatedLeafWhereItsAnswerSaysItBelongs) {
  const std::vector<std::filesystem::path> files = SharedDumps();
  if (files.empty()) GTEST_SKIP() << "no shared dumps here";
  std::size_t processors = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const DumpResult r = ReadDump(file.string());
    ASSERT_TRUE(r.dump) << r.error;
    std::string text;
    {
      std::FILE* f = std::fopen(file.string().c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    EXPECT_EQ(r.dump->processors.size(), ProcessorsIn(text));
    processors += r.dump->processors.size();
    for (const CpuidRecord& cpu : r.dump->processors) {
      EXPECT_EQ(cpu.leaves.at(0), r.dump->First().leaves.at(0)) << "one maker, one highest leaf";
      // Leaf 0xB echoes the level asked for; 4 and 0x8000001D list the
      // caches from level 1 up; 0xD's component 2 is AVX's 256 bytes at 576.
      // libcpuid fills its arrays whatever the part has: only leaves the part
      // reports count.
      const std::uint32_t highest = cpu.leaves.at(0).eax;
      for (const auto& [key, regs] : cpu.subleaves) {
        const auto [leaf, sub] = key;
        if (leaf == 0xB && highest >= 0xB) EXPECT_EQ(regs.ecx & 0xFF, sub);
        if (leaf == 0xD && sub == 2) EXPECT_EQ((CpuidRegs{regs.eax, regs.ebx}), (CpuidRegs{0x100, 0x240}));
        if ((leaf == 0x4 || leaf == 0x8000001D) && (regs.eax & 0x1F) != 0) {
          const auto before = sub == 1 ? cpu.leaves.find(leaf)->second : cpu.subleaves.at({leaf, sub - 1});
          EXPECT_LE((before.eax >> 5) & 7, (regs.eax >> 5) & 7) << std::hex << leaf << "." << sub;
        }
      }
      if (const auto b = cpu.leaves.find(0xB); b != cpu.leaves.end() && highest >= 0xB) {
        EXPECT_EQ(b->second.ecx & 0xFF, 0u);
      }
    }
  }
  EXPECT_GT(processors, files.size()) << "the servers' and hybrids' dumps hold many processors each";
}

}  // namespace
}  // namespace vornix
