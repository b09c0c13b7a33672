// POSIX (Linux): the processor's exception arrives as a signal in the faulting
// thread. A trial runs in a child of its own: clone(CLONE_VM | CLONE_VFORK)
// without CLONE_SIGHAND shares our memory but has its own signal table and
// mask, so the child installs its handler, unblocks the four fault signals
// and runs the trial there, and nothing of the host's (dispositions, masks,
// port rights, pending signals) is touched. The child has no exit signal, so
// no SIGCHLD reaches the host and only a wait with __WALL by its pid sees it;
// it answers by its exit status, not in memory, because qemu-user runs such
// a child as a plain fork: an answer (0 to 255) is the status, a fault on
// the trial's instructions is SIGKILL, and any other fault there is SIGTERM,
// after which the trial runs again in a window so that the fault reaches the
// host as it would have without the library.
//
// Where no child can be made (a sandbox refuses clone, qemu-user refuses a
// child without SIGCHLD), the trial runs inside a window during which our
// handler stands in for the four fault signals and they are unblocked on the
// thread; the window then puts back exactly what it found. Inside the window
// the handler takes a fault only when the thread is running a trial and the
// program counter stands on that trial's instructions: it moves the saved
// program counter to the trial's exit and returns, so the kernel restores the
// signal mask itself. Everything else is passed on as the kernel would have
// delivered it to the host.
//
// Two copies of the library in one process (two libraries that each link it
// in) share no code or data, yet their windows change the same four
// dispositions: they exclude each other through a page at a fixed address
// that exists only while a window is open (see SharedLock).
//
// CPUID leaf 0 and ORPS answer the same for the life of a process: their
// first answer, faulted or not, is kept, and later runs cost nothing.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>
#include <ucontext.h>
#include <linux/futex.h>
// Valgrind's client requests: a few instructions that do nothing outside it.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VORNIX_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define VORNIX_UNDER_VALGRIND() false
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/trial.h"
#include "platform/trial_sites.h"

namespace vornix {
namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

// initial-exec: the handler must not allocate TLS on a thread that never
// ran a trial.
__thread const TrialSite* t_site __attribute__((tls_model("initial-exec"))) = nullptr;
// This thread holds this copy's window.
__thread bool t_inWindow __attribute__((tls_model("initial-exec"))) = false;

// One window at a time in the process, so that what is put back is the
// host's and never another window's handler: the thread id of the holder.
// The thread that holds it may open more, from a signal handler of the
// host's that calls into the library during a trial: t_inWindow is set in
// one instruction, so such a handler sees it held by its own thread or not.
// A holder that is not a thread of this process (the child of a raw fork
// system call, where no fork handler ran) has its window closed by the
// next.
std::atomic<std::uint32_t> g_windowOwner{0};
// The process whose thread last opened a window here (0: none ever), by
// which a raw fork's child tells that what it has was its parent's.
std::atomic<std::uint32_t> g_windowProcess{0};
// The host's dispositions, read when the window opened.
struct sigaction g_host[NSIG];

// The window's handler runs where a fault or a signal lands, which under
// ThreadSanitizer may be inside its runtime: nothing of it is instrumented.
// What orders g_host between the window's thread and a faulting one is the
// kernel's (the sigaction that installed us, then the delivery).
#define VORNIX_HANDLER_CODE __attribute__((no_sanitize("thread")))

greg_t& ProgramCounter(void* ucontext) {
#if defined(__x86_64__)
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP];
#else
  return static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_EIP];
#endif
}

void Handler(int sig, siginfo_t* info, void* ucontext);

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == Handler;
}

// What the kernel does with a signal the host did not catch: for all four the
// default ends the process, and a processor fault ignored is still fatal.
VORNIX_HANDLER_CODE void DefaultAction(int sig, bool fault) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // A fault comes back when the instruction runs again; a sent one is sent again.
  if (!fault) raise(sig);
}

VORNIX_HANDLER_CODE void PassOn(int sig, siginfo_t* info, void* ucontext) {
  struct sigaction& host = g_host[sig];
  const bool fault = info != nullptr && info->si_code > 0;
  if (host.sa_handler == SIG_IGN && !fault) return;
  if (host.sa_handler == SIG_DFL || host.sa_handler == SIG_IGN) return DefaultAction(sig, fault);
  // The mask and the stack are already the host's: the window installed us
  // with its sa_mask, SA_NODEFER and SA_ONSTACK.
  const struct sigaction call = host;
  if (host.sa_flags & SA_RESETHAND) {
    host.sa_handler = SIG_DFL;
    host.sa_flags = 0;
    sigemptyset(&host.sa_mask);
  }
  if (call.sa_flags & SA_SIGINFO) {
    call.sa_sigaction(sig, info, ucontext);
  } else {
    call.sa_handler(sig);
  }
}

VORNIX_HANDLER_CODE void Handler(int sig, siginfo_t* info, void* ucontext) {
  if (const TrialSite* site = t_site; site != nullptr && info != nullptr && info->si_code > 0) {
    greg_t& pc = ProgramCounter(ucontext);
    const auto at = static_cast<std::uintptr_t>(pc);
    if (site->Raised(at)) {
      pc = static_cast<greg_t>(site->Resume());
      return;
    }
  }
  PassOn(sig, info, ucontext);
}

