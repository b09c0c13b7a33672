/*
 * Host programs that load libvornix.so and check that it leaves their own
 * faults, signals, threads and scheduling as they set them. Each case runs
 * in a process of its own, forked from here:
 *
 *   host_cases [--window] CASE LIBRARY FAULTING_LIBRARY TWIN
 *
 * FAULTING_LIBRARY is a build whose ORPS trial always faults and TWIN a
 * second such build, as two libraries that each link the library in would
 * be. The library keeps its trials' answers for the life of a load, so a
 * case that needs trials to run again loads it afresh each round. With
 * --window the case runs where a sandbox refuses the library a child of
 * its own (clone with CLONE_VFORK answers EPERM), so that its trials run in
 * windows instead. A case either
 * exits 0, or is expected to die of a given signal after reaching a given
 * stage (a fault the host left to the default action). Exit 77: the case
 * does not apply here (no permission to set the scheduling it needs).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "vornix/vornix.h"

enum { kSkip = 77 };

#if defined(__SANITIZE_THREAD__)
#define VORNIX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORNIX_UNDER_TSAN 1
#endif
#endif

typedef uint32_t (*FeaturesFn)(FeatureRecord *);
typedef void (*ProcessorFn)(char *, char *, char *, CacheRecord *, CacheRecord *, CacheRecord *, TlbRecord *,
                            CacheRecord *, SignatureRecord *, char *);

static const char *g_normalPath, *g_faultingPath, *g_twinPath;
static int g_window; /* trials run in windows, not in a child */
/* Shared with the parent: how far the child got before it died. */
static volatile int *g_stage;
/* Calls into the library so far, in any process of the case: the watchdog
 * in main kills a case that stops making them, not one that is slow. */
static volatile int *g_progress;
static uint32_t g_expected; /* the faulting library's word in a clean process */

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      _exit(1);                                                          \
    }                                                                    \
  } while (0)

static void *Load(const char *path) {
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    _exit(2);
  }
  return lib;
}

static FeaturesFn Features(void *lib) { return (FeaturesFn)dlsym(lib, "GetProcessorFeatures"); }

static uint32_t CallFeatures(void *lib) {
  FeatureRecord record;
  if (g_progress != NULL) __atomic_fetch_add(g_progress, 1, __ATOMIC_RELAXED);
  return Features(lib)(&record);
}

static void NullWrite(void) { *(volatile int *)(uintptr_t)0 = 1; }
static void Ud2(void) { __asm__ __volatile__("ud2"); }

static int SameAction(const struct sigaction *a, const struct sigaction *b) {
  const int flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND | SA_RESTART;
  if ((a->sa_flags & flags) != (b->sa_flags & flags)) return 0;
  if ((void *)a->sa_handler != (void *)b->sa_handler) return 0;
  for (int s = 1; s < 32; ++s) {
    if (sigismember(&a->sa_mask, s) != sigismember(&b->sa_mask, s)) return 0;
  }
  return 1;
}

static int SameMask(const sigset_t *a, const sigset_t *b) {
  for (int s = 1; s < 64; ++s) {
    if (sigismember(a, s) != sigismember(b, s)) return 0;
  }
  return 1;
}

static void CurrentMask(sigset_t *mask) { pthread_sigmask(SIG_BLOCK, NULL, mask); }

static void SetAction(int sig, void (*fn)(int, siginfo_t *, void *), int flags, struct sigaction *out) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = fn;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, NULL);
  if (out != NULL) sigaction(sig, NULL, out);
}

static void SetDisposition(int sig, void (*disposition)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, NULL);
}

/* ---- a host handler that steps over the UD2 it was sent for */

static volatile int g_hostIll;

static void StepOverUd2(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
  ++g_hostIll;
#if defined(__x86_64__)
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_RIP] += 2;
#else
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_EIP] += 2;
#endif
}

/* ---- a host handler that returns from a NULL write through siglongjmp */

static sigjmp_buf g_probeJump;
static volatile int g_probes, g_probesInWindow, g_probesOffStack, g_probesUnmasked;
static volatile int g_probesInCall;
static __thread volatile int g_inCall; /* this thread is inside GetProcessorFeatures */
static stack_t g_altStack;
static int g_wantAltStack, g_wantMasked;
static void (*g_probeHandler)(int, siginfo_t *, void *);

static void RecoverProbe(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
  (void)uc;
  char here;
  ++g_probes;
  if (g_inCall) ++g_probesInCall;
  struct sigaction now;
  sigaction(SIGSEGV, NULL, &now);
  if (now.sa_sigaction != g_probeHandler) ++g_probesInWindow;  /* it came through the library */
  if (g_wantAltStack) {
    const char *base = g_altStack.ss_sp;
    if (&here < base || &here >= base + g_altStack.ss_size) ++g_probesOffStack;
  }
  if (g_wantMasked) {
    sigset_t mask;
    CurrentMask(&mask);
    if (sigismember(&mask, SIGUSR2) != 1 || sigismember(&mask, SIGSEGV) != 1) ++g_probesUnmasked;
  }
  siglongjmp(g_probeJump, 1);
}

/* Probes once through the host's own SIGSEGV handler. */
static void Probe(void) {
  if (sigsetjmp(g_probeJump, 1) == 0) NullWrite();
}

/* ---- a timer that interrupts the library with a handler that probes */

static volatile int g_timerEntries, g_timerExits;
static int g_timerBug;

static int InWindow(void) {
  struct sigaction now;
  sigaction(SIGSEGV, NULL, &now);
  return now.sa_sigaction != g_probeHandler;
}

static void OnTimer(int sig) {
  (void)sig;
  ++g_timerEntries;
  if (g_timerBug) {
    /* A bug in the host's handler, which nothing of the host's catches:
     * fired while the library is detecting (in a window, where it opens
     * them). */
    if (g_window ? InWindow() : g_inCall) {
      *g_stage = 1;
      NullWrite();
    }
  } else {
    Probe();
  }
  ++g_timerExits;
}

static void OnTimerForSigusr1(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnTimer;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, NULL);
}

/* ---- the storm's period, from what a tick costs here (a block of its own) */

/* What one tick costs this process, in nanoseconds: its signal and the
 * handler's work (a probe: a fault and the jump back), raised outside any
 * call so no probe counts. A 32-bit process pays several times what a
 * 64-bit one does on some kernels, and a busy machine more again. */
static long TickCost(void) {
  OnTimerForSigusr1();
  const int entries = g_timerEntries, probes = g_probes;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < 64; ++i) raise(SIGUSR1);
  clock_gettime(CLOCK_MONOTONIC, &end);
  CHECK(g_timerEntries == entries + 64 && g_timerExits == g_timerEntries);
  g_probes = probes;
  return ((end.tv_sec - start.tv_sec) * 1000000000L + (end.tv_nsec - start.tv_nsec)) / 64;
}

/* A period of four ticks' cost, and 20 us at least: the thread under the
 * storm keeps three quarters of its time whatever a signal costs, so it
 * cannot starve; the probes still land in nearly every call. */
static long StormPeriod(void) {
  const long us = 4 * TickCost() / 1000;
  return us < 20 ? 20 : us > 100000 ? 100000 : us;
}

/* ---- */

static void StartTimer(long microseconds) {
  OnTimerForSigusr1();
  struct sigevent event;
  memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGUSR1;
  timer_t timer;
  CHECK(timer_create(CLOCK_MONOTONIC, &event, &timer) == 0);
  struct itimerspec every = {{0, microseconds * 1000}, {0, microseconds * 1000}};
  CHECK(timer_settime(timer, 0, &every, NULL) == 0);
}

/* Loads the faulting library afresh and detects once: its trials run. */
static void FreshDetection(const char *path) {
  void *lib = Load(path);
  g_inCall = 1;
  const uint32_t word = CallFeatures(lib);
  g_inCall = 0;
  CHECK(word == g_expected);
  CHECK(dlclose(lib) == 0);
}

/* Detects in fresh loads under the timer until enough probes landed inside
 * calls (in windows, where trials run in them), or a bounded number of
 * rounds; every answer must be right. Only a window may show the library's
 * handler to a probe. */
static void Storm(void) {
  const long period = StormPeriod();
  StartTimer(period);
  int rounds = 0;
  do {
    FreshDetection(g_faultingPath);
    ++rounds;
  } while ((g_window ? g_probesInWindow : g_probesInCall) < 200 && rounds < 20000);
  signal(SIGUSR1, SIG_IGN);
  fprintf(stderr, "every %ld us: %d rounds, %d probes, %d inside calls, %d inside a window\n", period, rounds,
          g_probes, g_probesInCall, g_probesInWindow);
  CHECK(g_probesInCall > 0);
  CHECK(g_window ? g_probesInWindow > 0 : g_probesInWindow == 0);
  CHECK(g_timerEntries == g_timerExits);
}

/* ---- the guard's cases */

static int HandlerBeforeFirstCall(void) {
  struct sigaction host;
  SetAction(SIGILL, StepOverUd2, 0, &host);
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  CHECK(g_hostIll == 0);
  Ud2();
  CHECK(g_hostIll == 1);
  struct sigaction now;
  sigaction(SIGILL, NULL, &now);
  CHECK(SameAction(&now, &host));
  return 0;
}

static int HandlerAfterFirstCall(void) {
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  struct sigaction host;
  SetAction(SIGILL, StepOverUd2, 0, &host);
  CHECK(CallFeatures(lib) == g_expected);
  CHECK(g_hostIll == 0);
  Ud2();
  CHECK(g_hostIll == 1);
  struct sigaction now;
  sigaction(SIGILL, NULL, &now);
  CHECK(SameAction(&now, &host));
  return 0;
}

static int IgnoredFaultStillKills(void) {
  SetDisposition(SIGSEGV, SIG_IGN);
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  *g_stage = 1;
  NullWrite();
  return 0;
}

static int DefaultFaultKills(void) {
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  *g_stage = 1;
  Ud2();
  return 0;
}

static volatile int g_oneShot;

static void OneShot(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
  (void)uc;
  ++g_oneShot;
  siglongjmp(g_probeJump, 1);
}

