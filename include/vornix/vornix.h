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
 * linkers alike. The modern calls at the end are in libvornix.so and
 * vornix_modern.dll instead.
 */
#ifndef VORNIX_VORNIX_H
#define VORNIX_VORNIX_H

#include <stddef.h>
/* Visual C++ before 2010 (and so 6.0 to 2008) has no <stdint.h>. */
#if defined(_MSC_VER) && _MSC_VER < 1600
typedef __int32 int32_t;
typedef unsigned __int32 uint32_t;
#else
#include <stdint.h>
#endif

#include "vornix/version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define VORNIX_CALL __stdcall
#else
#define VORNIX_CALL
#endif

/* The modern calls below are cdecl everywhere, whatever a compiler's default. */
#if defined(_WIN32)
#define VORNIX_MODERN_CALL __cdecl
#else
#define VORNIX_MODERN_CALL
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

/*
 * The modern calls: libvornix.so, and on Windows vornix_modern.dll (32- and
 * 64-bit, import libraries vornix_modern.lib for MSVC and
 * libvornix_modern.dll.a for MinGW). VORNIX.dll has the three functions
 * above alone; vornix_modern.dll has these alone.
 */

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
 * they are VORNIX_FEATURE_NOT_ENABLED. So is a feature the processor reports
 * but the kernel withholds, leaving it out of its flags in /proc/cpuinfo
 * (a broken instruction, a boot parameter such as clearcpuid=). A null
 * name is unknown.
 *
 * The first call decodes the processor, once per process; every later call,
 * on any thread, answers from memory in a few nanoseconds. So a grant made
 * after the first call is not seen.
 *
 * It is async-signal-safe: a signal handler may call it at any time, even
 * while it interrupts a first call on its own thread (it then decodes for
 * itself: no call waits on another). It leaves errno as it found it.
 */
VORNIX_API int VORNIX_MODERN_CALL vornix_feature(const char *name);

/*
 * 1 where vornix_feature(name) is VORNIX_FEATURE_USABLE, 0 for everything
 * else: absent, not enabled by the system, withheld, a misspelt or unknown
 * name, a null name. The call to dispatch on:
 *   if (vornix_has("avx2")) ...
 * Same cost and threads as vornix_feature.
 *
 * Both calls take, beside Linux's names, every x86 name GCC 12 to 14 and
 * clang take for __builtin_cpu_supports (clang's are some of GCC's), each
 * for the same CPUID bit. Those Linux prints under another name:
 *   GCC                 Linux                 GCC          Linux
 *   sse3                pni                   3dnowp       3dnowext
 *   sse4.1              sse4_1                cmpxchg16b   cx16
 *   sse4.2              sse4_2                cmpxchg8b    cx8
 *   bmi                 bmi1                  fxsave       fxsr
 *   pclmul              pclmulqdq             lzcnt        abm
 *   avx5124vnniw        avx512_4vnniw         prfchw       3dnowprefetch
 *   avx5124fmaps        avx512_4fmaps         rdrnd        rdrand
 *   avx512vpopcntdq     avx512_vpopcntdq      sha          sha_ni
 *   avx512vbmi2         avx512_vbmi2          amx-tile     amx_tile
 *   avx512vnni          avx512_vnni           amx-int8     amx_int8
 *   avx512bitalg        avx512_bitalg         amx-bf16     amx_bf16
 *   avx512bf16          avx512_bf16           avxvnni      avx_vnni
 *   avx512vp2intersect  avx512_vp2intersect   avx512fp16   avx512_fp16
 * those Linux prints as GCC does: cmov, mmx, popcnt, sse, sse2, ssse3, avx,
 * avx2, sse4a, fma4, xop, fma, avx512f, bmi2, aes, avx512vl, avx512bw,
 * avx512dq, avx512cd, avx512er, avx512pf, avx512vbmi, avx512ifma, gfni,
 * vpclmulqdq, 3dnow, adx, abm, cldemote, clflushopt, clwb, clzero, enqcmd,
 * f16c, fsgsbase, hle, ibt, lahf_lm, lm, lwp, movbe, movdir64b, movdiri,
 * mwaitx, pconfig, pku, rdpid, rdseed, rtm, serialize, sgx, tbm, tsxldtrk,
 * vaes, waitpkg, wbnoinvd, xsave, xsavec, xsaveopt, xsaves; and those whose
 * bit Linux prints no flag for, answered by the bit as GCC reads it, with
 * the state the system must enable for it (XCR0 as for the AVX, AVX-512
 * and AMX flags, APX's for apxf): osxsave, prefetchwt1, ptwrite, shstk,
 * uintr, hreset, kl, aeskle, widekl, avxifma, avxvnniint8, avxneconvert,
 * cmpccxadd, amx-fp16, prefetchi, raoint, amx-complex, avxvnniint16, sm3,
 * sha512, sm4, apxf, usermsr, avx10.1 (GCC 14's avx10.1-256), avx10.1-256,
 * avx10.1-512. kl and widekl are usable where the system has Key Locker on
 * (AESKLE), shstk where the kernel gives processes shadow stacks (Linux
 * lists user_shstk). GCC's own check reads CPUID and XCR0 alone, so these
 * calls say not enabled where it says 1 for a flag the kernel withholds,
 * AMX's tiles not yet granted, XSAVE's instructions without OSXSAVE, or a
 * shadow stack the kernel does not give. GCC's levels "x86-64",
 * "x86-64-v2", "x86-64-v3" and "x86-64-v4" answer as vornix_x86_64_level
 * does (not enabled where the processor has every flag of the level but the
 * system withholds one).
 * The flags Linux derives from CPUID itself (constant_tsc, nonstop_tsc,
 * ssbd, ibrs, ibpb, stibp) answer by the bits that decide them: usable
 * where one is set, absent otherwise.
 */
