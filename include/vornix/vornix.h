/*
 * VORNIX: which x86 processor is this?
 *
 * Three functions; every output lives in memory the caller owns and no
 * pointer is tested. Texts are zero-terminated Windows-1252 (0xB5 is the
 * micro sign of three Intel model names) and are copied without a bound, so
 * buffers must have at least the capacities below. No function reports an
 * error: what the tables do not know comes back as "Unknown" or zeros.
 *
 * On 32-bit Windows the functions are stdcall and exported undecorated, at
 * ordinals 4, 5 and 8; VORNIX.lib links them for MinGW and MSVC-style
 * linkers alike. libvornix.so has a fourth, vornix_feature, at the end.
 */
#ifndef VORNIX_VORNIX_H
#define VORNIX_VORNIX_H

#include <stdint.h>

#include "vornix/version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define VORNIX_CALL __stdcall
#else
#define VORNIX_CALL
#endif

#if defined(_WIN32)
#define VORNIX_API
#elif defined(__GNUC__)
#define VORNIX_API __attribute__((visibility("default")))
#else
#define VORNIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer capacities, terminating zero included. */
enum {
  VORNIX_MODEL_NAME_CAPACITY = 71,
  VORNIX_VENDOR_NAME_CAPACITY = 12,
  VORNIX_VENDOR_ID_CAPACITY = 13,
  VORNIX_CLOCK_CAPACITY = 6
};

/*
 * One cache level. From the leaf-2 descriptors (Intel): size KB, ways, line
 * bytes, 0, 0. From extended leaf 0x80000005 (everyone else): size KB,
 * associativity byte, lines per tag, line bytes; element 4 is not written.
 * An associativity byte of 255 (0xFF) means fully associative; 1 means
 * direct-mapped. So the line size stands in element 2 on the Intel path and
 * in element 3 on the other.
 */
typedef struct CacheRecord {
  int32_t element[5];
} CacheRecord;

/*
 * Translation look-aside buffers: instruction ways, instruction entries, data
 * ways, data entries, instruction page KB, data page KB. On the Intel path a
 * page size is 4, 4096, or 0 for a buffer that serves 4 KB and 2 or 4 MB
 * pages alike, and 0 ways means the descriptor names none. The extended
 * path writes elements 0 to 3 only, for 4 KB pages, with the ways as the
 * associativity byte (255: fully associative).
 */
typedef struct TlbRecord {
  int32_t element[6];
} TlbRecord;

typedef struct SignatureRecord {
  int32_t family;
  int32_t model;
  int32_t stepping;
} SignatureRecord;

/* Every field holds 1 or 0: the bit of the same name in the returned word. */
typedef struct FeatureRecord {
  int32_t CpuidPresent;
  int32_t StdFeaturesPresent;
  int32_t ExtFeaturesPresent;
  int32_t Tsc;
  int32_t Mmx;
  int32_t Cmov;
  int32_t ThreeDNow;
  int32_t ThreeDNowExt;
  int32_t MmxExt;
  int32_t Sse;
  int32_t K6Mtrr;
  int32_t Mtrr;
} FeatureRecord;

/* Bits of the word GetProcessorFeatures returns; bit 3 is never set. */
enum {
  VORNIX_CPUID_PRESENT = 0x1,
  VORNIX_STD_FEATURES_PRESENT = 0x2,
  VORNIX_EXT_FEATURES_PRESENT = 0x4,
  VORNIX_TSC = 0x10,
  VORNIX_MMX = 0x20,
  VORNIX_CMOV = 0x40,
  VORNIX_THREE_DNOW = 0x80,
  VORNIX_THREE_DNOW_EXT = 0x100,
  VORNIX_MMX_EXT = 0x200,
  VORNIX_SSE = 0x400,
  VORNIX_K6_MTRR = 0x800,
  VORNIX_MTRR = 0x1000
};

