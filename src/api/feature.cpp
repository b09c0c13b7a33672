// vornix_feature: libvornix.so's question by Linux's flag name, answered
// from one decoding per process.
#include "api/feature.h"

#include <cstring>

#include "decode/decode.h"
#include "decode/flags.h"
#include "vornix/vornix.h"

namespace vornix {
namespace {

// FNV-1a: short names, one multiply a byte.
std::uint32_t HashOf(const char* name) {
  std::uint32_t h = 2166136261u;
  for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

}  // namespace

FeatureAnswers::FeatureAnswers(Processor& cpu) {
  decode::FlagSupport support;
  if (cpu.CpuidAvailable()) {
    const decode::Leaves leaves(cpu);
    support = decode::JudgeFlags(leaves, decode::SystemGrant(leaves));
  }
  const auto table = decode::FlagTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::size_t s = HashOf(table[i].name) & (kSlots - 1);
    while (slots_[s].name != nullptr) s = (s + 1) & (kSlots - 1);
    slots_[s].name = table[i].name;
    switch (support.of[i]) {
      case decode::Support::Absent: slots_[s].answer = VORNIX_FEATURE_ABSENT; break;
      case decode::Support::Usable: slots_[s].answer = VORNIX_FEATURE_USABLE; break;
      case decode::Support::NotEnabled: slots_[s].answer = VORNIX_FEATURE_NOT_ENABLED; break;
    }
  }
}

int FeatureAnswers::Answer(const char* name) const {
  for (std::size_t s = HashOf(name) & (kSlots - 1); slots_[s].name != nullptr; s = (s + 1) & (kSlots - 1)) {
    if (std::strcmp(slots_[s].name, name) == 0) return slots_[s].answer;
  }
  return VORNIX_FEATURE_UNKNOWN;
}

}  // namespace vornix

extern "C" VORNIX_API int vornix_feature(const char* name) {
  if (name == nullptr) return VORNIX_FEATURE_UNKNOWN;
  static const vornix::FeatureAnswers answers(vornix::SystemProcessor());
  return answers.Answer(name);
}
