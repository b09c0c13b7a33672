// vornix_feature: libvornix.so's question by Linux's flag name. The flags a
// program dispatches on (leaves 1, 7.0 and 0x80000001) are decoded at
// the first question, the rest at the first question about one of them:
// each once per process, so that first call asks no more of the processor
// than a dispatcher needs; the kernel's flags line at the first question
// about a flag the kernel may withhold for reasons of its own.
#include "api/feature.h"

#include "decode/decode.h"
#include "vornix/vornix.h"

namespace vornix {

FeatureAnswers::FeatureAnswers(Processor& cpu, decode::FlagGroup group) {
  // Without CPUID every flag of both groups is absent, and so says the first.
  decode::FlagSupport support;
  if (cpu.CpuidAvailable()) support = decode::JudgeFlags(decode::Leaves(cpu), group, false);
  for (std::size_t i = 0; i < decode::kMaxFlags; ++i) {
    switch (support.of[i]) {
      case decode::Support::Absent: answers_[i] = VORNIX_FEATURE_ABSENT; break;
      case decode::Support::Usable:
        answers_[i] = decode::KernelMayWithhold(static_cast<int>(i)) ? kAskTheKernel : VORNIX_FEATURE_USABLE;
        break;
      case decode::Support::NotEnabled:
      case decode::Support::Withheld: answers_[i] = VORNIX_FEATURE_NOT_ENABLED; break;
      case decode::Support::Unjudged: answers_[i] = kElsewhere; break;
    }
  }
}

int WithTheKernelsWord(int answer, int row, const decode::KernelListing& kernel) {
  if (answer != FeatureAnswers::kAskTheKernel) return answer;
  return kernel.Withholds(static_cast<std::size_t>(row)) ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_USABLE;
}

}  // namespace vornix

extern "C" VORNIX_API int vornix_feature(const char* name) {
  using namespace vornix;
  if (name == nullptr) return VORNIX_FEATURE_UNKNOWN;
  const int row = decode::FlagIndex(name);
  if (row < 0) return OtherFeatureName(name);
  static const FeatureAnswers common(SystemProcessor(), decode::FlagGroup::Common);
  int answer = common.Answer(row);
  if (answer == FeatureAnswers::kElsewhere) {
    static const FeatureAnswers other(SystemProcessor(), decode::FlagGroup::Other);
    answer = other.Answer(row);
  }
  if (answer != FeatureAnswers::kAskTheKernel) return answer;
  static const decode::KernelListing kernel(SystemProcessor().KernelFlags());
  return WithTheKernelsWord(answer, row, kernel);
}