static int OneShotStaysOneShot(void) {
  SetAction(SIGSEGV, OneShot, SA_RESETHAND, NULL);
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  if (sigsetjmp(g_probeJump, 1) == 0) NullWrite();
  CHECK(g_oneShot == 1);
  CHECK(CallFeatures(lib) == g_expected);
  *g_stage = 1;
  if (sigsetjmp(g_probeJump, 1) == 0) NullWrite();
  *g_stage = 2; /* a second run of the one-shot handler */
  return 0;
}

static int BlockedSignal(void) {
  sigset_t block, before, after;
  sigemptyset(&block);
  sigaddset(&block, SIGILL);
  sigaddset(&block, SIGSEGV);
  pthread_sigmask(SIG_BLOCK, &block, NULL);
  CurrentMask(&before);
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  CHECK(CallFeatures(lib) == g_expected);
  CurrentMask(&after);
  CHECK(SameMask(&before, &after));
  return 0;
}

static int AlternateStack(void) {
  g_altStack.ss_size = 64 * 1024;
  g_altStack.ss_sp = malloc(g_altStack.ss_size);
  g_altStack.ss_flags = 0;
  CHECK(sigaltstack(&g_altStack, NULL) == 0);
  g_wantAltStack = 1;
  g_probeHandler = RecoverProbe;
  SetAction(SIGSEGV, RecoverProbe, SA_ONSTACK, NULL);
  Storm();
  CHECK(g_probesOffStack == 0);
  return 0;
}

static int HandlerFaultsDuringTrial(void) {
  g_probeHandler = RecoverProbe;
  g_wantMasked = 1;
  struct sigaction host;
  memset(&host, 0, sizeof host);
  host.sa_sigaction = RecoverProbe;
  host.sa_flags = SA_SIGINFO;
  sigemptyset(&host.sa_mask);
  sigaddset(&host.sa_mask, SIGUSR2);
  sigaction(SIGSEGV, &host, NULL);
  sigset_t before, after;
  CurrentMask(&before);
  Storm();
  CHECK(g_probesUnmasked == 0);
  CurrentMask(&after);
  CHECK(SameMask(&before, &after));
  return 0;
}

static int HandlerBugDuringTrialKills(void) {
  g_probeHandler = NULL; /* SIG_DFL: the host catches nothing */
  g_timerBug = 1; /* before the cost is measured: its ticks fault only inside calls */
  StartTimer(StormPeriod());
  for (int i = 0; i < 200000; ++i) FreshDetection(g_faultingPath);
  *g_stage = 2; /* survived its own bug */
  return 0;
}

static int FaultAfterUnload(const char *path, int cycles) {
  g_probes = 0;
  g_probeHandler = RecoverProbe;
  struct sigaction host;
  SetAction(SIGSEGV, RecoverProbe, 0, &host);
  for (int i = 0; i < cycles; ++i) {
    void *lib = Load(path);
    CHECK(CallFeatures(lib) != 0);
    CHECK(dlclose(lib) == 0);
  }
  struct sigaction now;
  sigaction(SIGSEGV, NULL, &now);
  CHECK(SameAction(&now, &host));
  Probe();
  CHECK(g_probes == 1);
  return 0;
}

static int UnloadThenFault(void) { return FaultAfterUnload(g_normalPath, 1) || FaultAfterUnload(g_faultingPath, 1); }
static int ReloadThenFault(void) { return FaultAfterUnload(g_normalPath, 3) || FaultAfterUnload(g_faultingPath, 3); }

static int UnloadThenDefaultKills(void) {
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  CHECK(dlclose(lib) == 0);
  *g_stage = 1;
  NullWrite();
  return 0;
}

/* ---- fork while another thread is inside GetProcessor */

typedef struct Outputs {
  char model[VORNIX_MODEL_NAME_CAPACITY], maker[VORNIX_VENDOR_NAME_CAPACITY], id[VORNIX_VENDOR_ID_CAPACITY];
  char clock[VORNIX_CLOCK_CAPACITY];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord signature;
} Outputs;

static void CallProcessor(void *lib, Outputs *o) {
  ProcessorFn fn = (ProcessorFn)dlsym(lib, "GetProcessor");
  fn(o->model, o->maker, o->id, &o->l2, &o->l1Code, &o->l1Data, &o->tlb, &o->l3, &o->signature, o->clock);
}

static void *Identify(void *lib) {
  Outputs o;
  CallProcessor(lib, &o);
  return NULL;
}

static int ForkDuringGetProcessor(void) {
  void *lib = Load(g_normalPath);
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, Identify, lib) == 0);
  struct timespec half = {0, 500 * 1000 * 1000};
  nanosleep(&half, NULL); /* the thread is in its two-second sleep, the lock held */
  const pid_t child = fork();
  if (child == 0) {
    alarm(60); /* a hold the fork kept for ever; GetProcessor itself takes two seconds */
    Outputs o;
    CallProcessor(lib, &o);
    _exit(o.model[0] != '\0' && atoi(o.clock) > 0 ? 0 : 3);
  }
  int status = 0;
  CHECK(waitpid(child, &status, 0) == child);
  pthread_join(thread, NULL);
  if (!WIFEXITED(status)) fprintf(stderr, "the child died of signal %d\n", WTERMSIG(status));
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return 0;
}

/* ---- scheduling: set on the calling thread, watched from another */

struct SchedAttr {
  uint32_t size, policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
  uint32_t utilMin, utilMax;
};
enum { kIdle = 5, kDeadline = 6, kResetOnFork = 1 };

static int GetAttr(pid_t tid, struct SchedAttr *a) {
  memset(a, 0, sizeof *a);
  return (int)syscall(SYS_sched_getattr, tid, a, sizeof *a, 0);
}

static int SameAttr(const struct SchedAttr *a, const struct SchedAttr *b) {
  return a->policy == b->policy && a->flags == b->flags && a->nice == b->nice && a->priority == b->priority &&
         a->runtime == b->runtime && a->deadline == b->deadline && a->period == b->period;
}

static void Describe(const char *what, const struct SchedAttr *a) {
  fprintf(stderr, "%s: policy %u flags %#llx nice %d priority %u runtime %llu deadline %llu period %llu\n", what,
          a->policy, (unsigned long long)a->flags, a->nice, a->priority, (unsigned long long)a->runtime,
          (unsigned long long)a->deadline, (unsigned long long)a->period);
}

typedef struct SchedCase {
  struct SchedAttr set;
  int behindPthread; /* pthread reads (and caches) the policy first */
  void *lib;
  pid_t tid;
  int ready, refused, done; /* set once by the thread, read by the watcher */
  struct SchedAttr before, after;
} SchedCase;

static void *SchedThread(void *arg) {
  SchedCase *c = arg;
  c->tid = (pid_t)syscall(SYS_gettid);
  if (c->behindPthread) {
    struct sched_param param;
    int policy;
    pthread_getschedparam(pthread_self(), &policy, &param);
  }
  c->set.size = 48;
  if (syscall(SYS_sched_setattr, 0, &c->set, 0) != 0) {
    fprintf(stderr, "sched_setattr: %s\n", strerror(errno));
    c->refused = 1;
    __atomic_store_n(&c->ready, 1, __ATOMIC_RELEASE);
    return NULL;
  }
  GetAttr(0, &c->before);
  __atomic_store_n(&c->ready, 1, __ATOMIC_RELEASE);
  Outputs o;
  CallProcessor(c->lib, &o);
  __atomic_store_n(&c->done, 1, __ATOMIC_RELEASE);
  GetAttr(0, &c->after);
  return NULL;
}

static int Scheduling(struct SchedAttr set, int behindPthread) {
  SchedCase c;
  memset(&c, 0, sizeof c);
  c.set = set;
  c.behindPthread = behindPthread;
  c.lib = Load(g_normalPath);
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, SchedThread, &c) == 0);
  while (!__atomic_load_n(&c.ready, __ATOMIC_ACQUIRE)) sched_yield();
  if (c.refused) {
    pthread_join(thread, NULL);
    return kSkip;
  }
  /* Watched until the call returns, however long a starved thread takes to
   * reach the measurement: the first reading unlike the one before it. */
  struct SchedAttr during = c.before, seen;
  const struct timespec ms = {0, 1000 * 1000};
  while (!__atomic_load_n(&c.done, __ATOMIC_ACQUIRE)) {
    if (GetAttr(c.tid, &seen) == 0 && !SameAttr(&seen, &c.before)) {
      during = seen;
      break;
    }
    nanosleep(&ms, NULL);
  }
  pthread_join(thread, NULL);
  Describe("before", &c.before);
  Describe("during", &during);
  Describe("after ", &c.after);
  CHECK(SameAttr(&c.before, &c.after));
  if (set.policy == kDeadline) {
    CHECK(SameAttr(&during, &c.before));
  } else if (geteuid() == 0) {
    /* Raised for the measurement (the kernel shows no nice value for a
     * real-time thread), its flags kept for the way back. */
    CHECK(during.policy == SCHED_FIFO && during.priority == (uint32_t)sched_get_priority_max(SCHED_FIFO));
    CHECK(during.flags == c.before.flags);
  }
  return 0;
}

static struct SchedAttr Attr(uint32_t policy, int32_t nice, uint32_t priority, uint64_t flags) {
  struct SchedAttr a;
  memset(&a, 0, sizeof a);
  a.policy = policy;
  a.nice = nice;
  a.priority = priority;
  a.flags = flags;
  return a;
}