// ---- the lock every copy of the library in the process sees
//
// A page at one of a few fixed addresses, made with MAP_FIXED_NOREPLACE,
// which makes it or fails with EEXIST at once: whoever made it holds the
// lock, and unmapping it lets go. It holds a record: a name (with the
// layout's version), the process and thread that hold it, a token drawn
// for the hold and a check over them, so that nothing the host maps there
// is taken for a hold by accident, and a hold is believed only while its
// thread is one of this process's (a fork's child has a copy of the page,
// not the hold). Records are read with process_vm_readv and compared with
// futex comparisons, which answer EFAULT instead of faulting where the page
// has just gone; a sandbox that refuses process_vm_readv leaves only the
// comparisons, and a hold whose thread cannot be seen is then waited for
// at most kHoldWait.
//
// The lock is the first of the addresses that holds nothing foreign. A
// copy that made its page then looks at the others: a hold at an earlier
// address (whose foreign page went away meanwhile) wins, and it lets go
// and starts again; one at a later address is waited for. So two copies
// never hold at once even where the host or a sanitizer owns the first
// address. Where every address is foreign, or the kernel predates
// MAP_FIXED_NOREPLACE (4.17), each copy excludes only itself; what the
// guard had to do is kept for the document (TrialGuardNote).
//
// What remains: the library compares its record just before it unmaps the
// page, and a host that maps its own page there in the instant between the
// two loses it; a page the host has put there before that is left alone.
//
// The addresses: inside what ThreadSanitizer, AddressSanitizer and
// MemorySanitizer leave to the program (ASan's shadow covers 0x7fff8000 to
// 0x10007fff7fff on x86-64 and 0x20000000 to 0x3fffffff on i386), away from
// where the kernel places programs (0x555555554000 on, 0x56555000 on i386),
// their heaps, libraries and stacks.
#if defined(__x86_64__)
constexpr std::uintptr_t kLockPages[] = {0x55005e5e0000, 0x5e5e5e0000, 0x5e5e0000};
#else
constexpr std::uintptr_t kLockPages[] = {0x4e5e0000, 0x1e5e0000, 0x6e5e0000};
#endif
constexpr int kLockCount = sizeof kLockPages / sizeof kLockPages[0];
constexpr std::size_t kLockPageSize = 4096;
// "VORNIX window  2": the layout's version is part of the name.
constexpr std::uint32_t kLockName[4] = {0x4e524f56, 0x77205849, 0x6f646e69, 0x32202077};
struct LockRecord {
  std::uint32_t name[4];
  std::uint32_t pid;
  std::uint32_t tid;
  std::uint32_t token;
  std::uint32_t check;
};
constexpr unsigned kRecordWords = sizeof(LockRecord) / sizeof(std::uint32_t);

// How long a hold is waited for before the window goes on without it (a
// window lasts microseconds; a holder stopped by a debugger, or one this
// process cannot see, should not stop the host for ever), and how long a
// page with no record yet is given before it is taken for someone else's:
// its maker writes the record right after making it.
constexpr std::int64_t kHoldWait = 2000 * 1000 * 1000LL;
constexpr std::int64_t kMakingWait = 20 * 1000 * 1000LL;

// What the guard had to do differently, for TrialGuardNote.
enum : unsigned {
  kNoteMoved = 1,       // the first address was someone else's: another held the lock
  kNoteUnshared = 2,    // no address could: windows excluded only this copy's own
  kNoteWaitedOut = 4,   // another copy's hold outlasted kHoldWait
  kNoteLeft = 8,        // the page was no longer the library's when let go: left as it was
};
std::atomic<unsigned> g_notes{0};
void Note(unsigned note) { g_notes.fetch_or(note, std::memory_order_relaxed); }

std::uint32_t ThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }
std::uint32_t ProcessId() { return static_cast<std::uint32_t>(syscall(SYS_getpid)); }

// mincore answers ENOMEM for an address nothing is mapped at, whatever its
// protection, and touches nothing there (so a checker such as valgrind's
// memcheck sees no access to a page that may not exist).
bool Mapped(std::uintptr_t address) {
  unsigned char resident[(kLockPageSize + 4095) / 4096];
  return !(mincore(reinterpret_cast<void*>(address), kLockPageSize, resident) != 0 && errno == ENOMEM);
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint32_t Check(std::uint32_t pid, std::uint32_t tid, std::uint32_t token) {
  std::uint32_t h = 0x5e5e5e5e ^ (pid * 0x9e3779b1u);
  h = (h << 13 | h >> 19) ^ (tid * 0x85ebca77u);
  h = (h << 13 | h >> 19) ^ (token * 0xc2b2ae3du);
  return h ^ (h >> 16);
}

// A thread of this process. A sandbox that refuses the question gets "yes".
bool ThreadOfOurs(std::uint32_t tid) {
  return !(syscall(SYS_tgkill, ProcessId(), static_cast<pid_t>(tid), 0) != 0 && errno == ESRCH);
}

bool WordIs(const std::uint32_t* word, std::uint32_t value) {
  const long noWait[2] = {0, 0};  // the kernel's timespec on either ABI
  for (;;) {
    if (syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, noWait, nullptr, 0) == 0) return true;  // woken: it was
    if (errno == ETIMEDOUT) return true;
    if (errno != EINTR) return false;  // EAGAIN: another value; EFAULT: no page
  }
}

bool RecordIs(std::uintptr_t address, const LockRecord& record) {
  const auto* words = reinterpret_cast<const std::uint32_t*>(address);
  const auto* expected = reinterpret_cast<const std::uint32_t*>(&record);
  for (unsigned i = 0; i < kRecordWords; ++i) {
    if (!WordIs(words + i, expected[i])) return false;
  }
  return true;
}

bool HasName(const LockRecord& r) {
  for (int i = 0; i < 4; ++i) {
    if (r.name[i] != kLockName[i]) return false;
  }
  return true;
}

