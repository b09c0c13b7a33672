// The walk's floor: a thread per allowed processor, each made with a small
// stack and its processor set at creation, running the CPUIDs a list names
// and nothing else: the first processor the "all" lines, every other one
// the "own" lines. What the command's walk costs beyond this is its own.
//   walk_floor [--leaves FILE] [--serial] [--repeat N]
// FILE's lines: "all LEAF SUBLEAF" or "own LEAF SUBLEAF", hex. Without it,
// leaf 0 alone on each. --serial makes the threads one after another from
// the main thread rather than in a tree; --repeat prints the mean time of a
// walk in microseconds over N walks.
#include <cpuid.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Leaf {
  std::uint32_t leaf, subleaf;
};
std::vector<Leaf> g_all, g_own;
std::vector<int> g_cpus;
bool g_serial = false;
volatile std::uint32_t g_sink;

struct Job {
  std::size_t index;
  pthread_t thread;
};
std::vector<Job> g_jobs;

void Run(const std::vector<Leaf>& leaves) {
  std::uint32_t sum = 0;
  for (const Leaf& l : leaves) {
    unsigned a, b, c, d;
    __cpuid_count(l.leaf, l.subleaf, a, b, c, d);
    sum += a ^ b ^ c ^ d;
  }
  g_sink = sum;
}

void* Walker(void* arg);

bool Start(std::size_t index) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 << 10);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(g_cpus[index], &one);
  pthread_attr_setaffinity_np(&attr, sizeof one, &one);
  const bool made = pthread_create(&g_jobs[index].thread, &attr, Walker, &g_jobs[index]) == 0;
  pthread_attr_destroy(&attr);
  return made;
}

// In a tree: walker i starts 2i+1 and 2i+2 before its own reading.
void* Walker(void* arg) {
  Job& job = *static_cast<Job*>(arg);
  const std::size_t n = g_jobs.size();
  std::size_t children[2] = {2 * job.index + 1, 2 * job.index + 2};
  bool started[2] = {false, false};
  if (!g_serial) {
    for (int k = 0; k < 2; ++k) started[k] = children[k] < n && Start(children[k]);
  }
  Run(job.index == 0 ? g_all : g_own);
  for (int k = 0; k < 2; ++k) {
    if (started[k]) pthread_join(g_jobs[children[k]].thread, nullptr);
  }
  return nullptr;
}

void Walk() {
  g_jobs.assign(g_cpus.size(), Job{});
  for (std::size_t i = 0; i < g_jobs.size(); ++i) g_jobs[i].index = i;
  if (g_serial) {
    for (std::size_t i = 0; i < g_jobs.size(); ++i) Start(i);
    for (Job& job : g_jobs) pthread_join(job.thread, nullptr);
  } else if (Start(0)) {
    pthread_join(g_jobs[0].thread, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--serial")) {
      g_serial = true;
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--leaves") && i + 1 < argc) {
      std::FILE* f = std::fopen(argv[++i], "r");
      if (f == nullptr) return 2;
      char kind[8];
      unsigned leaf, sub;
      while (std::fscanf(f, "%7s %x %x", kind, &leaf, &sub) == 3) (kind[0] == 'a' ? g_all : g_own).push_back({leaf, sub});
      std::fclose(f);
    } else {
      std::fprintf(stderr, "usage: walk_floor [--leaves FILE] [--serial] [--repeat N]\n");
      return 2;
    }
  }
  if (g_all.empty()) g_all.push_back({0, 0});
  if (g_own.empty()) g_own.push_back({0, 0});
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) g_cpus.push_back(cpu);
  }
  if (repeat <= 0) {
    Walk();
    return 0;
  }
  Walk();  // the stacks' first mapping, as a process pays it once
  const auto begin = std::chrono::steady_clock::now();
  for (int r = 0; r < repeat; ++r) Walk();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - begin;
  std::printf("%.1f\n", spent.count() / repeat);
  return 0;
}