static int OtherWithNice(void) { return Scheduling(Attr(SCHED_OTHER, 5, 0, 0), 0); }
static int OtherWithSlice(void) {
  struct SchedAttr a = Attr(SCHED_OTHER, -2, 0, 0);
  a.runtime = 5 * 1000 * 1000 + 123; /* a slice of its own, where the kernel has them */
  return Scheduling(a, 0);
}
/* The kernel's bounds for a fair thread's own slice: 0.1 ms and 100 ms. */
static int OtherWithShortestSlice(void) {
  struct SchedAttr a = Attr(SCHED_OTHER, 0, 0, 0);
  a.runtime = 100 * 1000;
  return Scheduling(a, 0);
}
static int OtherWithLongestSlice(void) {
  struct SchedAttr a = Attr(SCHED_OTHER, 0, 0, 0);
  a.runtime = 100 * 1000 * 1000;
  return Scheduling(a, 0);
}
static int IdleThread(void) { return Scheduling(Attr(kIdle, 3, 0, 0), 0); }
static int BatchResetOnFork(void) { return Scheduling(Attr(SCHED_BATCH, -4, 0, kResetOnFork), 0); }
static int FifoThread(void) { return Scheduling(Attr(SCHED_FIFO, 10, 10, 0), 0); }
static int RoundRobinBehindPthread(void) { return Scheduling(Attr(SCHED_RR, 0, 10, 0), 1); }
static int DeadlineThread(void) {
  struct SchedAttr a = Attr(kDeadline, 0, 0, 0);
  a.runtime = 10 * 1000 * 1000;
  a.deadline = 30 * 1000 * 1000;
  a.period = 30 * 1000 * 1000;
  return Scheduling(a, 0);
}

/* ---- what a fork, a raw fork or the host's own pages meet at the windows'
 * lock: the addresses where the library makes its page (the README's), the
 * first one first. */
#if defined(__x86_64__)
static const uintptr_t kLockPages[] = {0x55005e5e0000, 0x5e5e5e0000, 0x5e5e0000};
#else
static const uintptr_t kLockPages[] = {0x4e5e0000, 0x1e5e0000, 0x6e5e0000};
#endif
enum { kLockCount = sizeof kLockPages / sizeof kLockPages[0], kPage = 4096 };

static int Mapped(uintptr_t address) { return msync((void *)address, kPage, MS_ASYNC) == 0 || errno != ENOMEM; }

/* Whether any of the lock's pages is in this process. */
static int LockPageKept(void) {
  for (int i = 0; i < kLockCount; ++i) {
    if (Mapped(kLockPages[i])) return 1;
  }
  return 0;
}

/* ---- another thread of the host's, busy with its signals while the main
 * thread detects in fresh loads (so that every round runs trials) */

typedef struct Busy {
  pthread_t thread;
  volatile int stop;
  int errors, rounds;
} Busy;

static int Stopping(Busy *b) { return __atomic_load_n(&b->stop, __ATOMIC_ACQUIRE); }

static void Detect(Busy *b, int rounds) {
  for (int i = 0; i < rounds; ++i) FreshDetection(g_faultingPath);
  __atomic_store_n(&b->stop, 1, __ATOMIC_RELEASE);
  pthread_join(b->thread, NULL);
}

static volatile int g_hostHandled;
static void CountHandled(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
  (void)uc;
  __atomic_add_fetch(&g_hostHandled, 1, __ATOMIC_RELAXED);
}

/* Flips SIGILL among a handler, SIG_DFL and SIG_IGN; each must still stand
 * when it flips again. */
static void *Flipper(void *arg) {
  Busy *b = arg;
  for (unsigned i = 0; !Stopping(b); ++i) {
    struct sigaction set, now;
    memset(&set, 0, sizeof set);
    sigemptyset(&set.sa_mask);
    if (i % 3 == 0) {
      set.sa_sigaction = CountHandled;
      set.sa_flags = SA_SIGINFO;
    } else {
      set.sa_handler = i % 3 == 1 ? SIG_DFL : SIG_IGN;
    }
    sigaction(SIGILL, &set, NULL);
    for (int spin = 0; spin < 50; ++spin) __asm__ __volatile__("" ::: "memory");
    sigaction(SIGILL, NULL, &now);
    if ((void *)now.sa_handler != (void *)set.sa_handler) ++b->errors;
    ++b->rounds;
  }
  return NULL;
}

static int FlipDispositions(void) {
  Busy b;
  memset(&b, 0, sizeof b);
  CHECK(pthread_create(&b.thread, NULL, Flipper, &b) == 0);
  Detect(&b, 3000);
  fprintf(stderr, "%d flips, %d undone, %d trial faults handled by the host\n", b.rounds, b.errors, g_hostHandled);
  CHECK(b.errors == 0);
  CHECK(g_hostHandled == 0);
  return 0;
}

/* Saves SIGILL's disposition, installs its own for a moment and puts the
 * saved one back, as a host's helper would. */
static void *SaveInstallRestore(void *arg) {
  Busy *b = arg;
  struct sigaction host;
  sigaction(SIGILL, NULL, &host);
  while (!Stopping(b)) {
    struct sigaction mine, saved, now;
    memset(&mine, 0, sizeof mine);
    mine.sa_sigaction = CountHandled;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGILL, &mine, &saved);
    sigaction(SIGILL, &saved, NULL);
    sigaction(SIGILL, NULL, &now);
    if (!SameAction(&now, &host)) ++b->errors;
    ++b->rounds;
  }
  return NULL;
}

static int SaveInstallRestoreCase(void) {
  struct sigaction host, now;
  SetAction(SIGILL, StepOverUd2, 0, &host);
  Busy b;
  memset(&b, 0, sizeof b);
  CHECK(pthread_create(&b.thread, NULL, SaveInstallRestore, &b) == 0);
  Detect(&b, 3000);
  fprintf(stderr, "%d rounds, %d left wrong, %d trial faults handled by the host\n", b.rounds, b.errors,
          g_hostHandled + g_hostIll);
  CHECK(b.errors == 0);
  CHECK(g_hostHandled == 0 && g_hostIll == 0);
  sigaction(SIGILL, NULL, &now);
  CHECK(SameAction(&now, &host));
  return 0;
}

/* Forks, with fork() or the raw system call (no atfork handlers run),
 * while the main thread detects; each child must find the host's
 * dispositions and detect itself. The library is only forked while it is
 * loaded; the child makes no call that could wait on a lock of the C
 * library another thread held. */
typedef struct Forker {
  Busy busy;
  int raw;
  pthread_mutex_t loaded;
  FeaturesFn fn;
  struct sigaction host[4];
  int children, failed;
} Forker;

static const int kFaultSignals[4] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

static void *ForkLoop(void *arg) {
  Forker *f = arg;
  while (!Stopping(&f->busy)) {
    pthread_mutex_lock(&f->loaded);
    FeaturesFn fn = f->fn;
    pid_t child = -1;
    if (fn != NULL) child = f->raw ? (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) : fork();
    if (child == 0) {
      /* A child held for ever by another thread's hold dies of this; one that
       * a busy machine or a sanitizer only slows has a minute. */
      alarm(60);
      /* A fork's child starts with no window: its handlers are the host's
       * and no lock page is its. A raw fork's runs no fork handler: its
       * first call closes the window it inherited. */
      int ok = 1;
      for (int i = 0; i < 4 && !(f->raw && g_window); ++i) {
        struct sigaction now;
        sigaction(kFaultSignals[i], NULL, &now);
        ok = ok && SameAction(&now, &f->host[i]);
      }
      if (!f->raw && LockPageKept()) {
        fprintf(stderr, "a fork's child kept the lock's page\n");
        ok = 0;
      }
      FeatureRecord record;
      const uint32_t answer = fn(&record);
      ok = ok && answer == g_expected;
      ok = ok && !LockPageKept();
      for (int i = 0; i < 4; ++i) {
        struct sigaction now;
        sigaction(kFaultSignals[i], NULL, &now);
        ok = ok && SameAction(&now, &f->host[i]);
      }
      syscall(SYS_exit_group, ok ? 0 : 1);
    }
    pthread_mutex_unlock(&f->loaded);
    if (child < 0) continue;
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    ++f->children;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++f->failed;
  }
  return NULL;
}

static int ForkDuringDetections(int raw) {
  /* ThreadSanitizer does not follow a raw fork, and its children of forks
   * made during windows do not all come back: left to the plain build. */
#if defined(VORNIX_UNDER_TSAN)
  if (g_window) return kSkip;
#endif
  Forker f;
  memset(&f, 0, sizeof f);
  f.raw = raw;
  pthread_mutex_init(&f.loaded, NULL);
  SetAction(SIGSEGV, StepOverUd2, 0, NULL);
  for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], NULL, &f.host[i]);
  CHECK(pthread_create(&f.busy.thread, NULL, ForkLoop, &f) == 0);
  for (int round = 0; round < 1500 || f.children < 300; ++round) {
    pthread_mutex_lock(&f.loaded);
    void *lib = Load(g_faultingPath);
    f.fn = Features(lib);
    pthread_mutex_unlock(&f.loaded);
    FeatureRecord record;
    CHECK(f.fn(&record) == g_expected);
    pthread_mutex_lock(&f.loaded);
    f.fn = NULL;
    CHECK(dlclose(lib) == 0);
    pthread_mutex_unlock(&f.loaded);
    if (round > 100000) break;
  }
  __atomic_store_n(&f.busy.stop, 1, __ATOMIC_RELEASE);
  pthread_join(f.busy.thread, NULL);
  fprintf(stderr, "%d children, %d failed\n", f.children, f.failed);
  CHECK(f.children > 0 && f.failed == 0);
  return 0;
}

static int ForkCase(void) { return ForkDuringDetections(0); }
static int RawForkCase(void) { return ForkDuringDetections(1); }

/* Two copies of the library, each detecting on a thread of its own (each
 * loaded once: a copy's static TLS is not given back to the C library in
 * an order that lets two copies be reloaded for ever); afterwards, both
 * unloaded, the host's own fault is the host's. */
typedef struct Copy {
  const char *path;
  void *lib;
  int wrong;
} Copy;

static void *CopyLoop(void *arg) {
  Copy *c = arg;
  for (int i = 0; i < 3000; ++i) c->wrong += CallFeatures(c->lib) != g_expected;
  return NULL;
}

static int TwoCopies(void) {
  g_probeHandler = RecoverProbe;
  struct sigaction host, now;
  SetAction(SIGSEGV, RecoverProbe, 0, &host);
  SetAction(SIGILL, StepOverUd2, 0, NULL);
  Copy copies[2] = {{g_faultingPath, NULL, 0}, {g_twinPath, NULL, 0}};
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i) copies[i].lib = Load(copies[i].path);
  for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, CopyLoop, &copies[i]) == 0);
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  for (int i = 0; i < 2; ++i) CHECK(dlclose(copies[i].lib) == 0);
  CHECK(copies[0].wrong == 0 && copies[1].wrong == 0);
  CHECK(g_hostIll == 0);
  sigaction(SIGSEGV, NULL, &now);
  CHECK(SameAction(&now, &host));
  Probe();
  CHECK(g_probes == 1);
  Ud2();
  CHECK(g_hostIll == 1);
  return 0;
}