enum class Seen {
  kNothing,  // no page: free
  kForeign,  // the host's, a sanitizer's, anything but a record
  kMaking,   // a page whose maker is writing its record
  kHeld,     // another thread of this process holds it
  kMine,     // this thread holds it
  kStale,    // a record whose holder this process does not have
};

// What is at the address; `record` is what was read there.
Seen Look(std::uintptr_t address, LockRecord& record) {
  record = LockRecord{};
  const std::uint32_t self = ThreadId(), pid = ProcessId();
  iovec local{&record, sizeof record};
  iovec remote{reinterpret_cast<void*>(address), sizeof record};
  // Every argument as wide as the kernel's: the last goes on the stack.
  const long read = syscall(SYS_process_vm_readv, static_cast<long>(pid), &local, 1L, &remote, 1L, 0UL);
  if (read == static_cast<long>(sizeof record)) {
    const bool zero = record.pid == 0 && record.tid == 0 && record.token == 0 && record.check == 0;
    if (!HasName(record)) {
      const bool blank = zero && record.name[0] == 0 && record.name[1] == 0 && record.name[2] == 0 && record.name[3] == 0;
      return blank ? Seen::kMaking : Seen::kForeign;
    }
    if (zero) return Seen::kMaking;
    if (record.check != Check(record.pid, record.tid, record.token)) return Seen::kForeign;
    if (record.pid != pid) return Seen::kStale;  // a fork's copy
    if (record.tid == self) return Seen::kMine;
    return ThreadOfOurs(record.tid) ? Seen::kHeld : Seen::kStale;
  }
  if (read >= 0 || errno == EFAULT) {
    // Nothing readable: a page that is not there, or one that cannot be read.
    return Mapped(address) ? Seen::kForeign : Seen::kNothing;
  }
  // No process_vm_readv here: only what comparisons tell.
  const auto* words = reinterpret_cast<const std::uint32_t*>(address);
  bool named = true, blank = true;
  for (int i = 0; i < 4; ++i) {
    named = named && WordIs(words + i, kLockName[i]);
    blank = blank && WordIs(words + i, 0);
  }
  if (blank) return WordIs(words + 4, 0) ? Seen::kMaking : Seen::kForeign;
  if (!named) return Mapped(address) ? Seen::kForeign : Seen::kNothing;
  for (int i = 0; i < 4; ++i) record.name[i] = kLockName[i];
  if (WordIs(words + 4, 0)) return Seen::kMaking;
  // Another process's record, or one the host wrote: which, cannot be told
  // here, and a page that may be the host's is never moved.
  if (!WordIs(words + 4, pid)) return Seen::kForeign;
  record.pid = pid;
  if (WordIs(words + 5, self)) return Seen::kMine;
  return Seen::kHeld;
}

// A record whose holder is gone: the page is moved to an address of this
// thread's own, where nobody else can reach it, and unmapped there if it
// is what was seen; anything else is put back.
void Reclaim(std::uintptr_t address, const LockRecord& seen) {
  void* scratch = mmap(nullptr, kLockPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scratch == MAP_FAILED) return;
  void* moved = mremap(reinterpret_cast<void*>(address), kLockPageSize, kLockPageSize, MREMAP_MAYMOVE | MREMAP_FIXED,
                       scratch);
  if (moved == MAP_FAILED) {
    munmap(scratch, kLockPageSize);
    return;
  }
  const auto* words = static_cast<const std::uint32_t*>(moved);
  bool same = true;
  for (int i = 0; i < 6; ++i) same = same && WordIs(words + i, reinterpret_cast<const std::uint32_t*>(&seen)[i]);
  if (same) {
    munmap(moved, kLockPageSize);
  } else {
    mremap(moved, kLockPageSize, kLockPageSize, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(address));
  }
}

// The pages this copy has made, each with the record written there (one
// maker at a time for each address: MAP_FIXED_NOREPLACE sees to it), for a
// fork's child to let go of; and which of them is the hold.
struct MadePage {
  std::atomic<bool> made;
  std::atomic<std::uint32_t> process;  // the record's, for a raw fork's child to tell
  LockRecord record;
};
MadePage g_made[kLockCount];
std::atomic<int> g_heldAt{-1};
std::atomic<std::uint32_t> g_tokens{0};

void Pause(int round) {
  if (round < 64) {
    sched_yield();
  } else {
    const timespec nap{0, 200 * 1000};
    nanosleep(&nap, nullptr);
  }
}

class SharedLock {
 public:
  enum State { kHeld, kHeldByThisThread, kUnavailable };

