// What the system tells of its processors, read from a small /sys of the
// test's own, and the rows, table and JSON the command makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>
#include <nlohmann/json.hpp>

#include "cpu/recorded_processor.h"
#include "platform/system_info.h"
#include "processors_report.h"
#include "sys_tree.h"
#include "test_support.h"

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
      // Each processor once and in order, however the list repeats them.
      {"0-3,2-5,1\n", std::vector<unsigned>{0, 1, 2, 3, 4, 5}},
      {"8,0-1,1,8", std::vector<unsigned>{0, 1, 8}},
      {"0-2,", std::vector<unsigned>{0, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCpuList(c.text), c.want) << c.text;
}

// 4 KB of the widest range over and over: each processor once, at once.
std::string HugeList() {
  std::string text;
  while (text.size() < 4096) text += "0-65535,";
  return text;
}

TEST(ParseCpuList, AListOfManyRangesCostsItsLength) {
  const auto cpus = ParseCpuList(HugeList());
  ASSERT_TRUE(cpus.has_value());
  ASSERT_EQ(cpus->size(), 65536u);
  EXPECT_EQ(cpus->back(), 65535u);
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
  Write("devices/system/cpu/cpu2/online", "0\n");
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
  EXPECT_EQ(j["processors"][2], nlohmann::ordered_json::parse(R"({"processor": 2, "online": false, "read": false, "node": null,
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

// ---- the system's lists against what it holds, and against the walk

CpuidRegs Leaf4(unsigned type, unsigned level, unsigned shared) {
  return {type | level << 5 | (shared - 1) << 14, (8 - 1) << 22 | (64 - 1), 63, 0};
}

// One core of a package of 16 without Hyper-Threading, at the APIC ID
// given: its own L1 data and L2, the package's L3.
CpuidRecord Core(std::uint32_t apic) {
  RecordedProcessor cpu;
  cpu.Set(0, test::VendorLeaf(0xB, "GenuineIntel")).Set(1, {0x50654, apic << 24 | 16 << 16, 0, 1u << 28});
  cpu.Set(4, Leaf4(1, 1, 1)).SetSubleaf(4, 1, Leaf4(3, 2, 1)).SetSubleaf(4, 2, Leaf4(3, 3, 16));
  cpu.Set(0xB, {0, 1, 1 << 8, apic}).SetSubleaf(0xB, 1, {4, 16, 2 << 8 | 1, apic});
  return {cpu.Leaves(), cpu.Subleaves()};
}

// Processors 0 to count - 1 as Linux describes a package of that many
// cores: each its own L1 data and L2, all one L3.
void Package(const test::SysTree& sys, unsigned count) {
  const std::string all = "0-" + std::to_string(count - 1);
  for (unsigned cpu = 0; cpu < count; ++cpu) {
    const std::string own = std::to_string(cpu);
    sys.Cpu(cpu, 0, 0, cpu, own, {{1, "Data", own.c_str(), static_cast<int>(cpu)},
                                  {2, "Unified", own.c_str(), static_cast<int>(cpu)},
                                  {3, "Unified", all.c_str(), 0}});
  }
}

// Each cache's level, type and instance, to compare.
std::vector<std::tuple<unsigned, CacheType, unsigned>> Uses(const std::vector<CacheUse>& caches) {
  std::vector<std::tuple<unsigned, CacheType, unsigned>> uses;
  for (const CacheUse& c : caches) uses.emplace_back(c.level, c.type, c.index);
  return uses;
}

// The walk of `read` (records of Core) decoded with one reading of `s`, as
// the report takes it.
struct Walked {
  DecodedMachine machine;
  ProcessorDetail detail;
};
Walked Walk(SystemProcessors s, const std::vector<unsigned>& read, unsigned skipped) {
  std::vector<CpuidRecord> records;
  for (const unsigned cpu : read) records.push_back(Core(cpu));
  Walked w{DecodeWalk(records, read, skipped, &s), {}};
  w.detail.places = w.machine.places;
  w.detail.numbers = read;
  w.detail.notRead = w.machine.notRead;
  w.detail.system = std::move(s);
  return w;
}

// One answer: every online row counted once, none both online and offline,
// the counts those of the rows: of every online one where the system
// places them all, else of those read, the others counted apart.
void ExpectOneAnswer(const Walked& w, const std::string& what) {
  const DecodedProcessor& d = w.machine.view;
  const std::vector<ProcessorRow> rows = ProcessorRows(w.detail);
  std::set<unsigned> online, packages, cores, notRead;
  const bool placed = !w.machine.notRead.empty();
  for (const ProcessorRow& r : rows) {
    if (!r.online) continue;
    online.insert(r.number);
    if (!r.read) notRead.insert(r.number);
    if (!placed && !r.read) {
      EXPECT_EQ(r.place, nullptr) << what << ": processor " << r.number;
      continue;
    }
    ASSERT_NE(r.place, nullptr) << what << ": processor " << r.number;
    packages.insert(r.place->package);
    cores.insert(r.place->core);
  }
  EXPECT_EQ(d.topology.threads, online.size() - (placed ? 0 : notRead.size())) << what;
  EXPECT_EQ(d.topology.cores, cores.size()) << what;
  EXPECT_EQ(d.topology.packages, packages.size()) << what;
  EXPECT_EQ(d.skippedProcessors, notRead.size()) << what;
  const auto lines = ProcessorLines(w.detail);
  ASSERT_GE(lines.size(), 2u) << what;
  std::vector<unsigned> offline;
  for (const ProcessorRow& r : rows) {
    if (!r.online) offline.push_back(r.number);
  }
  EXPECT_EQ(lines[0].second, CpuRanges({online.begin(), online.end()})) << what;
  EXPECT_EQ(lines[1].second, offline.empty() ? "none" : CpuRanges(offline)) << what;
}

bool Warns(const DecodedProcessor& d, const std::string& part) {
  return std::any_of(d.warnings.begin(), d.warnings.end(),
                     [&part](const std::string& w) { return w.find(part) != std::string::npos; });
}

// A list may name more processors than the system has folders for, or name
// them again and again: the system holds the 15 it has.
TEST(SystemTree, ListsHoldOnlyTheProcessorsTheSystemHas) {
  const struct {
    const char* what;
    std::string online;
  } cases[] = {
      {"4 KB of 0-65535", HugeList()},
      {"0-4095", "0-4095\n"},
      {"ranges repeated", "0-14,0-7,3,14\n"},
  };
  for (const auto& c : cases) {
    test::SysTree sys;
    Package(sys, 15);
    sys.Write("devices/system/cpu/online", c.online);
    sys.Write("devices/system/cpu/present", c.online);
    const SystemProcessors s = ReadSystemProcessors(sys.Root());
    EXPECT_EQ(s.online, ParseCpuList("0-14")) << c.what;
    EXPECT_EQ(s.present, ParseCpuList("0-14")) << c.what;
    EXPECT_EQ(s.described.size(), 15u) << c.what;
    EXPECT_EQ(ReadOnlineProcessors(sys.Root()), ParseCpuList("0-14")) << c.what;
    // Processor 14 alone read: the machine is the 15, each once.
    const Walked w = Walk(s, {14}, 14);
    EXPECT_EQ(w.machine.view.topology.threads, 15u) << c.what;
    EXPECT_EQ(w.machine.view.topology.cores, 15u) << c.what;
    EXPECT_EQ(ProcessorRows(w.detail).size(), 15u) << c.what;
    EXPECT_EQ(w.machine.view.caches.back().instances, 1u) << c.what;
    EXPECT_TRUE(w.machine.view.warnings.empty()) << c.what;
    ExpectOneAnswer(w, c.what);
  }
}

// Under a mask every processor has the place the walk of all gives it, the
// ones not read marked so, with no APIC ID or type of their own.
TEST(SystemTree, UnderAMaskTheRowsAreNumberedAsTheWholeMachine) {
  test::SysTree sys;
  Package(sys, 4);
  sys.Write("devices/system/cpu/online", "0-3\n");
  sys.Write("devices/system/cpu/present", "0-3\n");
  const SystemProcessors s = ReadSystemProcessors(sys.Root());
  const Walked whole = Walk(s, {0, 1, 2, 3}, 0);
  ASSERT_TRUE(whole.machine.notRead.empty());
  const Walked masked = Walk(s, {2}, 3);
  ASSERT_EQ(masked.machine.notRead.size(), 3u);
  const std::vector<ProcessorRow> all = ProcessorRows(whole.detail), some = ProcessorRows(masked.detail);
  ASSERT_EQ(some.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_NE(some[i].place, nullptr) << i;
    EXPECT_EQ(some[i].read, i == 2) << i;
    EXPECT_EQ(some[i].place->package, all[i].place->package) << i;
    EXPECT_EQ(some[i].place->core, all[i].place->core) << i;
    EXPECT_EQ(some[i].place->thread, all[i].place->thread) << i;
    EXPECT_EQ(Uses(some[i].place->caches), Uses(all[i].place->caches)) << i;
  }
  EXPECT_EQ(ProcessorTable(masked.detail),
            "CPU ONLINE READ NODE PACKAGE CORE THREAD APIC L1d:L2:L3\n"
            "  0 yes    no      -       0    0      0    - 0:0:0\n"
            "  1 yes    no      -       0    1      0    - 1:1:0\n"
            "  2 yes    yes     -       0    2      0    2 2:2:0\n"
            "  3 yes    no      -       0    3      0    - 3:3:0\n");
  nlohmann::ordered_json j;
  AddProcessorsJson(j, masked.detail);
  EXPECT_EQ(j["processors"][3], nlohmann::ordered_json::parse(R"({"processor": 3, "online": true, "read": false,
      "node": null, "package": 0, "die": null, "core": 3, "thread": 0, "coreType": null, "apicId": null,
      "caches": [{"level": 1, "type": "data", "index": 3}, {"level": 2, "type": "unified", "index": 3},
                 {"level": 3, "type": "unified", "index": 0}], "minMhz": null, "maxMhz": null})"));
  EXPECT_EQ(j["processors"][2]["read"], true);
  EXPECT_EQ(j["processors"][2]["apicId"], 2);
  EXPECT_EQ(ProcessorTable(whole.detail).rfind("CPU ONLINE NODE PACKAGE", 0), 0u) << "every one read";
}

// A walk that reads every processor takes the package alone from the
// system; one left unread has the rest read then, and the rows are those of
// a reading in full.
TEST(SystemTree, PlacesReadForTheWalkAnswerAsPlacesReadInFull) {
  test::SysTree sys;
  Package(sys, 4);
  sys.Write("devices/system/cpu/online", "0-3\n");
  sys.Write("devices/system/cpu/present", "0-3\n");
  const SystemProcessors full = ReadSystemProcessors(sys.Root());
  ASSERT_TRUE(full.placesInFull);
  ASSERT_EQ(full.described.size(), 4u);
  ASSERT_EQ(full.described[1].caches.size(), 3u);
  // As the walk reads it, whatever this thread's processors: the package
  // alone (where it may run on 0-3), else in full.
  SystemProcessors forTheWalk = ReadSystemProcessors(sys.Root(), PlacesRead::ForTheWalk);
  ASSERT_EQ(forTheWalk.described.size(), 4u);
  // And by its package alone however it was read.
  SystemProcessors packagesOnly = full;
  packagesOnly.placesInFull = false;
  for (OnlineProcessor& p : packagesOnly.described) p = OnlineProcessor{p.cpu, p.package};
  for (SystemProcessors* s : {&forTheWalk, &packagesOnly}) {
    const std::string what = s == &forTheWalk ? "for the walk" : "packages only";
    for (const OnlineProcessor& p : s->described) {
      EXPECT_EQ(p.package, 0) << what;
      if (s->placesInFull) continue;
      EXPECT_TRUE(p.caches.empty()) << what;
      EXPECT_EQ(p.coreId, -1) << what;
    }
    const Walked whole = Walk(*s, {0, 1, 2, 3}, 0), wholeInFull = Walk(full, {0, 1, 2, 3}, 0);
    EXPECT_EQ(ProcessorTable(whole.detail), ProcessorTable(wholeInFull.detail)) << what;
    const Walked masked = Walk(*s, {2}, 3), maskedInFull = Walk(full, {2}, 3);
    EXPECT_EQ(ProcessorTable(masked.detail), ProcessorTable(maskedInFull.detail)) << what;
    EXPECT_EQ(masked.machine.view.topology.cores, 4u) << what;
    EXPECT_EQ(masked.machine.view.caches.back().instances, 1u) << what;
    ExpectOneAnswer(masked, what);
    CompletePlaces(*s);
    ASSERT_TRUE(s->placesInFull) << what;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(s->described[i].core, full.described[i].core) << what;
      EXPECT_EQ(s->described[i].caches.size(), full.described[i].caches.size()) << what;
    }
  }
}

// The list of online processors says 0-3 while the walk read 15: those
// read are online, and the report says the list left them out.
TEST(SystemTree, AProcessorReadIsOnlineWhateverTheListSays) {
  test::SysTree sys;
  Package(sys, 15);
  sys.Write("devices/system/cpu/online", "0-3\n");
  sys.Write("devices/system/cpu/present", "0-14\n");
  std::vector<unsigned> every;
  for (unsigned cpu = 0; cpu < 15; ++cpu) every.push_back(cpu);
  const Walked w = Walk(ReadSystemProcessors(sys.Root()), every, 0);
  EXPECT_EQ(w.detail.system->online, every);
  const auto lines = ProcessorLines(w.detail);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"Online", "0-14"}));
  EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"Offline", "none"}));
  for (const ProcessorRow& r : ProcessorRows(w.detail)) EXPECT_TRUE(r.online && r.read) << r.number;
  EXPECT_TRUE(Warns(w.machine.view, "processors 4-14 were read, but the system's list of online processors (0-3)"));
  ExpectOneAnswer(w, "0-3 listed, 15 read");
}

