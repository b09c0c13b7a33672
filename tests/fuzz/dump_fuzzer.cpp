// Arbitrary text through the dump reader; whatever it accepts back through
// the writer and the reader, then through the whole identification pass,
// with outputs exactly as large as the documented capacities so that an
// overlong text shows as an overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "api/identify.h"
#include "cpu/dump.h"
#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "features/features.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  const DumpResult result = ParseDump(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (!result.dump) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  // What the reader accepts, the writer writes so that it reads back alike.
  const CpuidDump& dump = *result.dump;
  const DumpResult again = ParseDump(FormatDump(dump.processors, dump.dir0), "again");
  if (!again.dump || again.dump->dir0 != dump.dir0 || again.dump->processors.size() != dump.processors.size()) std::abort();
  for (std::size_t i = 0; i < dump.processors.size(); ++i) {
    if (again.dump->processors[i].leaves != dump.processors[i].leaves ||
        again.dump->processors[i].subleaves != dump.processors[i].subleaves) {
      std::abort();
    }
  }
  RecordedProcessor cpu(dump.First());
  cpu.SetDir0(dump.dir0);
  CpuidSnapshot snapshot{};
  auto model = std::make_unique<char[]>(VORNIX_MODEL_NAME_CAPACITY);
  auto maker = std::make_unique<char[]>(VORNIX_VENDOR_NAME_CAPACITY);
  auto id = std::make_unique<char[]>(VORNIX_VENDOR_ID_CAPACITY);
  auto clock = std::make_unique<char[]>(VORNIX_CLOCK_CAPACITY);
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord signature{};
  IdentifyProcessor(cpu, snapshot, nullptr,
                    {model.get(), maker.get(), id.get(), &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock.get()});
  if (std::strlen(model.get()) == 0 || signature.family > 15 || signature.model > 15) std::abort();
  const std::uint32_t word = DetectFeatureFlags(cpu);
  if ((word & ~0x1FF7u) != 0) std::abort();
  // The decoded view reads what it likes, bounded whatever the answers.
  for (const CpuidRecord& record : dump.processors) {
    RecordedProcessor each(record);
    const DecodedProcessor decoded = Decode(each);
    if (decoded.caches.size() > 64 || decoded.tlbs.size() > 64) std::abort();
  }
  return 0;
}