  static State Take() {
    const std::int64_t start = Now();
    std::int64_t making[kLockCount] = {};
    LockRecord mine{};
    for (int round = 0;; ++round) {
      if (round > 0) {
        if (Now() - start > kHoldWait) {
          Note(kNoteWaitedOut);
          return kUnavailable;
        }
        Pause(round);
      }
      int at = -1;
      bool wait = false;
      // Another mapping on the first address, not a page refused for want
      // of memory (a walker's stack made meanwhile under a tight limit).
      bool firstTaken = false, refused = false;
      for (int i = 0; i < kLockCount && at < 0 && !wait; ++i) {
        if (Make(i, mine)) {
          at = i;
          break;
        }
        if (errno == ENOSYS) {  // no MAP_FIXED_NOREPLACE
          Note(kNoteUnshared);
          return kUnavailable;
        }
        if (errno != EEXIST) {  // no page can be made here: the others
          refused = refused || errno == ENOMEM;
          continue;
        }
        LockRecord record;
        switch (Look(kLockPages[i], record)) {
          case Seen::kNothing:  // let go meanwhile
            wait = true;
            break;
          case Seen::kMine:
            return kHeldByThisThread;
          case Seen::kHeld:
            wait = true;
            break;
          case Seen::kStale:
            Reclaim(kLockPages[i], record);
            wait = true;
            break;
          case Seen::kMaking:
            if (making[i] == 0) making[i] = Now();
            if (Now() - making[i] < kMakingWait) wait = true;
            break;
          case Seen::kForeign:
            break;
        }
        if (i == 0 && !wait) firstTaken = true;
      }
      if (wait) continue;
      if (at < 0) {
        // Every address another mapping's; one refused for want of memory
        // says nothing lasting about them.
        if (!refused) Note(kNoteUnshared);
        return kUnavailable;
      }
      // Ours is made: a hold anywhere else decides.
      bool yield = false;
      for (int j = 0; j < kLockCount && !yield; ++j) {
        if (j == at) continue;
        for (int waits = 0;; ++waits) {
          LockRecord record;
          const Seen seen = Look(kLockPages[j], record);
          if (seen == Seen::kMine) {  // an outer window of another copy, on this thread
            Let(at, mine);
            return kHeldByThisThread;
          }
          bool busy = seen == Seen::kHeld;
          if (seen == Seen::kMaking) {
            if (making[j] == 0) making[j] = Now();
            busy = Now() - making[j] < kMakingWait;
          }
          if (!busy) break;
          if (j < at) {
            yield = true;
            break;
          }
          if (Now() - start > kHoldWait) {
            Note(kNoteWaitedOut);
            break;
          }
          Pause(waits);
        }
      }
      if (yield) {
        Let(at, mine);
        continue;
      }
      if (at > 0 && firstTaken) Note(kNoteMoved);
      g_heldAt.store(at, std::memory_order_relaxed);
      return kHeld;
    }
  }

  static void Release() {
    const int at = g_heldAt.exchange(-1, std::memory_order_relaxed);
    if (at >= 0) Let(at, g_made[at].record);
  }

  // A page a fork's child has from its parent's hold.
  static void LetCopy(int at) {
    int held = at;
    g_heldAt.compare_exchange_strong(held, -1, std::memory_order_relaxed);
    Let(at, g_made[at].record);
  }

  // In a fork's child, whose only thread holds none: every page made.
  static void ReleaseAll() {
    g_heldAt.store(-1, std::memory_order_relaxed);
    for (int i = 0; i < kLockCount; ++i) {
      if (g_made[i].made.load(std::memory_order_relaxed)) Let(i, g_made[i].record);
    }
  }

  // In a fork's child, where the forking thread holds it: the hold is this
  // process's now.
  static void Adopt() {
    const int at = g_heldAt.load(std::memory_order_relaxed);
    if (at < 0) return;
    if (!RecordIs(kLockPages[at], g_made[at].record)) {
      g_heldAt.store(-1, std::memory_order_relaxed);
      g_made[at].made.store(false, std::memory_order_relaxed);
      return;
    }
    Fill(g_made[at].record);
    g_made[at].process.store(g_made[at].record.pid, std::memory_order_relaxed);
    Put(kLockPages[at], g_made[at].record);
  }

 private:
  // The record of a hold by this thread, drawn afresh.
  static void Fill(LockRecord& r) {
    for (int i = 0; i < 4; ++i) r.name[i] = kLockName[i];
    r.pid = ProcessId();
    r.tid = ThreadId();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    r.token = static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(now.tv_sec) * 0x27d4eb2du ^
              g_tokens.fetch_add(0x9e3779b9u, std::memory_order_relaxed) ^
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&now));
    r.check = Check(r.pid, r.tid, r.token);
  }

  // Writes through the kernel, which answers EFAULT where the page has
  // gone instead of faulting.
  static bool Put(std::uintptr_t address, const LockRecord& r) {
    iovec local{const_cast<LockRecord*>(&r), sizeof r};
    iovec remote{reinterpret_cast<void*>(address), sizeof r};
    return syscall(SYS_process_vm_writev, static_cast<long>(ProcessId()), &local, 1L, &remote, 1L, 0UL) ==
           static_cast<long>(sizeof r);
  }

  // The page at `at`, made with its record already in it (from a memfd
  // that holds it), so that it is never seen without one and nothing is
  // written into a page that may have become the host's meanwhile; where
  // no memfd can be made, an empty page, written at once. Marked made
  // before it exists: a fork meanwhile leaves the child the page to let
  // go of too. Whether it was made; errno says why not.
  static bool Make(int at, LockRecord& r) {
    // Another thread of this copy's page there: as good as EEXIST. One
    // marked by the parent of a raw fork's child is let go first.
    bool none = false;
    if (!g_made[at].made.compare_exchange_strong(none, true, std::memory_order_acquire)) {
      const std::uint32_t maker = g_made[at].process.load(std::memory_order_acquire);
      if (maker == 0 || maker == ProcessId()) {
        errno = EEXIST;
        return false;
      }
      LetCopy(at);
      none = false;
      if (!g_made[at].made.compare_exchange_strong(none, true, std::memory_order_acquire)) {
        errno = EEXIST;
        return false;
      }
    }
    Fill(r);
    g_made[at].record = r;
    g_made[at].process.store(r.pid, std::memory_order_release);
    void* page = reinterpret_cast<void*>(kLockPages[at]);
    void* made = MAP_FAILED;
    const int fd = static_cast<int>(syscall(SYS_memfd_create, "vornix-window", 1u /* MFD_CLOEXEC */));
    if (fd >= 0) {
      if (ftruncate(fd, kLockPageSize) == 0 && pwrite(fd, &r, sizeof r, 0) == static_cast<ssize_t>(sizeof r)) {
        made = mmap(page, kLockPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
      } else {
        errno = ENOMEM;
      }
      const int error = errno;
      close(fd);
      errno = error;
    }
    if (fd < 0) {
      made = mmap(page, kLockPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                  -1, 0);
      if (made == page) Put(kLockPages[at], r);
    }
    if (made == page) return true;
    const int error = errno;
    g_made[at].made.store(false, std::memory_order_relaxed);
    if (made != MAP_FAILED) {  // taken as a hint only: a kernel before 4.17
      munmap(made, kLockPageSize);
      errno = ENOSYS;
    } else {
      errno = error;
    }
    return false;
  }

  // Unmaps the page only while it holds this copy's record.
  // Still marked made until it is gone: a fork meanwhile (which the
  // munmap waits for) leaves the child the page to let go of too.
  static void Let(int at, const LockRecord& mine) {
    const LockRecord record = mine;
    if (RecordIs(kLockPages[at], record)) {
      munmap(reinterpret_cast<void*>(kLockPages[at]), kLockPageSize);
    } else if (Mapped(kLockPages[at])) {
      Note(kNoteLeft);
    }
    g_made[at].made.store(false, std::memory_order_relaxed);
  }
};

