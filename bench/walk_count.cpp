// CPUIDs the walk executes on each processor, by the walk's own decision
// (RecordForItsKind): each processor read in turn on the caller's thread,
// pinned there, through a processor that counts and lists what it is
// asked. Prints "cpu N: C CPUIDs" lines; with --leaves FILE writes what the
// first processor and the others were asked, as walk_floor reads it.
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/own_leaves.h"
#include "cpu/processor.h"

namespace vornix {
namespace {

class Counting final : public Processor {
 public:
  explicit Counting(Processor& inner) : inner_(inner) {}
  bool CpuidAvailable() override { return inner_.CpuidAvailable(); }
  using Processor::Cpuid;
  CpuidRegs Cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    asked.push_back({leaf, subleaf});
    return inner_.Cpuid(leaf, subleaf);
  }
  bool GuardedCpuidLeaf0() override { return inner_.GuardedCpuidLeaf0(); }
  bool TrySse() override { return inner_.TrySse(); }
  std::uint64_t SerializedTimestamp() override { return inner_.SerializedTimestamp(); }
  int ReadCyrixDir0() override { return inner_.ReadCyrixDir0(); }
  bool ReadXcr0(std::uint64_t& xcr0) override { return inner_.ReadXcr0(xcr0); }
  std::uint64_t PermittedXstate() override { return inner_.PermittedXstate(); }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;

 private:
  Processor& inner_;
};

}  // namespace
}  // namespace vornix

int main(int argc, char** argv) {
  using namespace vornix;
  const char* leavesFile = argc == 3 && std::strcmp(argv[1], "--leaves") == 0 ? argv[2] : nullptr;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  std::vector<CpuidRecord> kinds;
  std::FILE* out = leavesFile ? std::fopen(leavesFile, "w") : nullptr;
  bool ownWritten = false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) continue;
    Counting counting(SystemProcessor());
    const std::size_t before = kinds.size();
    RecordForItsKind(counting, kinds);
    const bool full = kinds.size() > before;
    std::printf("cpu %d: %zu CPUIDs%s\n", cpu, counting.asked.size(), full ? " (in full)" : "");
    if (out != nullptr && (before == 0 || (!full && !ownWritten))) {
      for (const auto& [leaf, sub] : counting.asked) std::fprintf(out, "%s %x %x\n", before == 0 ? "all" : "own", leaf, sub);
      ownWritten = ownWritten || before != 0;
    }
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  if (out != nullptr) std::fclose(out);
  return 0;
}
