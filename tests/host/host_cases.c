/*
 * Host programs that load libvornix.so and check that it leaves their own
 * faults, signals, threads and scheduling as they set them. Each case runs
 * in a process of its own, forked from here:
 *
 *   host_cases CASE LIBRARY FAULTING_LIBRARY
 *
 * FAULTING_LIBRARY is a build whose ORPS trial always faults. A case either
 * exits 0, or is expected to die of a given signal after reaching a given
 * stage (a fault the host left to the default action). Exit 77: the case
 * does not apply here (no permission to set the scheduling it needs).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vornix/vornix.h"

enum { kSkip = 77 };

typedef uint32_t (*FeaturesFn)(FeatureRecord *);
typedef void (*ProcessorFn)(char *, char *, char *, CacheRecord *, CacheRecord *, CacheRecord *, TlbRecord *,
                            CacheRecord *, SignatureRecord *, char *);

static const char *g_normalPath, *g_faultingPath;
/* Shared with the parent: how far the child got before it died. */
static volatile int *g_stage;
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
static stack_t g_altStack;
static int g_wantAltStack, g_wantMasked;
static void (*g_probeHandler)(int, siginfo_t *, void *);

static void RecoverProbe(int sig, siginfo_t *info, void *uc) {
  (void)sig;
  (void)info;
  (void)uc;
  char here;
  ++g_probes;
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
     * fired while the library has a trial open. */
    if (InWindow()) {
      *g_stage = 1;
      NullWrite();
    }
  } else {
    Probe();
  }
  ++g_timerExits;
}

static void StartTimer(long microseconds) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnTimer;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, NULL);
  struct sigevent event;
  memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGUSR1;
  timer_t timer;
  CHECK(timer_create(CLOCK_MONOTONIC, &event, &timer) == 0);
  struct itimerspec every = {{0, microseconds * 1000}, {0, microseconds * 1000}};
  CHECK(timer_settime(timer, 0, &every, NULL) == 0);
}

/* Calls the faulting library under the timer until enough probes landed
 * inside a trial's window (or two seconds passed); every answer must be right. */
static void Storm(void *lib) {
  StartTimer(20);
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long calls = 0;
  do {
    CHECK(CallFeatures(lib) == g_expected);
    ++calls;
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (g_probesInWindow < 200 && now.tv_sec - start.tv_sec < 2);
  signal(SIGUSR1, SIG_IGN);
  fprintf(stderr, "%ld calls, %d probes, %d inside a trial's window\n", calls, g_probes, g_probesInWindow);
  CHECK(g_probesInWindow > 0);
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
  void *lib = Load(g_faultingPath);
  Storm(lib);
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
  void *lib = Load(g_faultingPath);
  Storm(lib);
  CHECK(g_probesUnmasked == 0);
  CurrentMask(&after);
  CHECK(SameMask(&before, &after));
  return 0;
}

static int HandlerBugDuringTrialKills(void) {
  g_probeHandler = NULL; /* SIG_DFL: the host catches nothing */
  g_timerBug = 1;
  void *lib = Load(g_faultingPath);
  StartTimer(20);
  for (int i = 0; i < 2000000; ++i) CHECK(CallFeatures(lib) == g_expected);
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
    alarm(10);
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
  int ready, refused; /* set once by the thread, read by the watcher */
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
  struct timespec second = {1, 0};
  nanosleep(&second, NULL);
  struct SchedAttr during;
  CHECK(GetAttr(c.tid, &during) == 0);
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

/* ---- the table */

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
    {"sched_other_nice", OtherWithNice, 0, 0},
    {"sched_other_slice", OtherWithSlice, 0, 0},
    {"sched_idle", IdleThread, 0, 0},
    {"sched_batch_reset_on_fork", BatchResetOnFork, 0, 0},
    {"sched_fifo", FifoThread, 0, 0},
    {"sched_rr_behind_pthread", RoundRobinBehindPthread, 0, 0},
    {"sched_deadline", DeadlineThread, 0, 0},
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
  uint32_t word = 0;
  if (read(fds[0], &word, sizeof word) != sizeof word) word = 0;
  waitpid(child, NULL, 0);
  return word;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s CASE LIBRARY FAULTING_LIBRARY\n", argv[0]);
    return 2;
  }
  g_normalPath = argv[2];
  g_faultingPath = argv[3];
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
  g_stage = mmap(NULL, sizeof *g_stage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  *g_stage = 0;

  const pid_t child = fork();
  if (child == 0) {
    alarm(30); /* a case that spins is killed by SIGALRM */
    _exit(c->run());
  }
  int status = 0;
  waitpid(child, &status, 0);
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
