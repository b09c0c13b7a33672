/*
 * Host programs that load the 64-bit vornix_modern.dll and its faulting copy
 * (UD2 where the SSE trial's ORPS stands), call every export of each and
 * check that the trial's vectored handler leaves the host's own exception
 * handling as the host set it: its vectored handler, added first or last,
 * before or after the first call, sees no fault of the library's, and it and
 * its unhandled-exception filter still see the host's own faults after.
 * One case a process:
 *
 *   modern_host_cases CASE DLL FAULTING_DLL DUMP
 *
 * The DLLs are named in the program's own folder. The library keeps its
 * document, and so its trial's answer, for the life of a load: a case that
 * needs the trial to run again loads the DLLs afresh.
 */
#include <windows.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vornix/vornix.h"

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      fflush(stderr);                                                          \
      ExitProcess(1);                                                          \
    }                                                                          \
  } while (0)

/* ---- the host's own faults: a UD2 its vectored handler steps over, and an
 * access violation it passes on, which its filter steps over. */

__asm__(".text\n"
        ".globl host_ud2\nhost_ud2:\n ud2\n"
        ".globl host_ud2_end\nhost_ud2_end:\n ret\n"
        ".globl host_null_store\nhost_null_store:\n movl $1, 0\n"
        ".globl host_null_store_end\nhost_null_store_end:\n ret\n");
void host_ud2(void);
void host_null_store(void);
extern char host_ud2_end[], host_null_store_end[];

/* Every image the case loaded, kept after it is unloaded. */
static struct {
  uintptr_t begin, end;
} g_images[8];
static int g_imageCount;

static int InLibrary(const void *address) {
  const uintptr_t at = (uintptr_t)address;
  for (int i = 0; i < g_imageCount; ++i) {
    if (at >= g_images[i].begin && at < g_images[i].end) return 1;
  }
  return 0;
}

static volatile LONG g_handlerOwn, g_handlerPassed, g_handlerLibrary;
static volatile LONG g_filterOwn, g_filterLibrary;

