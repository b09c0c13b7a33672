// vornix_feature: libvornix.so's question by Linux's flag name. The flags a
// program dispatches on (leaves 1, 7.0 and 0x80000001) are decoded at
// the first question, the rest at the first question about one of them,
// and GCC's bits that Linux has no flag for at the first about one of those:
// each once per process, so that first call asks no more of the processor
// than a dispatcher needs; the kernel's flags line (its first processor's)
// at the first question about a flag present, since vornix_describe takes
// the kernel's word on every flag and both must answer alike.
#include "api/feature.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "decode/decode.h"
#include "platform/kernel_flags.h"
#include "vornix/vornix.h"

namespace vornix {

FeatureAnswers::FeatureAnswers(Processor& cpu, decode::FlagGroup group) {
  // Without CPUID every flag of both groups is absent, and so says the first.
  decode::FlagSupport support;
  if (cpu.CpuidAvailable()) support = decode::JudgeFlags(decode::Leaves(cpu), group, false);
  for (std::size_t i = 0; i < decode::kMaxFlags; ++i) {
    switch (support.of[i]) {
      case decode::Support::Absent: answers_[i] = VORNIX_FEATURE_ABSENT; break;
      // Usable but for the kernel's word, which the document takes too.
      case decode::Support::Usable: answers_[i] = kAskTheKernel; break;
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

GccBitAnswers::GccBitAnswers(Processor& cpu) : answers_{} {
  const auto bits = decode::GccBits();
  decode::BitSupport support{};
  if (cpu.CpuidAvailable()) support = decode::JudgeBits(decode::Leaves(cpu), bits);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    switch (support[i]) {
      case decode::Support::Usable:
        answers_[i] = bits[i].kernelGrant != nullptr ? FeatureAnswers::kAskTheKernel : VORNIX_FEATURE_USABLE;
        break;
      case decode::Support::NotEnabled:
      case decode::Support::Withheld: answers_[i] = VORNIX_FEATURE_NOT_ENABLED; break;
      default: answers_[i] = VORNIX_FEATURE_ABSENT; break;
    }
  }
}

int WithTheKernelsGrant(int answer, int index, const decode::KernelListing& kernel) {
  if (answer != FeatureAnswers::kAskTheKernel) return answer;
  const int grant = decode::KernelGrantIndex(decode::GccBits()[static_cast<std::size_t>(index)].kernelGrant);
  return kernel.WithholdsGrant(static_cast<std::size_t>(grant)) ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_USABLE;
}

namespace {

// One group's answers (or GCC's bits'), kept once decoded. A question may
// come from a signal handler that interrupted the very call writing them, so
// nobody waits: who finds them not yet kept decodes for itself, and the
// first to finish keeps its own. No static initialisation, no lock.
enum : int { kNone, kWriting, kReady };
template <typename Answers>
struct Kept {
  std::atomic<int> state{kNone};
  Answers answers;
};
static_assert(std::atomic<int>::is_always_lock_free);

constinit Kept<FeatureAnswers> g_common;
constinit Kept<FeatureAnswers> g_other;
constinit Kept<GccBitAnswers> g_gccBits;

template <typename Answers, typename... Args>
int Answer(Kept<Answers>& kept, int index, Args... args) {
  if (kept.state.load(std::memory_order_acquire) == kReady) return kept.answers.Answer(index);
  const Answers mine(SystemProcessor(), args...);
  int none = kNone;
  if (kept.state.compare_exchange_strong(none, kWriting, std::memory_order_relaxed)) {
    kept.answers = mine;
    kept.state.store(kReady, std::memory_order_release);
  }
  return mine.Answer(index);
}

// The kernel's word, kept as the answers are: read name by name into a
// listing of fixed size, since the question may come from a signal handler.
struct KeptListing {
  std::atomic<int> state{kNone};
  decode::KernelListing listing;
};

constinit KeptListing g_kernel;

void List(const char* name, std::size_t length, void* listing) {
  static_cast<decode::KernelListing*>(listing)->Listed(name, length);
}

// `answer` with the kernel's word on row or index `at`, as `judge` takes it.
using KernelJudge = int (*)(int answer, int at, const decode::KernelListing& kernel);
int AnswerWithTheKernel(int answer, int at, KernelJudge judge) {
  if (answer != FeatureAnswers::kAskTheKernel) return answer;
  if (g_kernel.state.load(std::memory_order_acquire) == kReady) return judge(answer, at, g_kernel.listing);
  decode::KernelListing mine;
  if (EachFirstKernelFlag(List, &mine)) mine.Told();
  int none = kNone;
  if (g_kernel.state.compare_exchange_strong(none, kWriting, std::memory_order_relaxed)) {
    g_kernel.listing = mine;
    g_kernel.state.store(kReady, std::memory_order_release);
  }
  return judge(answer, at, mine);
}

}  // namespace

// ---- vornix_feature's other names, and the calls built on its answers:
// vornix_has and vornix_x86_64_level judge as it does, so whatever it
// comes to withhold they withhold too.
namespace {

bool Usable(const char* name, const void*) { return vornix_feature(name) == VORNIX_FEATURE_USABLE; }
bool Reported(const char* name, const void*) { return vornix_feature(name) != VORNIX_FEATURE_ABSENT; }

// Kept once worked out, with no static initialisation and no lock: like
// vornix_feature, these may be asked from a signal handler. Zero is "not
// yet"; whoever finds it so works the answer out and keeps it.
constinit std::atomic<unsigned> g_usableLevel{0}, g_reportedLevel{0};
// The synthetic flags' mask, and whether it is kept yet.
constinit std::atomic<std::uint32_t> g_synthetic{0}, g_syntheticKept{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);

unsigned KeptLevel(std::atomic<unsigned>& kept, bool (*judge)(const char*, const void*)) {
  unsigned level = kept.load(std::memory_order_relaxed);
  if (level == 0) {
    level = decode::X86_64Level(judge, nullptr) + 1;
    kept.store(level, std::memory_order_relaxed);
  }
  return level - 1;
}

// Some thirty questions each: asked once.
unsigned UsableLevel() { return KeptLevel(g_usableLevel, Usable); }
unsigned ReportedLevel() { return KeptLevel(g_reportedLevel, Reported); }

// Linux's own flags that CPUID bits decide: nothing of the system's stands
// between them and a program, so present is usable.
int SyntheticAnswer(int index) {
  std::uint32_t present;
  if (g_syntheticKept.load(std::memory_order_acquire) != 0) {
    present = g_synthetic.load(std::memory_order_relaxed);
  } else {
    Processor& cpu = SystemProcessor();
    present = cpu.CpuidAvailable() ? decode::SyntheticMask(decode::Leaves(cpu)) : 0u;
    g_synthetic.store(present, std::memory_order_relaxed);
    g_syntheticKept.store(1, std::memory_order_release);
  }
  return (present >> index) & 1 ? VORNIX_FEATURE_USABLE : VORNIX_FEATURE_ABSENT;
}

}  // namespace

int OtherFeatureName(const char* name) {
  if (const char* linuxName = decode::LinuxFlagName(name)) return vornix_feature(linuxName);
  if (const int bit = decode::GccBitIndex(name); bit >= 0) {
    return AnswerWithTheKernel(Answer(g_gccBits, bit), bit, WithTheKernelsGrant);
  }
  if (const unsigned level = decode::X86_64LevelName(name)) {
    // A level is usable where all its flags are, and only not enabled where
    // the processor has them all but the system keeps some back (AVX's
    // state).
    if (UsableLevel() >= level) return VORNIX_FEATURE_USABLE;
    return ReportedLevel() >= level ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_ABSENT;
  }
  if (const int synthetic = decode::SyntheticIndex(name); synthetic >= 0) return SyntheticAnswer(synthetic);
  return VORNIX_FEATURE_UNKNOWN;
}

}  // namespace vornix

extern "C" VORNIX_API int vornix_feature(const char* name) {
  using namespace vornix;
  if (name == nullptr) return VORNIX_FEATURE_UNKNOWN;
  // The processor's trials, XCR0's grants and the kernel's line pass through
  // system calls that may set errno; a handler's caller must find it as it was.
  const int savedErrno = errno;
  int answer;
  if (const int row = decode::FlagIndex(name); row < 0) {
    answer = OtherFeatureName(name);
  } else {
    answer = Answer(g_common, row, decode::FlagGroup::Common);
    if (answer == FeatureAnswers::kElsewhere) answer = Answer(g_other, row, decode::FlagGroup::Other);
    answer = AnswerWithTheKernel(answer, row, WithTheKernelsWord);
  }
  errno = savedErrno;
  return answer;
}

extern "C" VORNIX_API int vornix_has(const char* name) { return vornix_feature(name) == VORNIX_FEATURE_USABLE; }

extern "C" VORNIX_API int vornix_x86_64_level(void) {
  return static_cast<int>(vornix::UsableLevel());
}

// ---- the dispatch by index: a name resolved once, each answer kept in a
// byte of its own, so that a question after the first is a load and a test.
namespace vornix {
namespace {

// The index space: flag table rows, then GCC's bits, the four levels and
// the synthetic flags, as vornix_feature resolves a name in that order.
constexpr int kBitsFrom = static_cast<int>(decode::kMaxFlags);
constexpr int kLevelsFrom = kBitsFrom + static_cast<int>(decode::kMaxBitFeatures);
constexpr int kSyntheticFrom = kLevelsFrom + 4;
constexpr int kIndexes = kSyntheticFrom + 32;

// Zero: not yet kept; otherwise the answer plus two.
constinit std::atomic<std::int8_t> g_byIndex[kIndexes]{};
static_assert(std::atomic<std::int8_t>::is_always_lock_free);

int AnswerAt(int index) {
  if (index < kBitsFrom) {
    const int answer = Answer(g_common, index, decode::FlagGroup::Common);
    return AnswerWithTheKernel(
        answer == FeatureAnswers::kElsewhere ? Answer(g_other, index, decode::FlagGroup::Other) : answer, index,
        WithTheKernelsWord);
  }
  if (index < kLevelsFrom) {
    const int bit = index - kBitsFrom;
    return AnswerWithTheKernel(Answer(g_gccBits, bit), bit, WithTheKernelsGrant);
  }
  if (index < kSyntheticFrom) {
    const unsigned level = static_cast<unsigned>(index - kLevelsFrom) + 1;
    if (UsableLevel() >= level) return VORNIX_FEATURE_USABLE;
    return ReportedLevel() >= level ? VORNIX_FEATURE_NOT_ENABLED : VORNIX_FEATURE_ABSENT;
  }
  return SyntheticAnswer(index - kSyntheticFrom);
}

}  // namespace
}  // namespace vornix

extern "C" VORNIX_API int vornix_feature_index(const char* name) {
  using namespace vornix;
  if (name == nullptr) return -1;
  if (const int row = decode::FlagIndex(name); row >= 0) return row;
  if (const char* linuxName = decode::LinuxFlagName(name)) return decode::FlagIndex(linuxName);
  if (const int bit = decode::GccBitIndex(name); bit >= 0) return kBitsFrom + bit;
  if (const unsigned level = decode::X86_64LevelName(name)) return kLevelsFrom + static_cast<int>(level) - 1;
  if (const int synthetic = decode::SyntheticIndex(name); synthetic >= 0) return kSyntheticFrom + synthetic;
  return -1;
}

extern "C" VORNIX_API int vornix_feature_at(int index) {
  using namespace vornix;
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(kIndexes)) return VORNIX_FEATURE_UNKNOWN;
  if (const int kept = g_byIndex[index].load(std::memory_order_relaxed); kept != 0) return kept - 2;
  // Never kept: an index no name has.
  if ((index < kBitsFrom && static_cast<std::size_t>(index) >= decode::FlagTable().size()) ||
      (index >= kBitsFrom && index < kLevelsFrom &&
       static_cast<std::size_t>(index - kBitsFrom) >= decode::GccBits().size())) {
    return VORNIX_FEATURE_UNKNOWN;
  }
  // As vornix_feature: its system calls leave errno as they found it.
  const int savedErrno = errno;
  const int answer = AnswerAt(index);
  g_byIndex[index].store(static_cast<std::int8_t>(answer + 2), std::memory_order_relaxed);
  errno = savedErrno;
  return answer;
}

extern "C" VORNIX_API int vornix_has_at(int index) {
  using namespace vornix;
  // The kept answer's byte alone, where it is kept: USABLE plus two.
  if (static_cast<unsigned>(index) < static_cast<unsigned>(kIndexes)) {
    if (const int kept = g_byIndex[index].load(std::memory_order_relaxed); kept != 0) {
      return kept == VORNIX_FEATURE_USABLE + 2;
    }
  }
  return vornix_feature_at(index) == VORNIX_FEATURE_USABLE;
}