/*
 * Identifies the processor and writes the ten outputs.
 *
 * Records: when vendorName comes back "Intel" all five records are written
 * (zeros where nothing is known). For every other maker, "Unknown"
 * included, l2Cache and l3Cache are not written at all, nor element 4 of
 * l1CodeCache and l1DataCache, nor elements 4 and 5 of tlb: they keep what
 * the caller put there, so zero them before the call.
 *
 * Clock: clockMhz receives the rate of the processor's time-stamp counter in
 * MHz as decimal text ("%d"), counted across a two-second sleep whose real
 * length the system's high-resolution counter measures, and moved onto a
 * speed grade when it lies one MHz off (1001 gives "1000", 349 gives "350").
 * On most processors of the last twenty years that counter runs at the
 * nominal clock whatever the current speed is. "0" means the clock was not
 * measured: the processor has no CPUID or no time-stamp counter (then there
 * is no sleep and no priority change either), or the count did not work
 * out. The text never exceeds "99999".
 *
 * Time and priority: the call takes a little over two seconds. For those two
 * seconds it raises the whole process to the highest scheduling class it may
 * have (REALTIME_PRIORITY_CLASS on Windows, where allowed) and the calling
 * thread to time-critical, then restores both; every thread of the process
 * runs in that class meanwhile. Do not call it from a window's thread.
 *
 * Linux: for the sleep the calling thread is raised to SCHED_FIFO at the
 * highest priority the process may take (none without CAP_SYS_NICE or
 * RLIMIT_RTPRIO, and never lower than it already is) and then given back
 * its policy, priority, nice value, reset-on-fork flag and time slice as
 * they were. A SCHED_DEADLINE thread is left as it is. A change another
 * thread makes to the calling thread's scheduling during the call is
 * overwritten on the way out when the thread was raised.
 *
 * Threads: calls from several threads are serialised inside the library; a
 * child forked while another thread is inside the call may call it again.
 * GetProcessorFeatures may run beside it on any thread.
 *
 * Cancellation (Linux): the call is not a cancellation point. A thread
 * cancelled inside it completes the call, with the lock released and its
 * scheduling handed back, and is cancelled at its next cancellation point.
 * Asynchronous cancellation (PTHREAD_CANCEL_ASYNCHRONOUS) is not supported,
 * here or in any other call of the library's: like most of the C library's
 * own functions, the calls are not async-cancel-safe, and a thread cancelled
 * so inside one may end the process.
 * Windows: TerminateThread during the call leaves the lock held, so that
 * every later GetProcessor in the process waits for ever, and the process
 * in the real-time class; as Microsoft documents for TerminateThread, use
 * it on no thread that may be inside this call.
 */
VORNIX_API void VORNIX_CALL GetProcessor(char *modelName, char *vendorName,
                                         char *vendorId, CacheRecord *l2Cache,
                                         CacheRecord *l1CodeCache,
                                         CacheRecord *l1DataCache,
                                         TlbRecord *tlb, CacheRecord *l3Cache,
                                         SignatureRecord *signature,
                                         char *clockMhz);