// The kernel's own struct sigaction, which rt_sigaction takes.
struct KernelAction {
  void (*handler)(int, siginfo_t*, void*);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

bool SameKernelAction(const KernelAction& a, const KernelAction& b) {
  return a.handler == b.handler && a.flags == b.flags && a.restorer == b.restorer && a.mask == b.mask;
}

long KernelSigaction(int sig, const KernelAction* action, KernelAction* old) {
  return syscall(SYS_rt_sigaction, sig, action, old, sizeof action->mask);
}

// The host's dispositions as the kernel holds them, to the bit: the C
// library's sigaction adds its own SA_RESTORER and restorer to whatever it
// sets, so that putting back what it read is not quite what was there.
KernelAction g_hostKernel[NSIG];

class Window {
 public:
  Window() : outermost_(!t_inWindow) {
    // The shared lock before this copy's own: a host's handler that calls
    // this copy inside another copy's window on the same thread then finds
    // ours free, whoever waits on the shared one.
    if (outermost_) {
      // Before the lock: a raw fork meanwhile leaves its child the mark.
      g_windowProcess.store(ProcessId(), std::memory_order_relaxed);
      shared_ = SharedLock::Take();
      const std::uint32_t self = ThreadId();
      for (int round = 0;; ++round) {
        std::uint32_t owner = 0;
        if (g_windowOwner.compare_exchange_strong(owner, self, std::memory_order_acquire)) break;
        if (!ThreadOfOurs(owner) && g_windowOwner.compare_exchange_strong(owner, self, std::memory_order_acquire)) {
          CloseAbandoned();
          break;
        }
        Pause(round);
      }
      t_inWindow = true;
    }
    // A fault in a blocked signal kills the process whatever its handler;
    // one already pending stays blocked so that it is not delivered early.
    sigset_t none, mask;
    sigemptyset(&none);
    sigemptyset(&unblocked_);
    pthread_sigmask(SIG_BLOCK, &none, &mask);
    bool blocked = false;
    for (int sig : kSignals) blocked = blocked || sigismember(&mask, sig) == 1;
    if (blocked) {
      sigset_t pending;
      sigpending(&pending);
      for (int sig : kSignals) {
        if (sigismember(&mask, sig) == 1 && sigismember(&pending, sig) != 1) sigaddset(&unblocked_, sig);
      }
      pthread_sigmask(SIG_UNBLOCK, &unblocked_, nullptr);
    }
    for (unsigned i = 0; i < kCount; ++i) {
      const int sig = kSignals[i];
      struct sigaction found {};
      sigaction(sig, nullptr, &found);
      if (IsOurs(found)) {
        if (!outermost_) continue;  // an outer window on this thread holds it
        // Left by a window that a fork's child copied after its dispositions
        // were taken and before its memory was (the kernel copies the two at
        // different moments): g_host is still the host's, and goes back.
        installed_[i] = true;
        continue;
      }
      g_host[sig] = found;          // before ours goes in: fork looks at both
      KernelSigaction(sig, nullptr, &g_hostKernel[sig]);
      struct sigaction ours {};
      ours.sa_sigaction = Handler;
      ours.sa_mask = found.sa_mask;
      ours.sa_flags = SA_SIGINFO | (found.sa_flags & (SA_ONSTACK | SA_NODEFER | SA_RESTART));
      sigaction(sig, &ours, nullptr);
      installed_[i] = true;
    }
  }

  ~Window() {
    for (unsigned i = 0; i < kCount; ++i) {
      if (!installed_[i]) continue;
      const int sig = kSignals[i];
      struct sigaction now {};
      sigaction(sig, &g_host[sig], &now);
      // Another thread of the host set its own handler meanwhile: it stays.
      if (!IsOurs(now)) {
        sigaction(sig, &now, nullptr);
        continue;
      }
      // Then to the bit, where the C library's sigaction put back more than
      // it found, and nobody has changed the handler since.
      KernelAction put{};
      KernelSigaction(sig, nullptr, &put);
      if (put.handler == g_hostKernel[sig].handler && !SameKernelAction(put, g_hostKernel[sig])) {
        KernelSigaction(sig, &g_hostKernel[sig], nullptr);
      }
    }
    pthread_sigmask(SIG_BLOCK, &unblocked_, nullptr);
    if (outermost_) {
      t_inWindow = false;
      g_windowOwner.store(0, std::memory_order_release);
      if (shared_ == SharedLock::kHeld) SharedLock::Release();
    }
  }

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A window whose thread is gone: its handlers come out.
  static void CloseAbandoned() {
    for (int sig : kSignals) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      if (IsOurs(now)) PutBack(sig);
    }
  }