VORNIX_API int VORNIX_MODERN_CALL vornix_has(const char *name);

/*
 * The highest x86-64 psABI level (1 to 4) whose every feature this process
 * may use, as glibc-hwcaps counts them; 0 on a processor without long mode.
 */
VORNIX_API int VORNIX_MODERN_CALL vornix_x86_64_level(void);

/*
 * The same questions at the cost of a compiler's own check: a name resolved
 * once, then asked by its index, as often as a dispatcher likes.
 *   static int avx2 = -1;
 *   if (avx2 < 0) avx2 = vornix_feature_index("avx2");
 *   if (vornix_has_at(avx2)) ...
 * vornix_feature_index takes every name vornix_feature takes and gives its
 * index (0 or more; the same for two spellings of one feature), or -1 for a
 * name it does not know or a null name; it asks nothing of the processor.
 * vornix_feature_at answers as vornix_feature does for the name of the
 * index, VORNIX_FEATURE_UNKNOWN for an index vornix_feature_index never
 * gives (-1 among them); vornix_has_at is 1 where that answer is
 * VORNIX_FEATURE_USABLE. Each index's first answer is worked out as
 * vornix_feature works it out and then kept: every later one is a load
 * from memory and a test. Async-signal-safe, errno kept, any thread, as
 * vornix_feature; the indexes hold for one build of the library.
 */
VORNIX_API int VORNIX_MODERN_CALL vornix_feature_index(const char *name);
VORNIX_API int VORNIX_MODERN_CALL vornix_feature_at(int index);
VORNIX_API int VORNIX_MODERN_CALL vornix_has_at(int index);

/*
 * The decoded view as one JSON document (UTF-8), the same bytes as
 * `vornix --json --no-clock` prints, final line end included: the brand,
 * the maker, the signature with its extended fields, the microarchitecture
 * and product family, every cache and TLB, the topology, the types of core,
 * the flags by name and the x86-64 level, and under "legacy" the records
 * and feature word GetProcessor and GetProcessorFeatures give;
 * docs/vornix.schema.json (schemaVersion 2) describes it.
 *
 * Both calls write the document and its terminating zero into buffer when
 * size is at least what they return, and otherwise only a terminating zero
 * at buffer[0] (when size is not 0), never part of a document. They return
 * the bytes the document needs, terminating zero included, so that
 *   size_t n = vornix_describe(NULL, 0);
 *   char *json = malloc(n);
 *   if (n != 0 && json != NULL && vornix_describe(json, n) == n) ...
 * A null buffer with a size of 0 only asks.
 *
 * vornix_describe: this machine, every logical processor the process may
 * run on read on a thread of the library's own. The first call does that
 * walk (a millisecond or so per processor; no clock measurement, no sleep,
 * no priority change) and keeps the document for the life of the process;
 * later calls copy it. Calls from any number of threads at once are safe;
 * while the first one works the others wait for it. A GetProcessor running
 * on another thread holds the first call back until it ends. 0 only when
 * memory ran out (no thread to be had for some processor's reading, under a
 * limit on threads or memory, counts so: no part of the machine is kept as
 * the machine) or the machine could not be read: then errno is ENOMEM or
 * EIO, and a later call tries again.
 *
 * vornix_describe_file: the processor a recorded dump describes (the
 * formats `vornix --replay` reads, compressed with gzip or xz as well; xz
 * not on Windows; a folder of hwloc-gather-cpuid's pu0, pu1, ... files;
 * up to 32 MiB unpacked), read anew at every call, on any thread.
 * 0 when the file cannot be read or is no dump: errno holds the system's
 * reason (ENOENT, EACCES, EISDIR...), EINVAL for a file that is no dump or
 * a null path, ENOMEM when memory ran out; the sentence that says why
 * ("cpu.txt:3: no leaf 0") comes from vornix_last_error(). On Windows the
 * errno set is msvcrt.dll's, which MinGW programs share; a program of
 * another C runtime (Visual C++'s) reads vornix_last_error() alone.
 */
VORNIX_API size_t VORNIX_MODERN_CALL vornix_describe(char *buffer, size_t size);
VORNIX_API size_t VORNIX_MODERN_CALL vornix_describe_file(const char *path, char *buffer,
                                                     size_t size);

/*
 * Why the calling thread's last vornix_describe or vornix_describe_file
 * that returned 0 failed, as one UTF-8 sentence; empty when none did. The
 * text belongs to the thread and stays until its next failing call.
 */
VORNIX_API const char *VORNIX_MODERN_CALL vornix_last_error(void);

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