/*
 * Returns the feature word and, unless record is null, spreads it over it.
 * Fast (no sleep, no priority change) and may be called on any thread at
 * any time, before or without GetProcessor.
 *
 * Linux: the two trial instructions (CPUID leaf 0, and ORPS) may fault on
 * a processor or system without them. The first detection in a process
 * tries both (ORPS too where SSE is not reported: only the child sees its
 * fault) in a child of the library's own
 * (clone with CLONE_VM and CLONE_VFORK, without CLONE_SIGHAND, on a stack
 * of its own), with its own signal handlers and mask; both answers are kept
 * for the life of the process (of the load), faulted or not, and later
 * calls make no system call. Nothing of the host's changes: no disposition,
 * no signal mask, no pending signal, no port right, no lock or flag that
 * another thread or a forked child could inherit; the child has no exit
 * signal, so a SIGCHLD handler or waitpid(-1) never sees it (a wait with
 * __WALL could take it; that trial then runs in a window, as below). The
 * calling thread is suspended until the child ends, some 50 us, with every
 * signal held for that time, so that none reaches a host's handler inside
 * the child; it gets them when it resumes.
 * Where clone is refused (a sandbox's seccomp policy answering EPERM or
 * ENOSYS; qemu-user, which refuses a child without SIGCHLD) each trial runs
 * in a window of a few microseconds instead, in which the library's own
 * handler stands for SIGILL, SIGSEGV, SIGBUS and SIGFPE and those signals are
 * unblocked on the calling thread; afterwards the dispositions and the mask
 * are exactly what they were. During a window, a fault that is not the
 * trial's goes to the host's disposition as it stood when the window opened,
 * with its flags and mask (SIG_DFL and SIG_IGN: the process ends); a handler
 * another thread installs during a window may be undone or reached by the
 * trial's fault, and sigaction reports the library's handler until the
 * window closes. One of the four signals that is blocked and already
 * pending on the calling thread stays blocked, so a trial that raises that
 * very signal ends the process. A seccomp policy that kills on clone ends
 * the process at the first detection. On a Cyrix part GetProcessor reads a
 * configuration register the same way, every time, in the child, which asks
 * for its own port rights.
 */
VORNIX_API uint32_t VORNIX_CALL GetProcessorFeatures(FeatureRecord *record);

/*
 * Shows a short message about the library in a modal box (on Linux on
 * stderr, waiting for Enter at a terminal) and returns when it is closed.
 */
VORNIX_API void VORNIX_CALL AboutThis(void);

#if !defined(_WIN32)
/* libvornix.so only; VORNIX.dll has the three functions above alone. */

/* What vornix_feature answers. */
enum {
  VORNIX_FEATURE_UNKNOWN = -1,    /* not a name the library knows */
  VORNIX_FEATURE_ABSENT = 0,      /* the processor does not report it */
  VORNIX_FEATURE_USABLE = 1,      /* reported, and this process may use it now */
  VORNIX_FEATURE_NOT_ENABLED = 2  /* reported, but the system does not let this process use it now */
};

/*
 * Whether this process may use a feature, named as Linux's /proc/cpuinfo
 * names it ("avx2", "avx512f", "amx_tile", "sse4_2"). Present is not
 * usable: AVX, AVX-512 and AMX need the system to save their state (XCR0),
 * protection keys need it to turn them on, and Linux grants AMX's tiles to
 * a process only on request (arch_prctl ARCH_REQ_XCOMP_PERM); until then
 * they are VORNIX_FEATURE_NOT_ENABLED. A null name is unknown.
 *
 * The first call decodes the processor, once per process; every later call,
 * on any thread, answers from memory in a few nanoseconds. So a grant made
 * after the first call is not seen.
 *
 * It is async-signal-safe: a signal handler may call it at any time, even
 * while it interrupts a first call on its own thread (it then decodes for
 * itself: no call waits on another). It leaves errno as it found it.
 */
VORNIX_API int vornix_feature(const char *name);
#endif

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(sizeof(CacheRecord) == 20, "CacheRecord is five 32-bit integers");
static_assert(sizeof(TlbRecord) == 24, "TlbRecord is six 32-bit integers");
static_assert(sizeof(SignatureRecord) == 12, "SignatureRecord is three 32-bit integers");
static_assert(sizeof(FeatureRecord) == 48, "FeatureRecord is twelve 32-bit integers");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(CacheRecord) == 20, "CacheRecord is five 32-bit integers");
_Static_assert(sizeof(TlbRecord) == 24, "TlbRecord is six 32-bit integers");
_Static_assert(sizeof(SignatureRecord) == 12, "SignatureRecord is three 32-bit integers");
_Static_assert(sizeof(FeatureRecord) == 48, "FeatureRecord is twelve 32-bit integers");
#endif

#endif
