/* Every name the compiler building this takes for __builtin_cpu_supports
 * (compiler_names.py asks it, and lists them in cpu_supports_names.h), asked
 * of vornix_feature and vornix_has and of the compiler's own check here.
 * Each must be known to the library, whatever the machine has. The answers
 * must agree but where the library says the system does not enable the
 * feature: the compiler's check reads CPUID and XCR0, not what the kernel
 * keeps back or grants. */
#include <stdio.h>
#include <string.h>

#include "vornix/vornix.h"

struct Case {
  const char *name;
  int builtin;
};

#define NAME(name) {name, __builtin_cpu_supports(name) != 0},

int main(void) {
  __builtin_cpu_init();
  const struct Case cases[] = {
#include "cpu_supports_names.h"
  };
  int failures = 0, levels = 0, level = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct Case *c = &cases[i];
    const int has = vornix_has(c->name), feature = vornix_feature(c->name);
    const int withheld = feature == VORNIX_FEATURE_NOT_ENABLED && c->builtin;
    printf("%-20s builtin %d  vornix_has %d  vornix_feature %2d%s\n", c->name, c->builtin, has, feature,
           withheld ? "  (not enabled by the system)" : "");
    if (feature == VORNIX_FEATURE_UNKNOWN || (has != c->builtin && !withheld)) {
      printf("  FAIL: %s\n", feature == VORNIX_FEATURE_UNKNOWN ? "unknown to the library" : "answers differ");
      ++failures;
    }
    if (strncmp(c->name, "x86-64", 6) == 0) {
      ++levels;
      level += has;
    }
  }
  /* Where the compiler has the levels, the library's own count is theirs. */
  if (levels == 4 && vornix_x86_64_level() != level) {
    printf("FAIL: vornix_x86_64_level() is %d, the level names say %d\n", vornix_x86_64_level(), level);
    ++failures;
  }
  return failures != 0;
}
