// The library on the processor the tests run on, checked against GCC's own
// CPUID helper rather than against constants.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vornix/vornix.h"

namespace {

struct HostCpuid {
  std::string vendor;
  unsigned signature = 0;
};

HostCpuid ReadHost() {
  unsigned a, b, c, d;
  HostCpuid host;
  __cpuid(0, a, b, c, d);
  char vendor[13] = {};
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
  EXPECT_EQ(sig.family, static_cast<int>((host.signature >> 8) & 0xF));
  EXPECT_EQ(sig.model, static_cast<int>((host.signature >> 4) & 0xF));
  EXPECT_EQ(sig.stepping, static_cast<int>(host.signature & 0xF));
  EXPECT_LT(std::strlen(model), 71u);
  EXPECT_GT(std::strlen(maker), 0u);
}

}  // namespace
