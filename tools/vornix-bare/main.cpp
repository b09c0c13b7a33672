// vornix-bare: what `vornix --json --no-clock` prints of the processor that
// the identification code alone can tell (the brand, the vendor ID and the
// legacy record under "legacy"), on a platform that offers nothing but a
// way out for bytes.
#include "api/identify.h"
#include "base/text.h"
#include "cpu/processor.h"
#include "cpu/snapshot.h"
#include "features/features.h"
#include "json_writer.h"
#include "platform/bare/output.h"
#include "vornix/vornix.h"

namespace vornix::bare {
namespace {

template <std::size_t N>
void Elements(JsonWriter& json, const char* key, const std::int32_t (&element)[N]) {
  json.Key(key);
  json.BeginArray();
  for (std::int32_t e : element) json.Integer(e);
  json.EndArray();
}

void Brand(JsonWriter& json, const std::uint8_t (&brand)[48]) {
  const TextSpan text = TrimmedText(reinterpret_cast<const char*>(brand), sizeof brand);
  json.Key("brand");
  json.String(text.text, text.length);
}

}  // namespace

int ReportMain() {
  char modelName[VORNIX_MODEL_NAME_CAPACITY] = {};
  char vendorName[VORNIX_VENDOR_NAME_CAPACITY] = {};
  char vendorId[VORNIX_VENDOR_ID_CAPACITY] = {};
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord signature{};
  char clock[VORNIX_CLOCK_CAPACITY] = {};
  IdentifyProcessor(RealProcessor(), ProcessSnapshot(), nullptr,
                    {modelName, vendorName, vendorId, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock});
  const std::uint32_t word = DetectFeatureFlags(RealProcessor());

  JsonWriter json(Write);
  json.BeginObject();
  Brand(json, ProcessSnapshot().brand);
  json.Key("vendorId");
  json.String(vendorId);
  json.Key("legacy");
  json.BeginObject();
  json.Key("modelName");
  json.String(modelName);
  json.Key("vendorName");
  json.String(vendorName);
  json.Key("vendorId");
  json.String(vendorId);
  Elements(json, "l1DataCache", l1Data.element);
  Elements(json, "l1CodeCache", l1Code.element);
  Elements(json, "l2Cache", l2.element);
  Elements(json, "l3Cache", l3.element);
  Elements(json, "tlb", tlb.element);
  json.Key("signature");
  json.BeginObject();
  json.Key("family");
  json.Integer(signature.family);
  json.Key("model");
  json.Integer(signature.model);
  json.Key("stepping");
  json.Integer(signature.stepping);
  json.EndObject();
  json.Key("clockMhz");
  json.Null();
  json.Key("features");
  json.BeginObject();
  json.Key("word");
  json.Integer(static_cast<std::int32_t>(word));
  for (const FeatureInfo& f : kFeatures) {
    json.Key(f.name);
    json.Integer((word & f.bit) != 0 ? 1 : 0);
  }
  json.EndObject();
  json.EndObject();
  json.EndObject();
  json.Flush();
  return 0;
}

}  // namespace vornix::bare