/* SIGILL blocked, one pending, and read through signalfd, while the trials
 * fault with SIGILL: only the host's own is read, and nothing dies. */
static int SignalfdSigill(void) {
  sigset_t ill, before, after;
  sigemptyset(&ill);
  sigaddset(&ill, SIGILL);
  CHECK(pthread_sigmask(SIG_BLOCK, &ill, NULL) == 0);
  const int fd = signalfd(-1, &ill, SFD_NONBLOCK | SFD_CLOEXEC);
  CHECK(fd >= 0);
  CurrentMask(&before);
  for (int i = 0; i < 200; ++i) FreshDetection(g_faultingPath);
  CHECK(kill(getpid(), SIGILL) == 0);
  for (int i = 0; i < 200; ++i) FreshDetection(g_faultingPath);
  CurrentMask(&after);
  CHECK(SameMask(&before, &after));
  struct signalfd_siginfo info;
  CHECK(read(fd, &info, sizeof info) == sizeof info);
  CHECK(info.ssi_signo == SIGILL && info.ssi_code == SI_USER && info.ssi_pid == (uint32_t)getpid());
  CHECK(read(fd, &info, sizeof info) < 0 && errno == EAGAIN);
  return 0;
}

/* A SIGCHLD handler and a thread reaping with waitpid(-1): neither sees a
 * child of the library's, and both see the host's own. */
static volatile int g_sigchld;
static void CountChild(int sig) {
  (void)sig;
  __atomic_add_fetch(&g_sigchld, 1, __ATOMIC_RELAXED);
}

static volatile pid_t g_reaped;

static void *Reaper(void *arg) {
  (void)arg;
  for (;;) {
    int status;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid > 0) {
      __atomic_store_n(&g_reaped, pid, __ATOMIC_RELEASE);
      return NULL;
    }
    sched_yield(); /* no child yet */
  }
}

static int SigchldAndReaper(void) {
  SetDisposition(SIGCHLD, CountChild);
  pthread_t reaper;
  CHECK(pthread_create(&reaper, NULL, Reaper, NULL) == 0);
  for (int i = 0; i < 2000; ++i) FreshDetection(g_faultingPath);
  const pid_t reapedByThen = __atomic_load_n(&g_reaped, __ATOMIC_ACQUIRE);
  const int signalsByThen = __atomic_load_n(&g_sigchld, __ATOMIC_RELAXED);
  fprintf(stderr, "during detections: pid %d reaped, %d SIGCHLD\n", (int)reapedByThen, signalsByThen);
  CHECK(reapedByThen == 0 && signalsByThen == 0);
  const pid_t own = fork();
  if (own == 0) _exit(0);
  pthread_join(reaper, NULL);
  CHECK(g_reaped == own);
  while (__atomic_load_n(&g_sigchld, __ATOMIC_RELAXED) == 0) sched_yield(); /* sent before the reaper woke */
  return 0;
}

/* Cancelled asleep in GetProcessor: the call completes, the thread is
 * cancelled at its next cancellation point with its scheduling as it was,
 * and the next call returns. */
typedef struct Cancelled {
  void *lib;
  struct SchedAttr before, after;
  char clock[VORNIX_CLOCK_CAPACITY];
  volatile int returned, cleanedUp;
} Cancelled;

static int GetAttr(pid_t tid, struct SchedAttr *a);

static void CancelCleanup(void *arg) {
  Cancelled *c = arg;
  GetAttr(0, &c->after);
  c->cleanedUp = 1;
}

static void *CancelledThread(void *arg) {
  Cancelled *c = arg;
  GetAttr(0, &c->before);
  pthread_cleanup_push(CancelCleanup, c);
  Outputs o;
  CallProcessor(c->lib, &o);
  memcpy(c->clock, o.clock, sizeof c->clock);
  c->returned = 1;
  for (;;) pause();
  pthread_cleanup_pop(0);
  return NULL;
}

static int CancelInGetProcessor(void) {
  Cancelled c;
  memset(&c, 0, sizeof c);
  c.lib = Load(g_normalPath);
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, CancelledThread, &c) == 0);
  struct timespec half = {0, 500 * 1000 * 1000};
  nanosleep(&half, NULL); /* the thread is in its two-second sleep */
  *g_stage = 1;
  CHECK(pthread_cancel(thread) == 0);
  void *result = NULL;
  CHECK(pthread_join(thread, &result) == 0);
  *g_stage = 2;
  CHECK(result == PTHREAD_CANCELED);
  CHECK(c.returned && c.cleanedUp && atoi(c.clock) > 0);
  CHECK(SameAttr(&c.before, &c.after));
  Outputs o;
  CallProcessor(c.lib, &o);
  CHECK(atoi(o.clock) > 0);
  return 0;
}

/* The passing-on of faults and signals that are not the trial's, while
 * another thread detects. Each waits until it sees the library's handler
 * standing in (a window), or the detections are over, then acts. */
typedef struct Passing {
  Busy busy;
  int sig;
  void (*act)(struct Passing *);
  pid_t detector;
  int acted;
} Passing;

static int SeesWindow(int sig, const void *host) {
  struct sigaction now;
  sigaction(sig, NULL, &now);
  return (const void *)now.sa_handler != host;
}

static void *PassingThread(void *arg) {
  Passing *p = arg;
  struct sigaction host;
  sigaction(p->sig, NULL, &host);
  while (!Stopping(&p->busy)) {
    if (SeesWindow(p->sig, (const void *)host.sa_handler) || Stopping(&p->busy)) break;
  }
  p->act(p);
  return NULL;
}

static void DetectWhile(Passing *p, int rounds) {
  p->detector = (pid_t)syscall(SYS_gettid);
  CHECK(pthread_create(&p->busy.thread, NULL, PassingThread, p) == 0);
  for (int i = 0; i < rounds && !__atomic_load_n(&p->acted, __ATOMIC_ACQUIRE); ++i) FreshDetection(g_faultingPath);
  __atomic_store_n(&p->busy.stop, 1, __ATOMIC_RELEASE);
  pthread_join(p->busy.thread, NULL);
}

/* SA_RESETHAND: after the one fault another thread takes, SIG_DFL stands.
 * So that the fault lands inside a window for certain, where there are
 * windows, the detecting thread is parked in one by a signal of the host's
 * whose handler waits there until the fault was taken. */
static volatile int g_parkAnswer, g_parkRelease;

static void ParkInWindow(int sig) {
  (void)sig;
  struct sigaction now;
  sigaction(SIGSEGV, NULL, &now);
  const int inWindow = now.sa_sigaction != OneShot && now.sa_handler != SIG_DFL;
  __atomic_store_n(&g_parkAnswer, inWindow ? 1 : 2, __ATOMIC_RELEASE);
  if (inWindow) {
    while (!__atomic_load_n(&g_parkRelease, __ATOMIC_ACQUIRE)) sched_yield();
  }
}

static void OneShotFault(Passing *p) {
  if (g_window) {
    for (int tries = 0; tries < 100000 && !Stopping(&p->busy); ++tries) {
      if (!SeesWindow(SIGSEGV, (const void *)OneShot)) continue;
      __atomic_store_n(&g_parkAnswer, 0, __ATOMIC_RELEASE);
      syscall(SYS_tgkill, getpid(), p->detector, SIGUSR1);
      while (__atomic_load_n(&g_parkAnswer, __ATOMIC_ACQUIRE) == 0) sched_yield();
      if (__atomic_load_n(&g_parkAnswer, __ATOMIC_ACQUIRE) == 1) break;
    }
  }
  if (sigsetjmp(g_probeJump, 1) == 0) NullWrite();
  __atomic_store_n(&g_parkRelease, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&p->acted, 1, __ATOMIC_RELEASE);
}

static int OneShotOnAnotherThread(void) {
  SetDisposition(SIGUSR1, ParkInWindow);
  for (int rounds = 0; rounds < 300; ++rounds) {
    g_oneShot = 0;
    g_parkRelease = 0;
    SetAction(SIGSEGV, OneShot, SA_RESETHAND, NULL);
    Passing p;
    memset(&p, 0, sizeof p);
    p.sig = SIGSEGV;
    p.act = OneShotFault;
    DetectWhile(&p, 20);
    CHECK(g_oneShot == 1);
    struct sigaction now;
    sigaction(SIGSEGV, NULL, &now);
    CHECK(now.sa_handler == SIG_DFL);
  }
  return 0;
}

/* A page of the host's own mapped over the lock page while a window holds
 * it: the detecting thread is parked in the window (as above) while another
 * thread maps its page there, so the window's end meets the host's page for
 * certain. It must leave it mapped and as the host wrote it. */
static volatile uint32_t *g_overPage;