static LONG CALLBACK HostHandler(EXCEPTION_POINTERS *e) {
  const void *at = e->ExceptionRecord->ExceptionAddress;
  if (InLibrary(at)) InterlockedIncrement(&g_handlerLibrary);
  if (at == (void *)host_ud2) {
    InterlockedIncrement(&g_handlerOwn);
    e->ContextRecord->Rip = (DWORD64)host_ud2_end;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (at == (void *)host_null_store) InterlockedIncrement(&g_handlerPassed);
  return EXCEPTION_CONTINUE_SEARCH;
}

static LONG WINAPI HostFilter(EXCEPTION_POINTERS *e) {
  const void *at = e->ExceptionRecord->ExceptionAddress;
  if (InLibrary(at)) InterlockedIncrement(&g_filterLibrary);
  if (at != (void *)host_null_store) return EXCEPTION_CONTINUE_SEARCH;
  InterlockedIncrement(&g_filterOwn);
  e->ContextRecord->Rip = (DWORD64)host_null_store_end;
  return EXCEPTION_CONTINUE_EXECUTION;
}

static void InstallHandlers(ULONG first) {
  CHECK(AddVectoredExceptionHandler(first, HostHandler) != NULL);
  SetUnhandledExceptionFilter(HostFilter);
}

/* Nothing of the library's reached the host, which still has its filter and
 * takes its own faults. */
static void CheckHostsHandling(void) {
  CHECK(g_handlerLibrary == 0);
  CHECK(g_filterLibrary == 0);
  CHECK(SetUnhandledExceptionFilter(HostFilter) == HostFilter);
  const LONG own = g_handlerOwn, passed = g_handlerPassed, filtered = g_filterOwn;
  host_ud2();
  CHECK(g_handlerOwn == own + 1);
  host_null_store();
  CHECK(g_handlerPassed == passed + 1);
  CHECK(g_filterOwn == filtered + 1);
}

/* ---- a watchdog: a case that stops returning from the library (a trial
 * whose fault recurs for ever) fails once 30 seconds pass without an
 * answer, however slow the machine. */

static volatile LONG g_progress;

static DWORD WINAPI Watchdog(void *unused) {
  (void)unused;
  LONG seen = g_progress;
  ULONGLONG since = GetTickCount64();
  for (;;) {
    Sleep(1000);
    const LONG now = g_progress;
    if (now != seen) {
      seen = now;
      since = GetTickCount64();
    } else if (GetTickCount64() - since >= 30000) {
      fprintf(stderr, "no answer from the library for 30 s\n");
      fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
  return 0;
}

/* ---- the DLL's exports */

typedef struct {
  HMODULE module;
  int (*feature)(const char *);
  int (*has)(const char *);
  int (*level)(void);
  int (*featureIndex)(const char *);
  int (*featureAt)(int);
  int (*hasAt)(int);
  size_t (*describe)(char *, size_t);
  size_t (*describeFile)(const char *, char *, size_t);
  const char *(*lastError)(void);
} Library;

static char g_folder[MAX_PATH];
static const char *g_dump;

static void *Export(HMODULE module, const char *name) {
  void *fn = (void *)GetProcAddress(module, name);
  if (fn == NULL) fprintf(stderr, "no export %s\n", name);
  CHECK(fn != NULL);
  return fn;
}

static Library Load(const char *file) {
  char path[MAX_PATH + 64];
  snprintf(path, sizeof path, "%s%s", g_folder, file);
  Library lib;
  lib.module = LoadLibraryA(path);
  if (lib.module == NULL) fprintf(stderr, "%s: error %lu\n", path, GetLastError());
  CHECK(lib.module != NULL);
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)lib.module;
  const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)((const char *)lib.module + dos->e_lfanew);
  CHECK(g_imageCount < (int)(sizeof g_images / sizeof g_images[0]));
  g_images[g_imageCount].begin = (uintptr_t)lib.module;
  g_images[g_imageCount].end = (uintptr_t)lib.module + nt->OptionalHeader.SizeOfImage;
  ++g_imageCount;
  *(void **)&lib.feature = Export(lib.module, "vornix_feature");
  *(void **)&lib.has = Export(lib.module, "vornix_has");
  *(void **)&lib.level = Export(lib.module, "vornix_x86_64_level");
  *(void **)&lib.featureIndex = Export(lib.module, "vornix_feature_index");
  *(void **)&lib.featureAt = Export(lib.module, "vornix_feature_at");
  *(void **)&lib.hasAt = Export(lib.module, "vornix_has_at");
  *(void **)&lib.describe = Export(lib.module, "vornix_describe");
  *(void **)&lib.describeFile = Export(lib.module, "vornix_describe_file");
  *(void **)&lib.lastError = Export(lib.module, "vornix_last_error");
  return lib;
}

/* Unloaded for good, so that the next load runs the trial again. */
static void Unload(Library *lib) {
  char path[MAX_PATH];
  CHECK(GetModuleFileNameA(lib->module, path, sizeof path) != 0);
  CHECK(FreeLibrary(lib->module));
  CHECK(GetModuleHandleA(path) == NULL);
  lib->module = NULL;
}

/* A library's answers, every export asked. */
enum { kIndexes = 1024 };
typedef struct {
  int level;
  int at[kIndexes];
  uint32_t legacyWord; /* "legacy"."features"."word": the SSE trial's answer is in it */
  int legacySse;
  char *file; /* the dump's document */
} Answers;

static long Field(const char *json, const char *after, const char *name) {
  const char *from = strstr(json, after);
  CHECK(from != NULL);
  from = strstr(from, name);
  CHECK(from != NULL);
  return strtol(from + strlen(name), NULL, 10);
}

static char *Document(size_t (*describe)(const char *, char *, size_t), const char *path,
                      size_t (*own)(char *, size_t)) {
  const size_t size = own != NULL ? own(NULL, 0) : describe(path, NULL, 0);
  InterlockedIncrement(&g_progress);
  CHECK(size > 1);
  char *json = malloc(size);
  CHECK(json != NULL);
  json[0] = 'x';
  CHECK((own != NULL ? own(json, size - 1) : describe(path, json, size - 1)) == size);
  CHECK(json[0] == '\0'); /* no half a document */
  CHECK((own != NULL ? own(json, size) : describe(path, json, size)) == size);
  CHECK(strlen(json) == size - 1);
  InterlockedIncrement(&g_progress);
  return json;
}

static void Ask(const Library *lib, Answers *out) {
  CHECK(lib->feature("sse2") == VORNIX_FEATURE_USABLE);
  CHECK(lib->feature("lm") == VORNIX_FEATURE_USABLE); /* a 64-bit process */
  CHECK(lib->feature("no_such_flag") == VORNIX_FEATURE_UNKNOWN);
  CHECK(lib->feature(NULL) == VORNIX_FEATURE_UNKNOWN);
  CHECK(lib->has("sse2") == 1);
  CHECK(lib->has("no_such_flag") == 0 && lib->has(NULL) == 0);
  out->level = lib->level();
  CHECK(out->level >= 1 && out->level <= 4);
  const int index = lib->featureIndex("sse4.1");
  CHECK(index >= 0 && lib->featureIndex("sse4_1") == index);
  CHECK(lib->featureIndex("no_such_flag") == -1 && lib->featureIndex(NULL) == -1);
  CHECK(lib->featureAt(-1) == VORNIX_FEATURE_UNKNOWN && lib->hasAt(-1) == 0);
  for (int i = 0; i < kIndexes; ++i) {
    out->at[i] = lib->featureAt(i);
    CHECK(lib->hasAt(i) == (out->at[i] == VORNIX_FEATURE_USABLE));
  }
  InterlockedIncrement(&g_progress);

  char *json = Document(NULL, NULL, lib->describe);
  out->legacyWord = (uint32_t)Field(json, "\"legacy\": {", "\"word\": ");
  out->legacySse = (int)Field(json, "\"legacy\": {", "\"Sse\": ");
  CHECK(out->legacySse == ((out->legacyWord & VORNIX_SSE) != 0));
  free(json);

  out->file = Document(lib->describeFile, g_dump, NULL);
  char missing[MAX_PATH + 32];
  snprintf(missing, sizeof missing, "%sno-such-dump.txt", g_folder);
  errno = 0;
  CHECK(lib->describeFile(missing, NULL, 0) == 0);
  CHECK(errno == ENOENT);
  CHECK(lib->lastError()[0] != '\0');
  CHECK(lib->describeFile(NULL, NULL, 0) == 0 && errno == EINVAL);
}

/* The faulting copy answers as the real DLL does but for SSE, whose trial
 * faulted: the word the real one gives, less SSE. Asked on a thread of the
 * host's own, which ends before the DLLs may be unloaded: the thread's last
 * error is kept in a thread_local whose destructor, registered at the first
 * touch, holds its DLL loaded until the thread ends. */
typedef struct {
  const Library *normal, *faulting;
} Pair;

static DWORD WINAPI AskBothHere(void *pair) {
  static Answers real, faulted;
  const Pair *p = pair;
  Ask(p->normal, &real);
  Ask(p->faulting, &faulted);
  CHECK(real.legacyWord & VORNIX_CPUID_PRESENT);
  CHECK(real.legacySse == 1);
  CHECK(faulted.legacySse == 0);
  CHECK(faulted.legacyWord == (real.legacyWord & ~(uint32_t)VORNIX_SSE));
  CHECK(faulted.level == real.level);
  CHECK(memcmp(faulted.at, real.at, sizeof real.at) == 0);
  CHECK(strcmp(faulted.file, real.file) == 0); /* a dump's trial passes wherever it shows SSE */
  free(real.file);
  free(faulted.file);
  return 0;
}

static void AskBoth(const Library *normal, const Library *faulting) {
  Pair pair = {normal, faulting};
  HANDLE thread = CreateThread(NULL, 0, AskBothHere, &pair, 0, NULL);
  CHECK(thread != NULL);
  CHECK(WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0);
  DWORD code = 1;
  CHECK(GetExitCodeThread(thread, &code) && code == 0);
  CloseHandle(thread);
}

/* ---- the cases */

static const char *g_normalFile, *g_faultingFile;

static int EveryExport(ULONG unused) {
  (void)unused;
  Library normal = Load(g_normalFile), faulting = Load(g_faultingFile);
  AskBoth(&normal, &faulting);
  return 0;
}

static int HandlersBeforeFirstCall(ULONG first) {
  InstallHandlers(first);
  Library normal = Load(g_normalFile), faulting = Load(g_faultingFile);
  AskBoth(&normal, &faulting);
  CheckHostsHandling();
  return 0;
}

/* Installed between two loads' first calls: the second load's trial runs
 * with the host's handler in place. */
static int HandlersAfterFirstCall(ULONG first) {
  Library normal = Load(g_normalFile), faulting = Load(g_faultingFile);
  AskBoth(&normal, &faulting);
  InstallHandlers(first);
  Unload(&faulting);
  Unload(&normal);
  normal = Load(g_normalFile);
  faulting = Load(g_faultingFile);
  AskBoth(&normal, &faulting);
  CheckHostsHandling();
  return 0;
}

/* After the DLLs are gone, nothing of theirs stands before the host's
 * handler: a handler left behind would be called in unmapped memory. */
static int UnloadThenFault(ULONG first) {
  InstallHandlers(first);
  Library normal = Load(g_normalFile), faulting = Load(g_faultingFile);
  AskBoth(&normal, &faulting);
  Unload(&faulting);
  Unload(&normal);
  CheckHostsHandling();
  return 0;
}

typedef struct {
  const char *name;
  int (*run)(ULONG first);
  ULONG first; /* the host's vectored handler ahead of those there (1) or behind them (0) */
} Case;

static const Case kCases[] = {
    {"every_export", EveryExport, 0},
    {"handler_first_before_first_call", HandlersBeforeFirstCall, 1},
    {"handler_last_before_first_call", HandlersBeforeFirstCall, 0},
    {"handler_first_after_first_call", HandlersAfterFirstCall, 1},
    {"handler_last_after_first_call", HandlersAfterFirstCall, 0},
    {"unload_then_fault", UnloadThenFault, 1},
};

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s CASE DLL FAULTING_DLL DUMP\n", argv[0]);
    return 2;
  }
  const Case *c = NULL;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    if (strcmp(kCases[i].name, argv[1]) == 0) c = &kCases[i];
  }
  if (c == NULL) {
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
  }
  g_normalFile = argv[2];
  g_faultingFile = argv[3];
  g_dump = argv[4];
  const DWORD n = GetModuleFileNameA(NULL, g_folder, sizeof g_folder);
  CHECK(n > 0 && n < sizeof g_folder);
  char *slash = strrchr(g_folder, '\\');
  CHECK(slash != NULL);
  slash[1] = '\0';
  /* A crash ends the case at once: no dialog, no debugger. */
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  CHECK(CreateThread(NULL, 0, Watchdog, NULL, 0, NULL) != NULL);
  const int result = c->run(c->first);
  fflush(stderr);
  return result;
}
