// What the system tells of its processors, read from a small /sys of the
// test's own, and the rows, table and JSON the command makes of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/system_info.h"
#include "processors_report.h"

namespace vornix {
namespace {

TEST(ParseCpuList, RangesSinglesAndWhatIsNotAList) {
  struct Case {
    const char* text;
    std::optional<std::vector<unsigned>> want;
  } cases[] = {
      {"0-3,8,10-11\n", std::vector<unsigned>{0, 1, 2, 3, 8, 10, 11}},
      {"5", std::vector<unsigned>{5}},
      {"\n", std::vector<unsigned>{}},  // a node without processors
      {"", std::vector<unsigned>{}},
      {"3-1", std::nullopt},
      {"0-", std::nullopt},
      {"a", std::nullopt},
      {"1,,2", std::nullopt},
      {"0-4294967295", std::nullopt},  // bounded, not four billion entries
      {"-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCpuList(c.text), c.want) << c.text;
}

#if !defined(_WIN32)
class FakeSys : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("vornix-sys-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  void Write(const std::string& path, const std::string& text) {
    const std::filesystem::path p = root / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::filesystem::path root;
};

TEST_F(FakeSys, PresentOnlineNodesAndCpufreq) {
  Write("devices/system/cpu/present", "0-3\n");
  Write("devices/system/cpu/online", "0-1,3\n");
  Write("devices/system/node/node1/cpulist", "3\n");
  Write("devices/system/node/node0/cpulist", "0-1\n");
  Write("devices/system/node/node2/cpulist", "\n");  // memory alone
  Write("devices/system/node/node7/cpulist", "5\n");  // not among the possible ones
  Write("devices/system/node/possible", "0-2\n");
  Write("devices/system/cpu/cpu0/cpufreq/cpuinfo_min_freq", "800000\n");
  Write("devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4900000\n");
  Write("devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3800000\n");
  Write("devices/system/cpu/cpu3/cpufreq/cpuinfo_max_freq", "garbage\n");
  const SystemProcessors s = ReadSystemProcessors(root.string());
  EXPECT_TRUE(s.known);
  EXPECT_EQ(s.present, (std::vector<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(s.online, (std::vector<unsigned>{0, 1, 3}));
  ASSERT_EQ(s.nodes.size(), 3u);
  EXPECT_EQ(s.nodes[0].id, 0u);
  EXPECT_EQ(s.nodes[0].processors, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(s.nodes[1].processors, (std::vector<unsigned>{3}));
  EXPECT_TRUE(s.nodes[2].processors.empty());
  ASSERT_EQ(s.cpufreq.size(), 2u);
  EXPECT_EQ(s.cpufreq.at(0).minKhz, 800000u);
  EXPECT_EQ(s.cpufreq.at(1).maxKhz, 3800000u);
  EXPECT_FALSE(s.cpufreq.at(1).minKhz.has_value());

  // The command's rows: two read (the system's 0 and 3), 1 online but not
  // read, 2 offline.
  ProcessorDetail d;
  ProcessorPlace a, b;
  a.caches = {{1, CacheType::Data, 0}, {2, CacheType::Unified, 0}};
  b.apicId = 6;
  b.core = 1;
  b.caches = {{1, CacheType::Data, 1}, {2, CacheType::Unified, 0}};
  d.places = {a, b};
  d.numbers = {0, 3};
  d.system = s;
  d.stated = StatedFrequencies{2100, std::nullopt, 100};
  const std::vector<ProcessorRow> rows = ProcessorRows(d);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[1].online && rows[1].place == nullptr);
  EXPECT_FALSE(rows[2].online);
  EXPECT_EQ(rows[3].node, 1u);
  EXPECT_EQ(ProcessorTable(d),
            "CPU ONLINE NODE PACKAGE CORE THREAD APIC L1d:L2 MINMHZ MAXMHZ\n"
            "  0 yes       0       0    0      0    0 0:0       800   4900\n"
            "  1 yes       0       -    -      -    - -           -   3800\n"
            "  2 no        -       -    -      -    - -           -      -\n"
            "  3 yes       1       0    1      0    6 1:0         -      -\n");
  nlohmann::ordered_json j;
  AddProcessorsJson(j, d);
  EXPECT_EQ(j["processors"][2], nlohmann::ordered_json::parse(R"({"processor": 2, "online": false, "node": null,
      "package": null, "die": null, "core": null, "thread": null, "coreType": null, "apicId": null, "caches": null,
      "minMhz": null, "maxMhz": null})"));
  EXPECT_EQ(j["processors"][3]["caches"][0], nlohmann::ordered_json::parse(R"({"level": 1, "type": "data", "index": 1})"));
  EXPECT_EQ(j["numaNodes"].size(), 3u);
  EXPECT_EQ(j["frequencies"], nlohmann::ordered_json::parse(R"({"base": {"mhz": 2100, "source": "cpuid leaf 0x16"},
      "bus": {"mhz": 100, "source": "cpuid leaf 0x16"}, "kernelMinimum": {"mhz": 800, "source": "cpufreq"},
      "kernelMaximum": {"mhz": 4900, "source": "cpufreq"}})"));
  const auto lines = ProcessorLines(d);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"Online", "0-1,3"}));
  EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"Offline", "2"}));
  EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"NUMA nodes", "node 0: 0-1"}));
  EXPECT_EQ(lines[4].second, "node 2: no processors");
  EXPECT_EQ(lines[5], (std::pair<std::string, std::string>{"Frequencies", "base 2100 MHz, bus 100 MHz (cpuid leaf 0x16)"}));
  EXPECT_EQ(lines[6].second, "minimum 800 MHz, maximum 4900 MHz (cpufreq)");
}