static void MapOverHeldLock(Passing *p) {
  for (int tries = 0; tries < 100000 && !Stopping(&p->busy); ++tries) {
    if (!SeesWindow(SIGSEGV, (const void *)SIG_DFL) || !Mapped(kLockPages[0])) continue;
    __atomic_store_n(&g_parkAnswer, 0, __ATOMIC_RELEASE);
    syscall(SYS_tgkill, getpid(), p->detector, SIGUSR1);
    while (__atomic_load_n(&g_parkAnswer, __ATOMIC_ACQUIRE) == 0) sched_yield();
    if (__atomic_load_n(&g_parkAnswer, __ATOMIC_ACQUIRE) != 1) continue;
    /* Parked inside the window: the lock page is the library's now. */
    volatile uint32_t *page = mmap((void *)kLockPages[0], kPage, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    CHECK(page != MAP_FAILED);
    page[100] = 0x486f7374; /* "Host" */
    g_overPage = page;
    break;
  }
  __atomic_store_n(&g_parkRelease, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&p->acted, 1, __ATOMIC_RELEASE);
}

static int HostPageOverLock(void) {
  /* ThreadSanitizer takes a mapping for a write to its pages: the library's
   * page and the host's, at one address, would be a race to it. */
#if defined(VORNIX_UNDER_TSAN)
  return kSkip;
#endif
  SetDisposition(SIGUSR1, ParkInWindow);
  int mapped = 0;
  for (int rounds = 0; rounds < 50; ++rounds) {
    g_parkRelease = 0;
    g_overPage = NULL;
    Passing p;
    memset(&p, 0, sizeof p);
    p.sig = SIGSEGV;
    p.act = MapOverHeldLock;
    DetectWhile(&p, 20);
    if (g_overPage == NULL) continue; /* no window met this round */
    ++mapped;
    CHECK(Mapped(kLockPages[0]) && g_overPage[100] == 0x486f7374);
    CHECK(munmap((void *)g_overPage, kPage) == 0);
  }
  fprintf(stderr, "%d of 50 rounds mapped the host's page over a held lock page\n", mapped);
  CHECK(mapped > 0);
  return 0;
}

/* SIG_IGN: a real fault still ends the process, also one raised inside a
 * window on the thread that holds it (a host handler's bug, run there by a
 * signal another thread sends when it sees the window): it must not come
 * back for ever. Where there are no windows the fault comes after. */
static volatile int g_faultAnswer;

static void FaultIfInWindow(int sig) {
  (void)sig;
  if (SeesWindow(SIGSEGV, (const void *)SIG_IGN)) {
    *g_stage = 1;
    NullWrite();
    *g_stage = 2;
  }
  __atomic_store_n(&g_faultAnswer, 2, __ATOMIC_RELEASE);
}

static void AskForFault(Passing *p) {
  while (!Stopping(&p->busy)) {
    if (!SeesWindow(SIGSEGV, (const void *)SIG_IGN)) continue;
    __atomic_store_n(&g_faultAnswer, 0, __ATOMIC_RELEASE);
    syscall(SYS_tgkill, getpid(), p->detector, SIGUSR1);
    while (__atomic_load_n(&g_faultAnswer, __ATOMIC_ACQUIRE) == 0) sched_yield();
  }
}

static int IgnoredFaultDuringTrial(void) {
  SetDisposition(SIGSEGV, SIG_IGN);
  SetDisposition(SIGUSR1, FaultIfInWindow);
  Passing p;
  memset(&p, 0, sizeof p);
  p.sig = SIGSEGV;
  p.act = AskForFault;
  DetectWhile(&p, 2000);
  *g_stage = 1;
  NullWrite();
  *g_stage = 3;
  return 0;
}

/* A fault signal sent with kill to the detecting thread reaches the host.
 * Where there are windows it is sent while the thread is parked inside one
 * (by a signal of the host's, whose handler waits there), so that it cannot
 * merge with the trial's own SIGILL in the kernel. */
static volatile int g_sentSeen, g_killAnswer, g_killTarget;

static void CountSent(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)uc;
  if (info->si_code == SI_TKILL) ++g_sentSeen;
  else ++g_hostIll;
}

static void ParkForKill(int sig) {
  (void)sig;
  sigset_t mask; /* inside the trial's own SIGILL, the sent one would wait */
  CurrentMask(&mask);
  const int inWindow = SeesWindow(SIGILL, (const void *)CountSent) && sigismember(&mask, SIGILL) != 1;
  __atomic_store_n(&g_killAnswer, inWindow ? 1 : 2, __ATOMIC_RELEASE);
  for (int i = 0; inWindow && i < 1000000 && g_sentSeen < g_killTarget; ++i) sched_yield();
}

static void SendSigill(Passing *p) {
  if (g_window) {
    for (int tries = 0; tries < 100000 && !Stopping(&p->busy); ++tries) {
      if (!SeesWindow(SIGILL, (const void *)CountSent)) continue;
      __atomic_store_n(&g_killAnswer, 0, __ATOMIC_RELEASE);
      syscall(SYS_tgkill, getpid(), p->detector, SIGUSR1);
      while (__atomic_load_n(&g_killAnswer, __ATOMIC_ACQUIRE) == 0) sched_yield();
      if (__atomic_load_n(&g_killAnswer, __ATOMIC_ACQUIRE) == 1) break;
    }
  }
  syscall(SYS_tgkill, getpid(), p->detector, SIGILL);
  __atomic_store_n(&p->acted, 1, __ATOMIC_RELEASE);
}

static int SentSignalDuringDetection(void) {
  SetAction(SIGILL, CountSent, 0, NULL);
  SetDisposition(SIGUSR1, ParkForKill);
  const int rounds = 300;
  for (int i = 0; i < rounds; ++i) {
    g_killTarget = i + 1;
    Passing p;
    memset(&p, 0, sizeof p);
    p.sig = SIGILL;
    p.act = SendSigill;
    DetectWhile(&p, 20);
    /* Sent to this thread, which has run since: delivered by now, or at
     * the next call into ThreadSanitizer's runtime, which defers signals. */
    sigset_t mask;
    for (int k = 0; k < 100 && g_sentSeen != i + 1; ++k) pthread_sigmask(SIG_BLOCK, NULL, &mask);
    if (g_sentSeen != i + 1) fprintf(stderr, "round %d: %d seen\n", i, g_sentSeen);
    CHECK(g_sentSeen == i + 1);
  }
  CHECK(g_hostIll == 0);
  return 0;
}

/* A blocked signal already pending is not delivered inside the call. */
static volatile int g_pendingSeen, g_pendingInCall;
static void SeePending(int sig) {
  (void)sig;
  ++g_pendingSeen;
  if (g_inCall) ++g_pendingInCall;
}

static int PendingNotDelivered(void) {
  SetDisposition(SIGSEGV, SeePending);
  SetDisposition(SIGBUS, SeePending);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGSEGV);
  sigaddset(&block, SIGBUS);
  for (int i = 0; i < 500; ++i) {
    pthread_sigmask(SIG_BLOCK, &block, NULL);
    syscall(SYS_tgkill, getpid(), (pid_t)syscall(SYS_gettid), i % 2 ? SIGSEGV : SIGBUS);
    FreshDetection(g_faultingPath);
    pthread_sigmask(SIG_UNBLOCK, &block, NULL);
    CHECK(g_pendingSeen == i + 1);
  }
  CHECK(g_pendingInCall == 0);
  return 0;
}

/* CPUID leaf 0 and ORPS are tried once: after the first detection, a
 * sandbox that ends the process on a child or a disposition set by the
 * library (clone with CLONE_VFORK, rt_sigaction) lets every later one by. */
static int AnswersKept(void) {
  void *libs[2] = {Load(g_normalPath), Load(g_faultingPath)};
  const uint32_t first[2] = {CallFeatures(libs[0]), CallFeatures(libs[1])};
  CHECK(first[1] == g_expected);
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigaction, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  struct sock_fprog program = {sizeof code / sizeof code[0], code};
  CHECK(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  CHECK(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0);
  *g_stage = 1;
  for (int i = 0; i < 1000; ++i) {
    for (int l = 0; l < 2; ++l) CHECK(CallFeatures(libs[l]) == first[l]);
  }
  return 0;
}

/* ---- the table */

/* ==== Sandboxes that trap clone, dispositions to the bit, vornix_feature
 * from signal handlers, two copies' windows. */

/* A sandbox that brokers clone as browser sandboxes do: seccomp traps it,
 * and the host's SIGSYS handler answers EPERM in its place. The library
 * must not hold SIGSYS around its clone (the kernel would force it to its
 * default), and takes the answer as a refusal: its trials run in windows. */
static volatile int g_trapped;
static void BrokerClone(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  if (info->si_code != 1 /* SYS_SECCOMP */) return;
  ++g_trapped;
#if defined(__x86_64__)
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_RAX] = -EPERM;
#else
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_EAX] = -EPERM;
#endif
}

static void TrapVforkClones(void) {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof code / sizeof code[0], code};
  CHECK(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  CHECK(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0);
}

static int TrappedClone(void) {
  struct sigaction host, now;
  SetAction(SIGSYS, BrokerClone, 0, &host);
  TrapVforkClones();
  *g_stage = 1;
  for (int round = 0; round < 3; ++round) { /* each load asks for a child again */
    void *lib = Load(g_faultingPath);
    CHECK(CallFeatures(lib) == g_expected);
    CHECK(dlclose(lib) == 0);
  }
  void *lib = Load(g_normalPath);
  CHECK((CallFeatures(lib) & VORNIX_CPUID_PRESENT) != 0);
  CHECK(dlclose(lib) == 0);
  CHECK(g_trapped >= 3);
  sigaction(SIGSYS, NULL, &now);
  CHECK(SameAction(&now, &host));
  return 0;
}

/* Runs fn in a process of its own, with `traced` under a tracer (this
 * process), as a debugger would: it follows the library's children and
 * passes every signal on. Whatever a child of the library meets, it must end quietly
 * (an exit, or the SIGKILL or SIGTERM it sends itself), never of a crash's
 * signal: that would be a core of the host's memory, and a crash of the
 * host's program in the system's reports. Where the system refuses ptrace,
 * fn runs untraced. Within `seconds`: a host that hangs, even suspended
 * behind a child that spins, fails at once. */
