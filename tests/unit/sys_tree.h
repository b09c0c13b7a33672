// A small /sys of a test's own, in a folder of its own that goes with it:
// the readers take its root where the system's is "/sys".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vornix::test {

class SysTree {
 public:
  SysTree() {
    root_ = std::filesystem::temp_directory_path() /
            ("vornix-systree-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~SysTree() { std::filesystem::remove_all(root_); }
  SysTree(const SysTree&) = delete;
  SysTree& operator=(const SysTree&) = delete;

  std::string Root() const { return root_.string(); }
  void Write(const std::string& path, const std::string& text) const {
    const std::filesystem::path p = root_ / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void Remove(const std::string& path) const { std::filesystem::remove_all(root_ / path); }

  // One cache of a processor, as cpuN/cache/indexM describes it.
  struct Cache {
    unsigned level;
    const char* type;  // "Data", "Instruction", "Unified"
    const char* sharedWith;
    int id;
  };
  // Processor `cpu`'s folder: its package, die, core and caches.
  void Cpu(unsigned cpu, unsigned package, unsigned die, unsigned core, const std::string& coreCpus,
           const std::vector<Cache>& caches) const {
    const std::string dir = "devices/system/cpu/cpu" + std::to_string(cpu) + "/";
    Write(dir + "topology/physical_package_id", std::to_string(package) + "\n");
    Write(dir + "topology/die_id", std::to_string(die) + "\n");
    Write(dir + "topology/core_id", std::to_string(core) + "\n");
    Write(dir + "topology/core_cpus_list", coreCpus + "\n");
    for (std::size_t i = 0; i < caches.size(); ++i) {
      const std::string index = dir + "cache/index" + std::to_string(i) + "/";
      Write(index + "level", std::to_string(caches[i].level) + "\n");
      Write(index + "type", std::string(caches[i].type) + "\n");
      Write(index + "shared_cpu_list", std::string(caches[i].sharedWith) + "\n");
      Write(index + "size", "32K\n");
      if (caches[i].id >= 0) Write(index + "id", std::to_string(caches[i].id) + "\n");
    }
  }

 private:
  std::filesystem::path root_;
};

}  // namespace vornix::test