// Every flaw the kernel names, whatever the name, sorted, its word trimmed
// and kept to plain text; the report ends with them.
TEST_F(FakeSys, TheKernelsWordOnEachHardwareFlaw) {
  Write("devices/system/cpu/online", "0\n");
  Write("devices/system/cpu/vulnerabilities/spectre_v2", "Mitigation: Retpolines; IBPB: conditional\n");
  Write("devices/system/cpu/vulnerabilities/meltdown", "Not affected\n");
  Write("devices/system/cpu/vulnerabilities/some_flaw_of_2030", "Vulnerable: \x1b[31mno microcode \n");
  const SystemProcessors s = ReadSystemProcessors(root.string());
  EXPECT_EQ(s.vulnerabilities, (std::vector<std::pair<std::string, std::string>>{
                                   {"meltdown", "Not affected"},
                                   {"some_flaw_of_2030", "Vulnerable: ?[31mno microcode"},
                                   {"spectre_v2", "Mitigation: Retpolines; IBPB: conditional"}}));
  ProcessorDetail d;
  d.system = s;
  EXPECT_EQ(VulnerabilityLines(d), (std::vector<std::string>{"meltdown: Not affected",
                                                             "some_flaw_of_2030: Vulnerable: ?[31mno microcode",
                                                             "spectre_v2: Mitigation: Retpolines; IBPB: conditional"}));
  d.system.reset();
  EXPECT_TRUE(VulnerabilityLines(d).empty());  // a dump's
}

TEST_F(FakeSys, NothingToldIsNothingKnown) {
  const SystemProcessors s = ReadSystemProcessors(root.string());
  EXPECT_FALSE(s.known);
  EXPECT_TRUE(s.nodes.empty());
  EXPECT_TRUE(s.vulnerabilities.empty());
  ProcessorDetail d;
  d.system = s;
  EXPECT_TRUE(ProcessorLines(d).empty());
}
#endif

TEST(ProcessorDetail, ADumpHasNoSystemKeysAndNoSystemColumns) {
  ProcessorDetail d;
  ProcessorPlace p;
  p.type = CoreKind::Performance;
  ProcessorPlace e = p;
  e.type = CoreKind::Efficiency;
  e.core = 1;
  e.apicId = 8;
  d.places = {p, e};
  d.numbers = {0, 1};
  EXPECT_EQ(ProcessorTable(d),
            "CPU ONLINE PACKAGE CORE THREAD TYPE APIC\n"
            "  0 yes          0    0      0 P       0\n"
            "  1 yes          0    1      0 E       8\n");
  nlohmann::ordered_json j;
  AddProcessorsJson(j, d);
  EXPECT_FALSE(j.contains("numaNodes"));
  EXPECT_FALSE(j["processors"][0].contains("node"));
  EXPECT_FALSE(j["processors"][0].contains("maxMhz"));
  EXPECT_EQ(j["processors"][1]["coreType"], "efficiency");
  EXPECT_EQ(j["frequencies"], nlohmann::ordered_json::object());
  EXPECT_TRUE(ProcessorLines(d).empty());
}

TEST(CpuListText, RunsBecomeRanges) {
  EXPECT_EQ(CpuListText({}), "");
  EXPECT_EQ(CpuListText({3, 0, 1, 2, 8, 10, 11, 11}), "0-3,8,10-11");
  EXPECT_EQ(CpuListText({5}), "5");
}

}  // namespace
}  // namespace vornix
