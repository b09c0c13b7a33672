// GetProcessor whole, as a host calls it: its wall time over the 2000 ms
// floor and the clock it reports against the operating system's figure,
// idle and with every core busy, beside libcpuid's cpu_clock_measure.
// Prints CSV: tool,load,call,wall_ms,mhz
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "vornix/vornix.h"

#if defined(VORNIX_HAVE_LIBCPUID)
#include <libcpuid/libcpuid.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int VornixCall(double& wallMs) {
  char model[71], maker[12], id[13], clock[12];
  CacheRecord l2, l1c, l1d, l3;
  TlbRecord tlb;
  SignatureRecord sig;
  const auto t0 = Clock::now();
  GetProcessor(model, maker, id, &l2, &l1c, &l1d, &tlb, &l3, &sig, clock);
  wallMs = Ms(Clock::now() - t0);
  return std::atoi(clock);
}

// Every core busy for as long as it lives.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      spinners_.emplace_back([this] {
        volatile unsigned long n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (auto& t : spinners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

}  // namespace

int main(int argc, char** argv) {
  int calls = 5;
  bool withLoad = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) calls = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--idle-only") == 0) withLoad = false;
  }
  std::string source;
  const double os = vornix::bench::OsTscMhz(&source);
  std::printf("# os_mhz=%.3f (%s)\n", os, source.c_str());
  std::printf("tool,load,call,wall_ms,mhz\n");
  for (const bool loaded : {false, true}) {
    if (loaded && !withLoad) break;
    const Load load(loaded);
    const char* mode = loaded ? "loaded" : "idle";
    for (int i = 1; i <= calls; ++i) {
      double wall = 0;
      const int mhz = VornixCall(wall);
      std::printf("vornix,%s,%d,%.3f,%d\n", mode, i, wall, mhz);
      std::fflush(stdout);
    }
#if defined(VORNIX_HAVE_LIBCPUID)
    for (int i = 1; i <= calls; ++i) {
      const auto t0 = Clock::now();
      const int mhz = cpu_clock_measure(2000, 1);
      std::printf("libcpuid,%s,%d,%.3f,%d\n", mode, i, Ms(Clock::now() - t0), mhz);
      std::fflush(stdout);
    }
#endif
  }
  return 0;
}
