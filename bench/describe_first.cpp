// vornix_describe's first call in a fresh process, whole: the walk, the
// system's files and the JSON, as a program calling the library pays it
// once. Prints the call's microseconds; the side-by-side bench sets it
// against a whole lscpu -J process.
#include <chrono>
#include <cstdio>

#include "vornix/vornix.h"

int main() {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t needed = vornix_describe(nullptr, 0);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  if (needed == 0) return 1;
  std::printf("%.1f\n", spent.count());
  return 0;
}