  // The host's disposition as the window found it, to the bit where the C
  // library's sigaction puts back more than it read.
  static void PutBack(int sig) {
    sigaction(sig, &g_host[sig], nullptr);
    KernelAction put{};
    KernelSigaction(sig, nullptr, &put);
    if (put.handler == g_hostKernel[sig].handler && !SameKernelAction(put, g_hostKernel[sig])) {
      KernelSigaction(sig, &g_hostKernel[sig], nullptr);
    }
  }

 private:
  static constexpr unsigned kCount = sizeof kSignals / sizeof kSignals[0];
  const bool outermost_;
  SharedLock::State shared_ = SharedLock::kUnavailable;
  bool installed_[kCount] = {};
  sigset_t unblocked_;
};

// The child of a fork has only the thread that forked. A window another
// thread had open is closed there: its handlers come out, its hold goes.
// The forking thread's own goes on, under its new id.
void ForkChild() {
  if (t_inWindow) {
    g_windowOwner.store(ThreadId(), std::memory_order_relaxed);
    SharedLock::Adopt();
    return;
  }
  SharedLock::ReleaseAll();
  // Even where no window was open when memory was copied: the kernel copies
  // the dispositions first, and a window may have closed in between.
  Window::CloseAbandoned();
  g_windowOwner.store(0, std::memory_order_relaxed);
  g_windowProcess.store(ProcessId(), std::memory_order_relaxed);
}

[[gnu::constructor]] void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForkChild); }

// The child of a raw fork system call (or of glibc's _Fork) runs no fork
// handler: what ForkChild does is done at its first trial instead, which
// may answer from what is known and open no window. Costs a load where
// nothing was left.
void CloseWhatAForkLeft() {
  const std::uint32_t windows = g_windowProcess.load(std::memory_order_relaxed);
  if (windows == 0 || t_inWindow) return;  // no window ever: nothing to leave
  const int saved = errno;
  const std::uint32_t owner = g_windowOwner.load(std::memory_order_relaxed);
  if (owner != 0 ? !ThreadOfOurs(owner) : windows != ProcessId()) {
    std::uint32_t seen = owner;
    if (g_windowOwner.compare_exchange_strong(seen, ThreadId(), std::memory_order_acquire)) {
      Window::CloseAbandoned();
      g_windowProcess.store(ProcessId(), std::memory_order_relaxed);
      g_windowOwner.store(0, std::memory_order_release);
    }
  }
  const std::uint32_t pid = ProcessId();
  for (int i = 0; i < kLockCount; ++i) {
    const std::uint32_t maker = g_made[i].process.load(std::memory_order_acquire);
    if (maker != 0 && maker != pid && g_made[i].made.load(std::memory_order_acquire)) SharedLock::LetCopy(i);
  }
  errno = saved;
}

// ---- the child

// The child runs with the parent's memory and thread pointer but none of
// its C library: raw system calls only, nothing that sets errno, and no
// instrumentation (ThreadSanitizer's state would be the parent thread's).
#if defined(__clang__)
#define VORNIX_CHILD_CODE __attribute__((disable_sanitizer_instrumentation, noinline))
#else
#define VORNIX_CHILD_CODE __attribute__((no_sanitize_thread, noinline))
#endif

[[gnu::always_inline]] inline long Raw(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long result;
#if defined(__x86_64__)
  register long r10 __asm__("r10") = d;
  __asm__ __volatile__("syscall"
                       : "=a"(result)
                       : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                       : "rcx", "r11", "memory");
#else
  // %ebx may hold the GOT pointer: the first argument goes in through %edi.
  __asm__ __volatile__("xchgl %%edi, %%ebx\n int $0x80\n xchgl %%edi, %%ebx"
                       : "=a"(result)
                       : "a"(number), "D"(a), "c"(b), "d"(c), "S"(d)
                       : "memory");
#endif
  return result;
}

constexpr unsigned long kSaRestorer = 0x04000000;
constexpr std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }
constexpr std::uint64_t kFaultBits = Bit(SIGILL) | Bit(SIGSEGV) | Bit(SIGBUS) | Bit(SIGFPE);
// Also raised by an instruction (a breakpoint, a system call a seccomp
// policy traps), never the trial's: blocked, they would end the child with
// a core dump.
constexpr int kOtherRaised[] = {SIGTRAP, SIGSYS};
constexpr std::uint64_t kChildBits = kFaultBits | Bit(SIGTRAP) | Bit(SIGSYS);

constexpr unsigned kChildStack = 64 * 1024;
constexpr int kFaultedSignal = SIGKILL;  // the trial's own fault, or ports refused
constexpr int kForeignSignal = SIGTERM;  // a fault the child cannot judge

// One trial, whose answer is the exit status; or the two that answer once
// for the process (CPUID leaf 0 and ORPS), together, for the price of one
// child: bit i of the status is set when trial i completed.
struct ChildJob {
  const TrialSite* sites[2];
  unsigned argument;
  bool ports;
};

}  // namespace
}  // namespace vornix

extern "C" {
// Starts fn(arg) in a child made by clone(flags) on the stack ending at
// top; returns the child's pid or minus the error. fn never returns.
long vornix_trial_clone(unsigned long flags, void* top, void (*fn)(void*), void* arg);
void vornix_trial_sigreturn();
}

