#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace vornix::bench {

double OsTscMhz(std::string* source) {
  std::string kernel;
  if (std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen("dmesg 2>/dev/null", "r"), pclose}; pipe) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) kernel += buffer;
  }
  std::smatch m;
  // A refined calibration, when the kernel made one, beats the first guess.
  static const std::regex refined(R"(tsc: Refined TSC clocksource calibration: ([0-9.]+) MHz)");
  static const std::regex detected(R"(tsc: Detected ([0-9.]+) MHz processor)");
  if (std::regex_search(kernel, m, refined) || std::regex_search(kernel, m, detected)) {
    if (source) *source = "kernel: " + m.str(0);
    return std::atof(m.str(1).c_str());
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::stringstream text;
  text << cpuinfo.rdbuf();
  const std::string info = text.str();
  static const std::regex mhz(R"(cpu MHz\s*:\s*([0-9.]+))");
  if (std::regex_search(info, m, mhz)) {
    if (source) *source = "/proc/cpuinfo: " + m.str(0);
    return std::atof(m.str(1).c_str());
  }
  return 0;
}

}  // namespace vornix::bench
