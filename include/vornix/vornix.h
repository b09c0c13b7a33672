/*
 * VORNIX: which x86 processor is this?
 *
 * Three functions; every output lives in memory the caller owns. Texts are
 * zero-terminated Windows-1252 and are copied without a bound, so buffers must
 * have at least the capacities below.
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
 */
typedef struct CacheRecord {
  int32_t element[5];
} CacheRecord;

/*
 * Translation look-aside buffers: instruction ways, instruction entries, data
 * ways, data entries, instruction page KB, data page KB. The extended path
 * writes elements 0 to 3 only.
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
 * Identifies the processor. Takes a little over two seconds: the clock is
 * counted across a two-second sleep. Calls from several threads are
 * serialised inside the library; a child forked while another thread is
 * inside the call may call it again.
 *
 * Linux: for the sleep the calling thread is raised to SCHED_FIFO at the
 * highest priority the process may take (none without CAP_SYS_NICE or
 * RLIMIT_RTPRIO, and never lower than it already is) and then given back
 * its policy, priority, nice value, reset-on-fork flag and time slice as
 * they were. A SCHED_DEADLINE thread is left as it is. A change another
 * thread makes to the calling thread's scheduling during the call is
 * overwritten on the way out when the thread was raised.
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
 *
 * Linux: the two trial instructions (CPUID leaf 0, and ORPS where SSE is
 * reported) may fault on a processor or system without them. Until one of
 * them has completed once in the process, and on every call where it faults,
 * it runs inside a window of a few microseconds in which the library's own
 * handler stands for SIGILL, SIGSEGV, SIGBUS and SIGFPE and those signals are
 * unblocked on the calling thread; afterwards the dispositions and the mask
 * are exactly what they were. Outside the windows nothing of the library's
 * is installed, also after dlclose. During a window, a fault that is not the
 * trial's goes to the host's disposition as it stood when the window opened,
 * with its flags and mask (SIG_DFL and SIG_IGN: the process ends); a handler
 * another thread installs during a window is kept, but sigaction reports
 * the library's handler until the window closes. One of the four signals
 * that is blocked and already pending on the calling thread stays blocked,
 * so a trial that raises that very signal ends the process, as any blocked
 * fault does. On a Cyrix part GetProcessor reads a configuration register
 * the same way, in a window every time.
 */
VORNIX_API uint32_t VORNIX_CALL GetProcessorFeatures(FeatureRecord *record);

/* Shows a short message about the library and returns when it is closed. */
VORNIX_API void VORNIX_CALL AboutThis(void);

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
