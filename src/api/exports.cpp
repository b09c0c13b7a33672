// The three exports: translate between the caller's records and the
// library, nothing more.
#include "api/about.h"
#include "api/framework.h"
#include "api/identify.h"
#include "cpu/processor.h"
#include "features/features.h"
#include "platform/lock.h"
#include "platform/platform.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

// The library's application object: constant-initialised, so it is there
// before any entry point runs and needs no destructor run.
class VornixApp final : public Application {
 public:
  constexpr VornixApp() = default;
};
constinit VornixApp g_app;

void Identify(const ProcessorOutputs& out) noexcept {
  IdentificationLock serialised;
  IdentifyProcessor(RealProcessor(), ProcessSnapshot(), &SystemPlatform(), out);
}

void ShowAbout() noexcept { Application::Current().MessageBox(AboutMessage(), SystemPlatform()); }

}  // namespace

Application& Application::Current() { return g_app; }

}  // namespace vornix

extern "C" {

VORNIX_API void VORNIX_CALL GetProcessor(char* modelName, char* vendorName, char* vendorId,
                                         CacheRecord* l2Cache, CacheRecord* l1CodeCache,
                                         CacheRecord* l1DataCache, TlbRecord* tlb,
                                         CacheRecord* l3Cache, SignatureRecord* signature,
                                         char* clockMhz) {
  vornix::Identify({modelName, vendorName, vendorId, l2Cache, l1CodeCache, l1DataCache, tlb, l3Cache,
                    signature, clockMhz});
}

VORNIX_API std::uint32_t VORNIX_CALL GetProcessorFeatures(FeatureRecord* record) {
  using namespace vornix;
  const std::uint32_t word = DetectFeatureFlags(RealProcessor());
  if (record != nullptr) FillFeatureRecord(word, *record);
  return word;
}

VORNIX_API void VORNIX_CALL AboutThis(void) { vornix::ShowAbout(); }

}  // extern "C"