// A processor going offline and coming back while the machine is read: at
// each moment one reading decides, every count agrees with the rows, and
// the report says what changed under it.
TEST(SystemTree, WhileAProcessorComesAndGoesTheCountsAreTheRows) {
  const struct {
    const char* what;
    const char* online;      // at the reading
    bool placed;             // processor 3's topology there
    const char* onlineThen;  // at the second look, after the walk
    const char* warning;     // part of it; empty for none
    bool sharersChanged = false;  // processor 2's L3 read once 3 had gone
    bool readsThree = false;      // processors 0 and 3 read, not 0 and 1
  } stages[] = {
      {"steady", "0-3", true, "0-3", ""},
      {"going: listed, its place gone", "0-3", false, "0-3", "processors 3 were listed online without their place"},
      {"gone", "0-2", false, "0-2", ""},
      {"coming: placed, not yet listed", "0-2", true, "0-2", ""},
      {"came during the walk", "0-2", true, "0-3", "changed while they were read (0-2, then 0-3)"},
      {"went during the walk", "0-3", true, "0-2", "changed while they were read (0-3, then 0-2)"},
      {"went while /sys was read", "0-3", true, "0-2", "changed while they were read (0-3, then 0-2)", true},
      {"read as it came, listed after", "0-2", true, "0-2", "processors 3 were read, but", false, true},
      {"read, then going", "0-3", false, "0-3", "the system does not tell the place of every processor read", false,
       true},
  };
  for (const auto& c : stages) {
    test::SysTree sys;
    Package(sys, 4);
    sys.Write("devices/system/cpu/present", "0-3\n");
    sys.Write("devices/system/cpu/online", std::string(c.online) + "\n");
    if (!c.placed) sys.Remove("devices/system/cpu/cpu3/topology");
    if (c.sharersChanged) sys.Write("devices/system/cpu/cpu2/cache/index2/shared_cpu_list", "0-2\n");
    SystemProcessors s = ReadSystemProcessors(sys.Root());
    sys.Write("devices/system/cpu/online", std::string(c.onlineThen) + "\n");
    // Two read, the others masked.
    const Walked w = Walk(std::move(s), c.readsThree ? std::vector<unsigned>{0, 3} : std::vector<unsigned>{0, 1}, 2);
    ExpectOneAnswer(w, c.what);
    // Every online one placed, but where the system lost the place of one read.
    const bool placesLost = std::string(c.warning).find("does not tell the place") != std::string::npos;
    EXPECT_EQ(w.machine.notRead.empty(), placesLost) << c.what;
    EXPECT_EQ(w.machine.view.topology.packages, 1u) << c.what;
    EXPECT_EQ(w.machine.view.caches.back().instances, 1u) << c.what << ": one L3, whatever its sharers then";
    if (*c.warning == '\0') {
      EXPECT_TRUE(w.machine.view.warnings.empty()) << c.what << ": " << ::testing::PrintToString(w.machine.view.warnings);
    } else {
      EXPECT_TRUE(Warns(w.machine.view, c.warning)) << c.what << ": " << ::testing::PrintToString(w.machine.view.warnings);
    }
  }
}