static void Wake(int sig);
static int Bounded(int (*fn)(void), unsigned seconds, int traced) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (traced && ptrace(PTRACE_TRACEME, 0, 0, 0) == 0) raise(SIGSTOP);
    _exit(fn());
  }
  setpgid(pid, pid);
  struct sigaction wake;
  memset(&wake, 0, sizeof wake);
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGALRM, &wake, NULL);
  alarm(seconds);
  int crashed = 0, following = 0, st;
  for (;;) {
    const pid_t who = waitpid(-1, &st, __WALL);
    if (who < 0) {
      fprintf(stderr, errno == EINTR ? "hung for %u s, killed\n" : "lost the case\n", seconds);
      kill(-pid, SIGKILL);
      while (waitpid(-1, &st, __WALL) > 0) {
      }
      return 1;
    }
    if (WIFSTOPPED(st)) {
      int sig = WSTOPSIG(st);
      if (who == pid && sig == SIGSTOP && !following) {
        following = 1;
        ptrace(PTRACE_SETOPTIONS, who, 0,
               PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL);
      }
      if (st >> 16 != 0 || sig == SIGSTOP) sig = 0; /* an event, or a new child's first stop */
      ptrace(PTRACE_CONT, who, 0, sig);
      continue;
    }
    if (who == pid) break;
    if (WIFSIGNALED(st) && WTERMSIG(st) != SIGKILL && WTERMSIG(st) != SIGTERM) {
      fprintf(stderr, "a child of the library died of %s\n", strsignal(WTERMSIG(st)));
      crashed = 1;
    }
  }
  alarm(0);
  if (WIFSIGNALED(st)) {
    fprintf(stderr, "died of %s\n", strsignal(WTERMSIG(st)));
    return 1;
  }
  return WEXITSTATUS(st) != 0 ? WEXITSTATUS(st) : crashed;
}

static pid_t g_hostPid;

/* A host that single-steps through its calls, as an instruction tracer or
 * a debugger's step does: EFLAGS.TF set, a SIGTRAP handler for each step.
 * The library must never hold SIGTRAP, in this thread around its clone or
 * in its child: held, the kernel forces the step's trap to its default
 * action and ends the process that took it. */
static volatile int g_steps;

/* Under ThreadSanitizer a step can stop its runtime halfway through its own
 * bookkeeping (in the sigaction a window makes): a handler that enters the
 * runtime again then crashes it, library or none. */
#if defined(VORNIX_UNDER_TSAN)
__attribute__((disable_sanitizer_instrumentation))
#endif
static void CountStep(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)uc;
  if (info->si_code == TRAP_TRACE) __atomic_fetch_add(&g_steps, 1, __ATOMIC_RELAXED);
}

#if defined(__x86_64__)
#define SET_TRAP_FLAG() __asm__ __volatile__("pushfq\n orq $0x100, (%%rsp)\n popfq" ::: "memory", "cc")
#define CLEAR_TRAP_FLAG() __asm__ __volatile__("pushfq\n andq $~0x100, (%%rsp)\n popfq" ::: "memory", "cc")
#else
#define SET_TRAP_FLAG() __asm__ __volatile__("pushfl\n orl $0x100, (%%esp)\n popfl" ::: "memory", "cc")
#define CLEAR_TRAP_FLAG() __asm__ __volatile__("pushfl\n andl $~0x100, (%%esp)\n popfl" ::: "memory", "cc")
#endif

static uint32_t SteppedCall(void *lib) {
  const FeaturesFn features = Features(lib);
  FeatureRecord record;
  const int before = g_steps;
  __atomic_fetch_add(g_progress, 1, __ATOMIC_RELAXED);
  SET_TRAP_FLAG();
  const uint32_t word = features(&record);
  CLEAR_TRAP_FLAG();
  CHECK(g_steps > before);
  return word;
}

static int SteppedCalls(void) {
  struct sigaction host, now;
  SetAction(SIGTRAP, CountStep, 0, &host);
  sigset_t mask, maskNow;
  CurrentMask(&mask);
  *g_stage = 1;
  /* Some thousands of steps a call, each a trap. */
  void *lib = Load(g_faultingPath);
  CHECK(SteppedCall(lib) == g_expected);
  CHECK(dlclose(lib) == 0);
  lib = Load(g_normalPath);
  CHECK((SteppedCall(lib) & VORNIX_CPUID_PRESENT) != 0);
  CHECK(dlclose(lib) == 0);
  sigaction(SIGTRAP, NULL, &now);
  CHECK(SameAction(&now, &host));
  CurrentMask(&maskNow);
  CHECK(SameMask(&maskNow, &mask));
  return 0;
}

/* Untraced: a tracer's stop at every step would make it slow. */
static int SingleStepThroughCalls(void) { return Bounded(SteppedCalls, 20, 0); }

/* A debugger's breakpoint in the library's trial (an INT3 over the first
 * byte of the faulting library's UD2), which puts the byte back when it is
 * hit, as a debugger does. Met in the library's child, the trap must reach
 * the child's own handler, neither the host's (which would run outside the
 * host) nor a default forced on it by a mask that holds SIGTRAP (a crash,
 * which the tracer sees); the trial then answers from its window, where the
 * host's handler takes the breakpoint. */
static volatile int g_breaks, g_breaksElsewhere;
static uint8_t *volatile g_breakpoint;

static void TakeBreakpoint(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
#if defined(__x86_64__)
  greg_t *pc = &((ucontext_t *)uc)->uc_mcontext.gregs[REG_RIP];
#else
  greg_t *pc = &((ucontext_t *)uc)->uc_mcontext.gregs[REG_EIP];
#endif
  if ((uint8_t *)(uintptr_t)*pc - 1 != g_breakpoint) return;
  if (syscall(SYS_getpid) != g_hostPid) __atomic_fetch_add(&g_breaksElsewhere, 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&g_breaks, 1, __ATOMIC_RELAXED);
  *g_breakpoint = 0x0f; /* UD2's first byte, put back */
  *pc -= 1;
}

typedef struct Found {
  const char *path;
  uint8_t *ud2;
} Found;

static int FindUd2(struct dl_phdr_info *info, size_t size, void *arg) {
  (void)size;
  Found *found = arg;
  if (info->dlpi_name == NULL || strcmp(info->dlpi_name, found->path) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
    if (ph->p_type != PT_LOAD || (ph->p_flags & PF_X) == 0) continue;
    uint8_t *text = (uint8_t *)(info->dlpi_addr + ph->p_vaddr);
    for (size_t at = 0; at + 1 < ph->p_memsz; ++at) {
      if (text[at] == 0x0f && text[at + 1] == 0x0b) {
        CHECK(found->ud2 == NULL); /* the faulting build has one */
        found->ud2 = text + at;
      }
    }
  }
  return 1;
}

static int BreakpointHost(void) {
  g_hostPid = getpid();
  struct sigaction host, now;
  SetAction(SIGTRAP, TakeBreakpoint, 0, &host);
  sigset_t mask, maskNow;
  CurrentMask(&mask);
  void *lib = Load(g_faultingPath);
  Found found = {g_faultingPath, NULL};
  dl_iterate_phdr(FindUd2, &found);
  CHECK(found.ud2 != NULL);
  const uintptr_t page = (uintptr_t)found.ud2 & ~(uintptr_t)4095;
  if (mprotect((void *)page, 8192, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return kSkip; /* no W+X here */
  g_breakpoint = found.ud2;
  *found.ud2 = 0xcc;
  *g_stage = 1;
  CHECK(CallFeatures(lib) == g_expected);
  CHECK(g_breaks == 1 && g_breaksElsewhere == 0);
  CHECK(dlclose(lib) == 0);
  sigaction(SIGTRAP, NULL, &now);
  CHECK(SameAction(&now, &host));
  CurrentMask(&maskNow);
  CHECK(SameMask(&maskNow, &mask));
  return 0;
}

static int BreakpointInTrial(void) { return Bounded(BreakpointHost, 20, 1); }

/* A host whose sandbox traps the raw exit call (the one that ends a thread
 * alone), with a SIGSYS handler of its own that refuses it with EPERM. The
 * trial's child ends with that call: the trap must meet the child's own
 * handler (which gives up the child, and the trial takes its window), never
 * the host's, which would run outside the host or be lost; and the host's
 * own trap still reaches its handler after, its dispositions and mask as
 * they were. */
static volatile int g_hostTraps, g_foreignTraps;

static void RefuseExit(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  if (info->si_code != 1 /* SYS_SECCOMP */) return;
  if (syscall(SYS_getpid) != g_hostPid) {
    /* In the library's child: ended here, or it would ask again for ever. */
    __atomic_fetch_add(&g_foreignTraps, 1, __ATOMIC_RELAXED);
    syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
  }
  __atomic_fetch_add(&g_hostTraps, 1, __ATOMIC_RELAXED);
#if defined(__x86_64__)
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_RAX] = -EPERM;
#else
  ((ucontext_t *)uc)->uc_mcontext.gregs[REG_EAX] = -EPERM;
#endif
}

static int TrappedExitHost(void) {
  g_hostPid = getpid();
  struct sigaction sys, trap, sysNow, trapNow;
  SetAction(SIGSYS, RefuseExit, 0, &sys);
  SetAction(SIGTRAP, CountStep, 0, &trap);
  sigset_t mask, maskNow;
  CurrentMask(&mask);
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof code / sizeof code[0], code};
  CHECK(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  CHECK(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0);
  CHECK(syscall(SYS_exit, 0) == -1 && errno == EPERM && g_hostTraps == 1);
  *g_stage = 1;
  for (int round = 0; round < 3; ++round) {
    void *lib = Load(g_faultingPath);
    CHECK(CallFeatures(lib) == g_expected);
    CHECK(dlclose(lib) == 0);
  }
  void *lib = Load(g_normalPath);
  CHECK((CallFeatures(lib) & VORNIX_CPUID_PRESENT) != 0);
  CHECK(dlclose(lib) == 0);
  CHECK(g_foreignTraps == 0);
  CHECK(g_hostTraps == 1);
  errno = 0;
  CHECK(syscall(SYS_exit, 0) == -1 && errno == EPERM && g_hostTraps == 2);
  sigaction(SIGSYS, NULL, &sysNow);
  sigaction(SIGTRAP, NULL, &trapNow);
  CHECK(SameAction(&sysNow, &sys) && SameAction(&trapNow, &trap));
  CurrentMask(&maskNow);
  CHECK(SameMask(&maskNow, &mask));
  return 0;
}

static int SeccompTrapInChild(void) { return Bounded(TrappedExitHost, 20, 1); }

/* The kernel's own struct sigaction: the C library's sigaction reports and
 * sets SA_RESTORER and its restorer itself. */
typedef struct KernelAction {
  void *handler;
  unsigned long flags;
  void *restorer;
  uint64_t mask;
} KernelAction;

static void KernelActions(KernelAction out[4]) {
  for (int i = 0; i < 4; ++i) {
    memset(&out[i], 0, sizeof out[i]);
    CHECK(syscall(SYS_rt_sigaction, kFaultSignals[i], NULL, &out[i], sizeof out[i].mask) == 0);
  }
}

/* Never set (flags 0, as the kernel starts them), set through the C library
 * with a handler, ignored with no SA_RESTORER, and a mask: after a window
 * each is what it was, bit for bit. */
static int DispositionsToTheBit(void) {
  SetAction(SIGSEGV, RecoverProbe, SA_NODEFER, NULL);
  KernelAction ignored;
  memset(&ignored, 0, sizeof ignored);
  ignored.handler = (void *)SIG_IGN;
  ignored.mask = (uint64_t)1 << (SIGUSR2 - 1);
  CHECK(syscall(SYS_rt_sigaction, SIGBUS, &ignored, NULL, sizeof ignored.mask) == 0);
  KernelAction before[4], after[4];
  KernelActions(before);
  CHECK(before[0].flags == 0 && before[3].flags == 0); /* SIGILL and SIGFPE: never set */
  void *lib = Load(g_faultingPath);
  CHECK(CallFeatures(lib) == g_expected);
  KernelActions(after);
  for (int i = 0; i < 4; ++i) {
    if (memcmp(&before[i], &after[i], sizeof before[i]) != 0) {
      fprintf(stderr, "signal %d: handler %p flags %#lx restorer %p mask %#llx, was %p %#lx %p %#llx\n",
              kFaultSignals[i], after[i].handler, after[i].flags, after[i].restorer,
              (unsigned long long)after[i].mask, before[i].handler, before[i].flags, before[i].restorer,
              (unsigned long long)before[i].mask);
      return 1;
    }
  }
  CHECK(dlclose(lib) == 0);
  return 0;
}

/* vornix_feature from a SIGALRM handler that a thread sends again and again
 * to the thread making the process's first call (while two more threads
 * make theirs): no static initialisation to re-enter, nothing to wait on,
 * errno kept. Each round is a fresh process, so that each has a first call. */
typedef int (*FeatureFn)(const char *);
static FeatureFn g_feature;
static volatile int g_handlerAnswer = -9, g_handlerCalls, g_handlerErrno;
static volatile int g_sending;
static pid_t g_askerTid;

static volatile int g_askerInCall, g_askersGo;

static void AskInHandler(int sig) {
  (void)sig;
  __atomic_add_fetch(&g_handlerCalls, 1, __ATOMIC_RELAXED);
  if (!__atomic_load_n(&g_askerInCall, __ATOMIC_RELAXED)) return;
  const int saved = errno;
  errno = 4242;
  const int answer = g_feature("sse2");
  if (errno != 4242) g_handlerErrno = errno;
  errno = saved;
  if (g_handlerAnswer != -9 && g_handlerAnswer != answer) g_handlerAnswer = -8;
  else g_handlerAnswer = answer;
}

static void BlockAlarm(void) {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, NULL);
}

