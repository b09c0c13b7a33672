// Every feature bit once: its name (the FeatureRecord field and the word the
// tool prints) and its value, in record order.
#pragma once

#define VORNIX_FEATURE_LIST(X)      \
  X(CpuidPresent, 0x1)              \
  X(StdFeaturesPresent, 0x2)        \
  X(ExtFeaturesPresent, 0x4)        \
  X(Tsc, 0x10)                      \
  X(Mmx, 0x20)                      \
  X(Cmov, 0x40)                     \
  X(ThreeDNow, 0x80)                \
  X(ThreeDNowExt, 0x100)            \
  X(MmxExt, 0x200)                  \
  X(Sse, 0x400)                     \
  X(K6Mtrr, 0x800)                  \
  X(Mtrr, 0x1000)