// cpufreq's limits in kHz as 64-bit numbers, rounded to the nearest MHz.
TEST(SystemTree, TheKernelsLimitsRoundedFromSixtyFourBits) {
  const struct {
    const char* khz;
    std::optional<std::uint64_t> mhz;
  } cases[] = {
      {"2899999", 2900},
      {"2899500", 2900},
      {"2899499", 2899},
      {"4294967295", 4294967},
      {"18446744073709551615", 18446744073709552ull},
      {"18446744073709551616", std::nullopt},  // past 64 bits: not a number the kernel writes
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) {
    test::SysTree sys;
    sys.Write("devices/system/cpu/online", "0\n");
    sys.Write("devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", std::string(c.khz) + "\n");
    sys.Write("devices/system/cpu/cpu0/cpufreq/cpuinfo_min_freq", "800000\n");
    ProcessorDetail d;
    d.system = ReadSystemProcessors(sys.Root());
    nlohmann::ordered_json j;
    AddProcessorsJson(j, d);
    const nlohmann::ordered_json want = c.mhz ? nlohmann::ordered_json(*c.mhz) : nlohmann::ordered_json(nullptr);
    EXPECT_EQ(j["processors"][0]["maxMhz"], want) << c.khz;
    if (c.mhz) {
      EXPECT_EQ(j["frequencies"]["kernelMaximum"]["mhz"], want) << c.khz;
      EXPECT_NE(ProcessorTable(d).find(" " + std::to_string(*c.mhz) + "\n"), std::string::npos) << c.khz;
    }
  }
}

