// Arbitrary text through the dump reader, and whatever it accepts through
// the whole identification pass, with outputs exactly as large as the
// documented capacities so that an overlong text shows as an overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "api/identify.h"
#include "cpu/recorded_processor.h"
#include "decode/decode.h"
#include "cpu/dump.h"
#include "features/features.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  const DumpResult result = ParseDump(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (!result.dump) {
    if (result.error.empty()) std::abort();
    return 0;
  }
  RecordedProcessor cpu(result.dump->First());
  cpu.SetDir0(result.dump->dir0);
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
  const DecodedProcessor decoded = Decode(cpu);
  if (decoded.caches.size() > 64 || decoded.tlbs.size() > 64) std::abort();
  return 0;
}
