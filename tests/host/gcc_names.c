/* Every x86 name the GCC 12 manual documents for __builtin_cpu_supports,
 * asked of vornix_has and of GCC's own run-time check on this machine. They
 * must agree, but where the library says the system withholds the flag
 * (GCC's check reads CPUID and XCR0, not what the kernel keeps back). */
#include <stdio.h>
#include <string.h>

#include "vornix/vornix.h"

struct Case {
  const char *name;
  int gcc;
};

#define CASE(name) {name, __builtin_cpu_supports(name) != 0}

int main(void) {
  __builtin_cpu_init();
  const struct Case cases[] = {
      CASE("cmov"), CASE("mmx"), CASE("popcnt"), CASE("sse"), CASE("sse2"), CASE("sse3"), CASE("ssse3"),
      CASE("sse4.1"), CASE("sse4.2"), CASE("avx"), CASE("avx2"), CASE("sse4a"), CASE("fma4"), CASE("xop"),
      CASE("fma"), CASE("avx512f"), CASE("bmi"), CASE("bmi2"), CASE("aes"), CASE("pclmul"), CASE("avx512vl"),
      CASE("avx512bw"), CASE("avx512dq"), CASE("avx512cd"), CASE("avx512er"), CASE("avx512pf"),
      CASE("avx512vbmi"), CASE("avx512ifma"), CASE("avx5124vnniw"), CASE("avx5124fmaps"),
      CASE("avx512vpopcntdq"), CASE("avx512vbmi2"), CASE("gfni"), CASE("vpclmulqdq"), CASE("avx512vnni"),
      CASE("avx512bitalg"), CASE("x86-64"), CASE("x86-64-v2"), CASE("x86-64-v3"), CASE("x86-64-v4"),
  };
  int failures = 0, level = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct Case *c = &cases[i];
    const int has = vornix_has(c->name), feature = vornix_feature(c->name);
    const int withheld = feature == VORNIX_FEATURE_NOT_ENABLED && c->gcc;
    printf("%-16s gcc %d  vornix_has %d  vornix_feature %2d%s\n", c->name, c->gcc, has, feature,
           withheld ? "  (withheld by the system)" : "");
    if (feature == VORNIX_FEATURE_UNKNOWN || (has != c->gcc && !withheld)) {
      printf("  FAIL: %s\n", feature == VORNIX_FEATURE_UNKNOWN ? "unknown to the library" : "answers differ");
      ++failures;
    }
    if (strncmp(c->name, "x86-64", 6) == 0 && has) ++level;
  }
  if (vornix_x86_64_level() != level) {
    printf("FAIL: vornix_x86_64_level() is %d, the level names say %d\n", vornix_x86_64_level(), level);
    ++failures;
  }
  return failures != 0;
}