__asm__(
    ".text\n"
#if defined(__x86_64__)
    ".globl vornix_trial_clone\n .hidden vornix_trial_clone\n .type vornix_trial_clone, @function\n"
    "vornix_trial_clone:\n"
    "movq %rdx, -16(%rsi)\n movq %rcx, -8(%rsi)\n subq $16, %rsi\n"
    "xorl %edx, %edx\n xorl %r10d, %r10d\n xorl %r8d, %r8d\n"
    "movl $" VORNIX_STRINGIFY(SYS_clone) ", %eax\n syscall\n"
    "testq %rax, %rax\n jz 1f\n ret\n"
    "1: xorl %ebp, %ebp\n popq %rax\n popq %rdi\n call *%rax\n hlt\n"
    ".globl vornix_trial_sigreturn\n .hidden vornix_trial_sigreturn\n .type vornix_trial_sigreturn, @function\n"
    "vornix_trial_sigreturn:\n"
    "movl $" VORNIX_STRINGIFY(SYS_rt_sigreturn) ", %eax\n syscall\n"
#else
    ".globl vornix_trial_clone\n .hidden vornix_trial_clone\n .type vornix_trial_clone, @function\n"
    "vornix_trial_clone:\n"
    "pushl %ebx\n pushl %esi\n pushl %edi\n"
    "movl 16(%esp), %ebx\n movl 20(%esp), %ecx\n movl 24(%esp), %eax\n movl 28(%esp), %edx\n"
    "movl %eax, -8(%ecx)\n movl %edx, -16(%ecx)\n subl $16, %ecx\n"
    "xorl %edx, %edx\n xorl %esi, %esi\n xorl %edi, %edi\n"
    "movl $" VORNIX_STRINGIFY(SYS_clone) ", %eax\n int $0x80\n"
    "testl %eax, %eax\n jz 1f\n popl %edi\n popl %esi\n popl %ebx\n ret\n"
    "1: xorl %ebp, %ebp\n call *8(%esp)\n hlt\n"
    ".globl vornix_trial_sigreturn\n .hidden vornix_trial_sigreturn\n .type vornix_trial_sigreturn, @function\n"
    "vornix_trial_sigreturn:\n"
    "movl $" VORNIX_STRINGIFY(SYS_rt_sigreturn) ", %eax\n int $0x80\n"
#endif
);

namespace vornix {
namespace {

[[noreturn]] VORNIX_CHILD_CODE void ChildDies(int sig) {
  if (sig != SIGKILL) {
    const KernelAction fallback{};  // SIG_DFL: the host may ignore it
    Raw(SYS_rt_sigaction, sig, reinterpret_cast<long>(&fallback), 0, sizeof fallback.mask);
    const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
    Raw(SYS_rt_sigprocmask, SIG_UNBLOCK, reinterpret_cast<long>(&bit), 0, sizeof bit);
  }
  Raw(SYS_kill, Raw(SYS_getpid), sig);
  for (;;) Raw(SYS_exit, 0);
}

VORNIX_CHILD_CODE void ChildHandler(int sig, siginfo_t* info, void* ucontext) {
  if (info->si_code <= 0) return;  // sent, not raised: the host's own, sent to us all
  if (sig == SIGTRAP || sig == SIGSYS) ChildDies(kForeignSignal);
  const TrialSite* site = t_site;
#if defined(__x86_64__)
  greg_t& pc = static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP];
#else
  greg_t& pc = static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_EIP];
#endif
  // Spelt out rather than site->Raised(): nothing here may be a call.
  const auto at = static_cast<std::uintptr_t>(pc);
  if (site == nullptr || at < reinterpret_cast<std::uintptr_t>(site->begin) ||
      at >= reinterpret_cast<std::uintptr_t>(site->end)) {
    ChildDies(kForeignSignal);
  }
  pc = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(site->resume));
}

[[noreturn]] VORNIX_CHILD_CODE void ChildMain(void* argument) {
  const ChildJob& job = *static_cast<const ChildJob*>(argument);
  // Only the signals an instruction raises; anything sent to the process
  // group waits here until the child is gone (the parent gets its own copy).
  // It starts with every signal but SIGSYS and SIGTRAP blocked (the parent
  // held them for the clone), installs its handlers, and only then lets the
  // fault signals in.
  KernelAction ours{};
  ours.handler = ChildHandler;
  ours.flags = SA_SIGINFO | kSaRestorer;
  ours.restorer = vornix_trial_sigreturn;
  ours.mask = ~std::uint64_t{0};
  for (int sig : kSignals) Raw(SYS_rt_sigaction, sig, reinterpret_cast<long>(&ours), 0, sizeof ours.mask);
  for (int sig : kOtherRaised) Raw(SYS_rt_sigaction, sig, reinterpret_cast<long>(&ours), 0, sizeof ours.mask);
  const std::uint64_t mask = ~kChildBits;
  Raw(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&mask), 0, sizeof mask);
  // Port rights are a thread's own: the child asks for its own, and they
  // end with it.
  if (job.ports && Raw(SYS_ioperm, 0x22, 2, 1) != 0) ChildDies(kFaultedSignal);
  // t_site is the suspended parent thread's: it puts back its own after.
  if (job.sites[1] == nullptr) {
    t_site = job.sites[0];
    const int result = job.sites[0]->run(job.argument);
    if (result == kTrialFaulted) ChildDies(kFaultedSignal);
    for (;;) Raw(SYS_exit, result & 0xFF);
  }
  int completed = 0;
  for (int i = 0; i < 2; ++i) {
    t_site = job.sites[i];
    if (job.sites[i]->run(job.argument) != kTrialFaulted) completed |= 1 << i;
  }
  for (;;) Raw(SYS_exit, completed);
}

