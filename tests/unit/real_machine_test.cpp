// The library on the processor the tests run on, checked against GCC's own
// CPUID helper rather than against constants.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

#include "vornix/vornix.h"

namespace {

// The expected values, read by CPUID directly so they do not depend on the library under test.
struct HostCpuid {
  std::string vendor;
  unsigned signature = 0;
};

// Leaf 0 gives the vendor text and leaf 1 the signature; the second call overwrites all four
// registers, so the vendor is copied out first.
HostCpuid ReadHost() {
  unsigned a, b, c, d;
  HostCpuid host;
  __cpuid(0, a, b, c, d);
  char vendor[13] = {};
  // The text lies in EBX, EDX, ECX, in that order: "Genu", "ineI", "ntel" on an Intel processor.
  // The zeroed thirteenth byte ends the string.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  host.vendor = vendor;
  __cpuid(1, a, b, c, d);
  host.signature = a;
  return host;
}

TEST(RealMachine, GetProcessorReportsThisHostsVendorAndSignature) {
  const HostCpuid host = ReadHost();
  char model[71], maker[12], id[13], clock[12];
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord sig{};
  GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &sig, clock);
  EXPECT_EQ(id, host.vendor);
  // The base fields alone, without the extended family and model bits: a signature of 0x906EA
  // gives family 6, model 14, stepping 10.
  EXPECT_EQ(sig.family, static_cast<int>((host.signature >> 8) & 0xF));
  EXPECT_EQ(sig.model, static_cast<int>((host.signature >> 4) & 0xF));
  EXPECT_EQ(sig.stepping, static_cast<int>(host.signature & 0xF));
  EXPECT_LT(std::strlen(model), 71u);
  EXPECT_GT(std::strlen(maker), 0u);
  // A plausible clock: digits only, fits the six-byte buffer, positive.
  EXPECT_LE(std::strlen(clock), 5u);
  EXPECT_EQ(std::strspn(clock, "0123456789"), std::strlen(clock)) << clock;
  // An empty string would pass the digits check above, but atoi turns it into 0 and it fails here.
  EXPECT_GT(std::atoi(clock), 0) << clock;
}

// One caller's buffers and readings; each thread fills its own, so the callers need no lock.
struct Answer {
  char model[71] = {}, maker[12] = {}, id[13] = {}, clock[12] = {};
  CacheRecord l2{}, l1Code{}, l1Data{}, l3{};
  TlbRecord tlb{};
  SignatureRecord sig{};
  vornix::PriorityValue threadBefore = 0, threadAfter = 0;
};

// Both priority readings are taken on the thread that makes the call, one on either side of it.
void Ask(Answer& a) {
  vornix::Platform& os = vornix::SystemPlatform();
  a.threadBefore = os.GetThreadPriority();
  GetProcessor(a.model, a.maker, a.id, &a.l2, &a.l1Code, &a.l1Data, &a.tlb, &a.l3, &a.sig, a.clock);
  a.threadAfter = os.GetThreadPriority();
}

TEST(RealMachine, ConcurrentCallersEachGetTheWholeAnswerAndPrioritiesComeBack) {
  // The priority class belongs to the whole process: compare it around all calls.
  const vornix::PriorityValue processBefore = vornix::SystemPlatform().GetProcessPriority();
  Answer answers[2];
  std::vector<std::thread> callers;
  // std::thread copies its arguments, so std::ref is needed for Ask to fill the array's own
  // element.
  for (Answer& a : answers) callers.emplace_back(Ask, std::ref(a));
  for (auto& t : callers) t.join();
  EXPECT_EQ(vornix::SystemPlatform().GetProcessPriority(), processBefore);
  for (const Answer& a : answers) {
    EXPECT_STREQ(a.model, answers[0].model);
    EXPECT_STREQ(a.maker, answers[0].maker);
    EXPECT_STREQ(a.id, answers[0].id);
    EXPECT_EQ(std::memcmp(&a.l1Data, &answers[0].l1Data, sizeof a.l1Data), 0);
    EXPECT_EQ(std::memcmp(&a.tlb, &answers[0].tlb, sizeof a.tlb), 0);
    EXPECT_EQ(std::memcmp(&a.sig, &answers[0].sig, sizeof a.sig), 0);
    // The clock need only be positive; it is not compared between callers.
    EXPECT_GT(std::atoi(a.clock), 0);
    EXPECT_EQ(a.threadAfter, a.threadBefore);
  }
}

}  // namespace