// Where node/possible is absent the online nodes are the nodes.
TEST(SystemTree, NodesFromTheOnlineListWithoutThePossibleOne) {
  test::SysTree sys;
  sys.Write("devices/system/cpu/online", "0-1\n");
  sys.Write("devices/system/node/online", "0-1\n");
  sys.Write("devices/system/node/node0/cpulist", "0\n");
  sys.Write("devices/system/node/node1/cpulist", "1\n");
  const SystemProcessors s = ReadSystemProcessors(sys.Root());
  ASSERT_EQ(s.nodes.size(), 2u);
  EXPECT_EQ(s.nodes[1].id, 1u);
  EXPECT_EQ(s.nodes[1].processors, std::vector<unsigned>{1});
  // A node list past the node folders there are: those there are.
  sys.Write("devices/system/node/possible", "0-65535\n");
  EXPECT_EQ(ReadSystemProcessors(sys.Root()).nodes.size(), 2u);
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

TEST(CpuRanges, RunsBecomeRanges) {
  EXPECT_EQ(CpuRanges({}), "");
  EXPECT_EQ(CpuRanges({3, 0, 1, 2, 8, 10, 11, 11}), "0-3,8,10-11");
  EXPECT_EQ(CpuRanges({5}), "5");
}

}  // namespace
}  // namespace vornix