// One stack kept for the next trial: unmapping costs more than the child.
std::atomic<void*> g_spareStack{nullptr};

// Unloaded, the library gives its stack back.
[[gnu::destructor]] void FreeSpareStack() {
  if (void* stack = g_spareStack.exchange(nullptr)) munmap(stack, kChildStack);
}

// Set once the system has refused us a child: a sandbox's rules only grow.
std::atomic<bool> g_noChild{false};

// The child's exit status, or kTrialFaulted for the trial's own fault;
// false when the child could not tell.
bool RunInChild(const ChildJob& job, int& result) {
  if (g_noChild.load(std::memory_order_relaxed)) return false;
  // Valgrind runs no clone of ours (it ends the process at the first), so
  // there every trial takes the window, as where a sandbox refuses a child.
  if (VORNIX_UNDER_VALGRIND()) {
    g_noChild.store(true, std::memory_order_relaxed);
    return false;
  }
  void* stack = g_spareStack.exchange(nullptr, std::memory_order_acquire);
  if (stack == nullptr) {
    stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return false;
  }
  const TrialSite* outer = t_site;
  // Held while the child lives (this thread is suspended then anyway), so
  // that the child starts with them held: a signal for the process must not
  // run a host's handler in the child, on this thread's stack and state.
  // All but SIGSYS and SIGTRAP, which the clone itself may raise (a sandbox
  // that traps it to broker it, a debugger's step): blocked, the kernel
  // would force them to their default and end the host.
  sigset_t all, saved;
  sigfillset(&all);
  sigdelset(&all, SIGSYS);
  sigdelset(&all, SIGTRAP);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  __asm__ __volatile__("" ::: "memory");
  const long pid = vornix_trial_clone(CLONE_VM | CLONE_VFORK | CLONE_FILES | CLONE_FS, static_cast<char*>(stack) + kChildStack, ChildMain,
                                      const_cast<ChildJob*>(&job));
  __asm__ __volatile__("" ::: "memory");
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  t_site = outer;
  bool told = false;
  if (pid > 0) {
    int status = 0;
    long reaped;
    do {
      reaped = Raw(SYS_wait4, pid, reinterpret_cast<long>(&status), __WALL, 0);
    } while (reaped == -EINTR);
    // A host's reaper with __WALL may have taken it: then nothing is known.
    if (reaped == pid && WIFEXITED(status)) {
      result = WEXITSTATUS(status);
      told = true;
    } else if (reaped == pid && WIFSIGNALED(status) && WTERMSIG(status) == kFaultedSignal) {
      result = kTrialFaulted;
      told = true;
    }
  } else if (pid == -EPERM || pid == -ENOSYS || pid == -EINVAL) {
    g_noChild.store(true, std::memory_order_relaxed);
  }
  void* none = nullptr;
  if (!g_spareStack.compare_exchange_strong(none, stack, std::memory_order_release)) munmap(stack, kChildStack);
  return told;
}

int RunInWindow(const TrialSite& site, unsigned argument, bool ports) {
  if (ports && ioperm(0x22, 2, 1) != 0) return kTrialFaulted;
  int result;
  {
    Window window;
    result = RunAsCurrent(t_site, site, argument);
  }
  if (ports) ioperm(0x22, 2, 0);
  return result;
}

// CPUID leaf 0 and ORPS answer once for the process; 0 is no answer yet.
std::atomic<int> g_known[2];

int KnownSlot(const TrialSite& site) {
  if (site.begin == SiteOf(Trial::CpuidLeaf0).begin) return 0;
  if (site.begin == SiteOf(Trial::Orps).begin) return 1;
  return -1;  // port rights come and go
}

}  // namespace

const char* TrialGuardNote() {
  const unsigned notes = g_notes.load(std::memory_order_relaxed);
  if (notes & kNoteUnshared) {
    return "trial windows: every address of the lock between copies of the library was taken by other mappings; "
           "each copy's windows excluded only its own";
  }
  if (notes & kNoteWaitedOut) {
    return "trial windows: another copy of the library held its window for over 2 s; this one went on without it";
  }
  if (notes & kNoteLeft) return "trial windows: the lock's page had become another mapping and was left as it was";
  if (notes & kNoteMoved) {
    return "trial windows: the lock's first address was taken by another mapping; another address kept copies of "
           "the library apart";
  }
  return nullptr;
}

int RunTrial(const TrialSite& site, unsigned argument) {
  CloseWhatAForkLeft();
  const int slot = KnownSlot(site);
  if (slot >= 0) {
    if (const int known = g_known[slot].load(std::memory_order_relaxed); known != 0) return known;
  }
  const int savedErrno = errno;
  const bool ports = site.begin == SiteOf(Trial::CyrixRegister).begin;
  int result = 0;
  int status;
  if (slot < 0) {
    if (!RunInChild(ChildJob{{&site, nullptr}, argument, ports}, status)) status = RunInWindow(site, argument, ports);
    result = status;
  } else if (RunInChild(ChildJob{{&SiteOf(Trial::CpuidLeaf0), &SiteOf(Trial::Orps)}, 0, false}, status) &&
             status != kTrialFaulted) {
    for (int i = 0; i < 2; ++i) g_known[i].store((status >> i & 1) != 0 ? 1 : kTrialFaulted, std::memory_order_relaxed);
    result = g_known[slot].load(std::memory_order_relaxed);
  } else {
    result = RunInWindow(site, argument, false);
    g_known[slot].store(result, std::memory_order_relaxed);
  }
  errno = savedErrno;
  return result;
}

}  // namespace vornix
