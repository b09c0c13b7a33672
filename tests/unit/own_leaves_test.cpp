// Reading each processor for what is its own: every recorded machine, its
// processors thinned as the walk thins them, identifies as it does in full.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/pass.h"
#include "api/report.h"
#include "cpu/dump.h"
#include "cpu/own_leaves.h"
#include "cpu/recorded_processor.h"

namespace vornix {
namespace {

std::vector<std::filesystem::path> RecordedMachines() {
  std::vector<std::filesystem::path> files;
#if defined(VORNIX_SHARED_FOLDER) && defined(VORNIX_FIXTURES_FOLDER)
  std::error_code error;
  for (const auto& folder : std::filesystem::directory_iterator(VORNIX_SHARED_FOLDER, error)) {
    if (folder.path().filename().string().rfind("cpuid-dumps", 0) != 0) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
      if (file.path().extension() == ".txt") files.push_back(file.path());
    }
  }
  for (const auto& file : std::filesystem::recursive_directory_iterator(VORNIX_FIXTURES_FOLDER, error)) {
    if (file.path().extension() == ".txt") files.push_back(file.path());
  }
#endif
  return files;
}

struct Walked {
  CpuidDump dump;
  std::size_t readInFull = 0;
  std::size_t cpuids = 0;  // of the processors not read in full
};

// The machine as the walk reads it, processor after processor, each
// answering as its record does.
Walked WalkOf(const CpuidDump& recorded, bool thinned) {
  Walked walked;
  walked.dump.dir0 = recorded.dir0;
  std::vector<CpuidRecord> kinds;
  for (const CpuidRecord& record : recorded.processors) {
    RecordedProcessor cpu(record);
    const std::size_t kindsBefore = kinds.size();
    walked.dump.processors.push_back(thinned ? RecordForItsKind(cpu, kinds) : RecordProcessor(cpu));
    if (!thinned || kinds.size() > kindsBefore) {
      ++walked.readInFull;
    } else {
      walked.cpuids += cpu.CpuidLog().size();
    }
  }
  return walked;
}

TEST(OwnLeaves, EveryRecordedMachineThinnedIdentifiesAsInFull) {
  const std::vector<std::filesystem::path> files = RecordedMachines();
  if (files.empty()) GTEST_SKIP() << "no shared dumps or fixtures here";
  std::size_t machines = 0, thinnedProcessors = 0, thinnedCpuids = 0, fullCpuids = 0, fullReads = 0;
  for (const auto& file : files) {
    const DumpResult r = ReadDump(file.string());
    if (!r.dump) continue;  // a fixture of a file that is no dump
    SCOPED_TRACE(file.filename().string());
    const Walked full = WalkOf(*r.dump, false);
    const Walked thinned = WalkOf(*r.dump, true);
    EXPECT_EQ(ToJson(IdentifyRecorded(thinned.dump)), ToJson(IdentifyRecorded(full.dump)));
    EXPECT_EQ(ProcessorsToJson(IdentifyRecorded(thinned.dump)), ProcessorsToJson(IdentifyRecorded(full.dump)));
    thinnedProcessors += r.dump->processors.size() - thinned.readInFull;
    thinnedCpuids += thinned.cpuids;
    fullReads += thinned.readInFull;
    if (r.dump->processors.size() == 1) continue;
    ++machines;
    RecordedProcessor first(r.dump->First());
    RecordProcessor(first);
    fullCpuids += first.CpuidLog().size();
  }
  std::printf("%zu machines of several processors, %zu read in full, %zu thinned at %zu CPUIDs each, %zu in full\n",
              machines, fullReads, thinnedProcessors, thinnedCpuids / std::max<std::size_t>(thinnedProcessors, 1),
              fullCpuids / std::max<std::size_t>(machines, 1));
  EXPECT_GT(machines, 40u);
  // Most processors of most machines are of their first one's kind, and
  // read for a fraction of what the first one answers.
  EXPECT_GT(thinnedProcessors, 2 * fullReads);
  EXPECT_LT(thinnedCpuids / std::max<std::size_t>(thinnedProcessors, 1), fullCpuids / machines / 3);
}

// A processor whose own leaves say another kind is read in full, and so is
// one of a kind met before (the P-core after the E-core) read against that
// kind's record, not the first one's.
TEST(OwnLeaves, AnotherKindIsReadInFullOnceAndThenAgainstItsOwn) {
  auto part = [](std::uint32_t apic, std::uint32_t kind, std::uint32_t l2Sharing) {
    RecordedProcessor cpu;
    cpu.Set(0, {0x1A, 0x756E6547, 0x6C65746E, 0x49656E69})
        .Set(1, {0x906A3, apic << 24 | 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF})
        .Set(4, {0x121 | (l2Sharing - 1) << 14, 0x01C0003F, 0x3F, 0})
        .Set(0x16, {2100, 4700, 100, 0})
        .Set(0x1A, {kind << 24, 0, 0, 0});
    return cpu;
  };
  std::vector<CpuidRecord> kinds;
  RecordedProcessor p0 = part(0, 0x40, 2), p1 = part(1, 0x40, 2), e0 = part(8, 0x20, 4), e1 = part(9, 0x20, 8),
                    p2 = part(2, 0x40, 2);
  RecordForItsKind(p0, kinds);
  const CpuidRecord p1Record = RecordForItsKind(p1, kinds);
  RecordForItsKind(e0, kinds);
  const CpuidRecord e1Record = RecordForItsKind(e1, kinds);
  RecordForItsKind(p2, kinds);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[1].leaves.at(0x1A).eax, 0x20u << 24);
  // Their own leaves alone: 1, 3, 4, 6, 0xB and 0x1A (those up to 0x1A
  // the part does not state answer as recorded, zeros); the caches'
  // sharing is a processor's own, not its kind.
  for (const RecordedProcessor* cpu : {&p1, &e1, &p2}) EXPECT_EQ(cpu->CpuidLog().size(), 6u);
  EXPECT_EQ(e1Record.leaves.at(4).eax >> 14 & 0xFFF, 7u);
  EXPECT_EQ(e1Record.leaves.at(1).ebx >> 24, 9u);
  EXPECT_EQ(e1Record.leaves.at(0x16), kinds[1].leaves.at(0x16));
  EXPECT_EQ(p1Record.leaves.at(1).ebx >> 24, 1u);
}

}  // namespace
}  // namespace vornix