static void *AskOnThread(void *arg) {
  BlockAlarm();
  while (!__atomic_load_n(&g_askersGo, __ATOMIC_ACQUIRE)) sched_yield(); /* together with the asker */
  errno = 4343;
  const int answer = g_feature(arg);
  return (void *)(intptr_t)(errno == 4343 ? answer : -7);
}

static void *SendAlarms(void *arg) {
  (void)arg;
  BlockAlarm();
  while (__atomic_load_n(&g_sending, __ATOMIC_ACQUIRE)) syscall(SYS_tgkill, getpid(), g_askerTid, SIGALRM);
  return NULL;
}

static int FeatureRound(void) {
  void *lib = Load(g_normalPath);
  g_feature = (FeatureFn)dlsym(lib, "vornix_feature");
  CHECK(g_feature != NULL);
  SetDisposition(SIGALRM, AskInHandler);
  g_askerTid = (pid_t)syscall(SYS_gettid);
  g_sending = 1;
  pthread_t sender, threads[2];
  CHECK(pthread_create(&sender, NULL, SendAlarms, NULL) == 0);
  while (__atomic_load_n(&g_handlerCalls, __ATOMIC_RELAXED) == 0) sched_yield(); /* the storm has begun */
  for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, AskOnThread, i ? "avx2" : "sse2") == 0);
  errno = 4444;
  __atomic_store_n(&g_askersGo, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&g_askerInCall, 1, __ATOMIC_RELAXED);
  const int first = g_feature("sse2");
  const int kept = errno == 4444;
  __atomic_store_n(&g_askerInCall, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&g_sending, 0, __ATOMIC_RELEASE);
  pthread_join(sender, NULL);
  void *answers[2];
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], &answers[i]);
  CHECK(kept);
  CHECK(first == VORNIX_FEATURE_USABLE || first == VORNIX_FEATURE_ABSENT);
  CHECK((intptr_t)answers[0] == first);
  CHECK((intptr_t)answers[1] == g_feature("avx2"));
  CHECK(g_handlerErrno == 0);
  CHECK(g_handlerAnswer == -9 || g_handlerAnswer == first);
  return g_handlerAnswer == first ? 0 : 3; /* 3: no signal came while it asked */
}

static int FeatureFromHandler(void) {
  /* ThreadSanitizer holds a signal back until the thread's next call into
   * its runtime, so no handler runs inside the library's code. */
#if defined(VORNIX_UNDER_TSAN)
  return kSkip;
#endif
  /* Where a signal lands is the scheduler's: rounds until a few have come
   * inside a first call. */
  int asked = 0, round = 0;
  for (; round < 1000 && asked < 20; ++round) {
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL); /* never outlive a case killed for hanging */
      _exit(FeatureRound());
    }
    int status;
    CHECK(waitpid(child, &status, 0) == child);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
      fprintf(stderr, "round %d: status %#x\n", round, status);
      return 1;
    }
    asked += WEXITSTATUS(status) == 0;
  }
  printf("a handler asked during the first call in %d of %d rounds\n", asked, round);
  fflush(stdout);
  return asked > 0 ? 0 : kSkip; /* no signal ever landed inside one */
}

/* Two copies whose first trials run at the same moment, each on a thread of
 * its own; in window mode both open windows at once. A round is a fresh
 * process with both copies freshly loaded. Afterwards the host's handlers
 * are its own again and, both copies unloaded, its own faults reach them. */
static pthread_barrier_t g_copiesStart;
static void *FirstCall(void *arg) {
  Copy *c = arg;
  pthread_barrier_wait(&g_copiesStart);
  c->wrong += CallFeatures(c->lib) != g_expected;
  return NULL;
}

static int CopiesRound(void) {
  g_probeHandler = RecoverProbe;
  struct sigaction segv, ill, now;
  SetAction(SIGSEGV, RecoverProbe, 0, &segv);
  SetAction(SIGILL, StepOverUd2, 0, &ill);
  Copy copies[2] = {{g_faultingPath, NULL, 0}, {g_twinPath, NULL, 0}};
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i) copies[i].lib = Load(copies[i].path);
  CHECK(pthread_barrier_init(&g_copiesStart, NULL, 2) == 0);
  for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, FirstCall, &copies[i]) == 0);
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  CHECK(copies[0].wrong == 0 && copies[1].wrong == 0);
  sigaction(SIGSEGV, NULL, &now);
  CHECK(SameAction(&now, &segv));
  sigaction(SIGILL, NULL, &now);
  CHECK(SameAction(&now, &ill));
  for (int i = 0; i < 2; ++i) CHECK(dlclose(copies[i].lib) == 0);
  Probe();
  CHECK(g_probes == 1);
  Ud2();
  CHECK(g_hostIll == 1);
  return 0;
}

static int TwoCopiesAtOnce(void) {
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(CopiesRound());
    }
    int status;
    CHECK(waitpid(child, &status, 0) == child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "round %d: status %#x\n", round, status);
      return 1;
    }
  }
  return 0;
}

/* vornix_describe's first call on one thread while another forks: each
 * child's own call answers (a hold or a static the fork copied would keep
 * it waiting for ever). Each round is a fresh process with a fresh load. */
typedef size_t (*DescribeFn)(char *, size_t);
static volatile int g_described;
static void *DescribeOnThread(void *arg) {
  char buffer[64];
  ((DescribeFn)arg)(buffer, sizeof buffer);
  __atomic_store_n(&g_described, 1, __ATOMIC_RELEASE);
  return NULL;
}

static int DescribeRound(void) {
  void *lib = Load(g_normalPath);
  DescribeFn describe = (DescribeFn)dlsym(lib, "vornix_describe");
  CHECK(describe != NULL);
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, DescribeOnThread, (void *)describe) == 0);
  int failed = 0, forks = 0;
  pid_t children[64];
  /* Forks until the first call is done (each child waited for later), so
   * that some land inside it. */
  while (forks < 64 && (forks == 0 || !__atomic_load_n(&g_described, __ATOMIC_ACQUIRE))) {
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
      alarm(10); /* held for ever: a busy machine only slows the walk */
      char buffer[64];
      _exit(describe(buffer, sizeof buffer) > 2 ? 0 : 1);
    }
    children[forks++] = child;
  }
  for (int i = 0; i < forks; ++i) {
    int status;
    CHECK(waitpid(children[i], &status, 0) == children[i]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "fork %d of %d: status %#x\n", i, forks, status);
      ++failed;
    }
  }
  pthread_join(thread, NULL);
  return failed;
}

static int ForkDuringFirstDescribe(void) {
  /* ThreadSanitizer cannot start threads in a multi-threaded program's
   * fork, as the walk does. */
#if defined(VORNIX_UNDER_TSAN)
  return kSkip;
#endif
  for (int round = 0; round < 10; ++round) {
    __atomic_fetch_add(g_progress, 1, __ATOMIC_RELAXED);
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(DescribeRound());
    }
    int status;
    CHECK(waitpid(child, &status, 0) == child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "round %d: status %#x\n", round, status);
      return 1;
    }
  }
  return 0;
}

/* Pages of the host's at the first lock address before any window: the
 * lock's name and then nonsense, its name and no holder, part of its name,
 * nothing at all. Each call still answers (a page taken for a hold would be
 * waited on for ever) and the host's page is as it was, where it was. */
static const uint32_t kLockName[4] = {0x4e524f56, 0x77205849, 0x6f646e69, 0x32202077};

static int ForgedLockPages(void) {
  uint32_t pages[4][8];
  memset(pages, 0, sizeof pages);
  memcpy(pages[0], kLockName, sizeof kLockName);
  for (int i = 4; i < 8; ++i) pages[0][i] = 0x9e3779b9u * (uint32_t)i;
  memcpy(pages[1], kLockName, sizeof kLockName);
  memcpy(pages[2], kLockName, 3 * sizeof kLockName[0]);
  for (int i = 0; i < 4; ++i) {
    uint32_t *page = mmap((void *)kLockPages[0], kPage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    CHECK(page == (void *)kLockPages[0]);
    memcpy(page, pages[i], sizeof pages[i]);
    for (int call = 0; call < 3; ++call) FreshDetection(g_faultingPath);
    /* Its document: the lock went elsewhere, and no window waited for a
     * holder the page only seemed to name. */
    void *lib = Load(g_normalPath);
    static char document[1 << 20];
    CHECK(((DescribeFn)dlsym(lib, "vornix_describe"))(document, sizeof document) > 2);
    CHECK(strstr(document, "lock's first address was taken") != NULL);
    CHECK(strstr(document, "for over 2 s") == NULL);
    CHECK(dlclose(lib) == 0);
    CHECK(Mapped(kLockPages[0]) && memcmp(page, pages[i], sizeof pages[i]) == 0);
    for (int j = 1; j < kLockCount; ++j) CHECK(!Mapped(kLockPages[j])); /* nothing of the library's left */
    CHECK(munmap(page, kPage) == 0);
  }
  return 0;
}

/* A host thread that maps pages of its own over the lock's first address,
 * again and again, while the main thread's calls open windows: every page
 * it made is still there, its own, when it looks. */
/* What AddressSanitizer reserves (its shadow gap covers 0x5e5e5e0000) or a
 * 32-bit heap's arenas: the host's own inaccessible reservations over the
 * first two of the lock's addresses. Two copies' windows at once still
 * exclude each other (the host's handlers stay its own), and the
 * reservations are as they were. */
static int TwoCopiesBesideReservations(void) {
  for (int i = 0; i < 2; ++i) {
    CHECK(mmap((void *)kLockPages[i], 16 * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
               -1, 0) == (void *)kLockPages[i]);
  }
  const int failed = TwoCopiesAtOnce();
  for (int i = 0; i < 2; ++i) {
    unsigned char resident;
    CHECK(Mapped(kLockPages[i]) && mincore((void *)kLockPages[i], kPage, &resident) == 0);
  }
  /* The document says where the lock went. */
  DescribeFn describe = (DescribeFn)dlsym(Load(g_normalPath), "vornix_describe");
  static char document[1 << 20];
  CHECK(describe(document, sizeof document) > 2);
  CHECK(strstr(document, "lock's first address was taken") != NULL);
  return failed;
}

typedef struct Case {
  const char *name;
  int (*run)(void);
  int signal; /* 0: exits 0; else dies of it */
  int stage;  /* the stage it reached first */
} Case;

static const Case kCases[] = {
    {"handler_before_first_call", HandlerBeforeFirstCall, 0, 0},
    {"handler_after_first_call", HandlerAfterFirstCall, 0, 0},
    {"sig_ign", IgnoredFaultStillKills, SIGSEGV, 1},
    {"sig_dfl", DefaultFaultKills, SIGILL, 1},
    {"sa_resethand", OneShotStaysOneShot, SIGSEGV, 1},
    {"blocked_signal", BlockedSignal, 0, 0},
    {"sigaltstack", AlternateStack, 0, 0},
    {"handler_faults_during_trial", HandlerFaultsDuringTrial, 0, 0},
    {"handler_bug_during_trial", HandlerBugDuringTrialKills, SIGSEGV, 1},
    {"dlclose_then_fault", UnloadThenFault, 0, 0},
    {"dlclose_then_default", UnloadThenDefaultKills, SIGSEGV, 1},
    {"reload_then_fault", ReloadThenFault, 0, 0},
    {"fork_during_get_processor", ForkDuringGetProcessor, 0, 0},
    {"answers_kept", AnswersKept, 0, 0},
    {"flip_dispositions", FlipDispositions, 0, 0},
    {"save_install_restore", SaveInstallRestoreCase, 0, 0},
    {"fork_during_detections", ForkCase, 0, 0},
    {"raw_fork_during_detections", RawForkCase, 0, 0},
    {"two_copies", TwoCopies, 0, 0},
    {"signalfd_sigill", SignalfdSigill, 0, 0},
    {"sigchld_and_reaper", SigchldAndReaper, 0, 0},
    {"cancel_in_get_processor", CancelInGetProcessor, 0, 0},
    {"sa_resethand_other_thread", OneShotOnAnotherThread, 0, 0},
    {"sig_ign_fault_during_trial", IgnoredFaultDuringTrial, SIGSEGV, 1},
    {"kill_during_detection", SentSignalDuringDetection, 0, 0},
    {"pending_not_delivered", PendingNotDelivered, 0, 0},
    {"sched_other_nice", OtherWithNice, 0, 0},
    {"sched_other_slice", OtherWithSlice, 0, 0},
    {"sched_other_shortest_slice", OtherWithShortestSlice, 0, 0},
    {"sched_other_longest_slice", OtherWithLongestSlice, 0, 0},
    {"sched_idle", IdleThread, 0, 0},
    {"sched_batch_reset_on_fork", BatchResetOnFork, 0, 0},
    {"sched_fifo", FifoThread, 0, 0},
    {"sched_rr_behind_pthread", RoundRobinBehindPthread, 0, 0},
    {"sched_deadline", DeadlineThread, 0, 0},
    /* sandboxes, dispositions, handlers, copies */
    {"seccomp_trap_clone", TrappedClone, 0, 0},
    {"single_step_through_calls", SingleStepThroughCalls, 0, 0},
    {"breakpoint_in_trial", BreakpointInTrial, 0, 0},
    {"seccomp_trap_in_child", SeccompTrapInChild, 0, 0},
    {"dispositions_to_the_bit", DispositionsToTheBit, 0, 0},
    {"feature_from_handler", FeatureFromHandler, 0, 0},
    {"two_copies_at_once", TwoCopiesAtOnce, 0, 0},
    /* forks, raw forks and the host's pages at the windows' lock */
    {"fork_during_first_describe", ForkDuringFirstDescribe, 0, 0},
    {"forged_lock_pages", ForgedLockPages, 0, 0},
    {"host_page_over_lock", HostPageOverLock, 0, 0},
    {"two_copies_beside_reservations", TwoCopiesBesideReservations, 0, 0},
};

/* The faulting library's answer in a process that has set nothing. */
static uint32_t Reference(void) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    const uint32_t word = CallFeatures(Load(g_faultingPath));
    _exit(write(fds[1], &word, sizeof word) == sizeof word ? 0 : 1);
  }
  close(fds[1]); /* a child that dies unwritten ends the read at once */
  uint32_t word = 0;
  if (read(fds[0], &word, sizeof word) != sizeof word) word = 0;
  close(fds[0]);
  waitpid(child, NULL, 0);
  return word;
}

static void Wake(int sig) { (void)sig; }

/* A sandbox that refuses clone with CLONE_VFORK, as seccomp policies do:
 * threads and plain forks are still allowed. */
static void RefuseVforkClones(void) {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof code / sizeof code[0], code};
  CHECK(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0);
  CHECK(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0);
  /* Refused before the kernel looks at the (invalid) flags. */
  CHECK(syscall(SYS_clone, CLONE_VFORK | CLONE_THREAD, 0, 0, 0, 0) == -1 && errno == EPERM);
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--window") == 0) {
    g_window = 1;
    ++argv;
    --argc;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: %s [--window] CASE LIBRARY FAULTING_LIBRARY TWIN\n", argv[0]);
    return 2;
  }
  g_normalPath = argv[2];
  g_faultingPath = argv[3];
  g_twinPath = argv[4];
  const Case *c = NULL;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    if (strcmp(kCases[i].name, argv[1]) == 0) c = &kCases[i];
  }
  if (c == NULL) {
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
  }
  g_expected = Reference();
  if ((g_expected & VORNIX_CPUID_PRESENT) == 0 || (g_expected & VORNIX_SSE) != 0) {
    fprintf(stderr, "the faulting library answered %#x\n", g_expected);
    return 1;
  }
  g_stage = mmap(NULL, 2 * sizeof *g_stage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  *g_stage = 0;
  g_progress = g_stage + 1;
  *g_progress = 0;

  const pid_t child = fork();
  if (child == 0) {
    if (g_window) RefuseVforkClones();
    _exit(c->run());
  }
  /* A case that spins or hangs (even with every signal blocked) is killed
   * from here once 30 seconds pass without a call into the library: a slow
   * machine (every core busy, a sanitizer, dear signals) only makes the
   * case take longer. */
  struct sigaction wake;
  memset(&wake, 0, sizeof wake);
  wake.sa_handler = Wake;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGALRM, &wake, NULL);
  int status = 0;
  for (int calls = 0;;) {
    alarm(30);
    if (waitpid(child, &status, 0) == child) break;
    const int now = __atomic_load_n(g_progress, __ATOMIC_RELAXED);
    if (now != calls) {
      calls = now;
      continue;
    }
    fprintf(stderr, "%s: no call into the library for 30 s, killed\n", c->name);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    break;
  }
  alarm(0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkip) {
    printf("%s: does not apply here\n", c->name);
    return kSkip;
  }
  const int died = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const int exited = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const int ok = c->signal == 0 ? exited == 0 : died == c->signal && *g_stage == c->stage;
  if (died != 0) {
    printf("%s: died of %s at stage %d", c->name, strsignal(died), *g_stage);
  } else {
    printf("%s: exited %d at stage %d", c->name, exited, *g_stage);
  }
  if (c->signal != 0) printf(" (expected: dies of %s at stage %d)", strsignal(c->signal), c->stage);
  printf(": %s\n", ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}
