// VORNIX.dll as a host program sees it: LoadLibrary, GetProcAddress, the
// export and import tables of the loaded image, the version resource, and
// the About box, found and answered by a helper thread.
#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vornix/vornix.h"

// int BytesPopped(void* fn, int count, const uint32_t* args): pushes the
// arguments last to first, calls fn and returns how many bytes fn removed.
asm(R"(
    .text
    .globl _BytesPopped
_BytesPopped:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %edi
    call *8(%ebp)
    movl %esp, %eax
    subl %edi, %eax
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");
// The asm label carries the leading underscore that 32-bit Windows puts before C names, so this
// declaration links to it. The result is esp after the call less esp before it: a stdcall function
// with ten words gives 40, one that leaves the stack to its caller gives 0. That difference
// overwrites eax, so what fn itself returned is lost. The stack pointer is then restored from ebp,
// so a wrong count comes back as a number and does not upset the caller.
extern "C" int BytesPopped(FARPROC fn, int count, const std::uint32_t* args);

namespace {

using GetProcessorFn = void(__stdcall*)(char*, char*, char*, CacheRecord*, CacheRecord*, CacheRecord*,
                                        TlbRecord*, CacheRecord*, SignatureRecord*, char*);
using GetFeaturesFn = std::uint32_t(__stdcall*)(FeatureRecord*);
using AboutFn = void(__stdcall*)();

// The DLLs are looked for beside the test program. The cut falls after the last separator, so a
// file name can be appended directly; with no separator at all, npos + 1 wraps to 0 and the folder
// is empty.
std::string HostFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Holds one LoadLibrary reference for its scope. A failed load leaves module_ null, which get()
// shows. Function pointers and table addresses taken from the module are valid only while the
// module stays loaded.
class Dll {
 public:
  explicit Dll(const std::string& file) : module_(LoadLibraryA((HostFolder() + file).c_str())) {}
  ~Dll() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  FARPROC operator[](const char* name) const { return GetProcAddress(module_, name); }
  // MAKEINTRESOURCEA puts the number where the name pointer would go, with a zero high word; that
  // is how GetProcAddress tells an ordinal from a name.
  FARPROC Ordinal(WORD ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

 private:
  HMODULE module_;
};

// An HMODULE is the address the image was mapped at, so adding a relative virtual address reaches
// the item directly, without the section lookup a file on disk would need.
template <typename T>
const T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// Goes from the DOS header at the start of the image, by way of e_lfanew, to the PE header. The
// 32-bit header type fits because a process can only load DLLs of its own width.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int index) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = At<IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[index];
}

TEST(Exports, ByNameAndByOrdinal) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr) << GetLastError();
  ASSERT_NE(dll["GetProcessor"], nullptr);
  ASSERT_NE(dll["GetProcessorFeatures"], nullptr);
  ASSERT_NE(dll["AboutThis"], nullptr);
  EXPECT_EQ(dll.Ordinal(4), dll["GetProcessor"]);
  EXPECT_EQ(dll.Ordinal(5), dll["GetProcessorFeatures"]);
  EXPECT_EQ(dll.Ordinal(8), dll["AboutThis"]);
  // Ordinals 6 and 7 are holes inside the table, while 1, 2, 3 and 9 lie outside its range of 4 to
  // 8. A host must get null for both kinds.
  for (WORD empty : {1, 2, 3, 6, 7, 9}) EXPECT_EQ(dll.Ordinal(empty), nullptr) << "ordinal " << empty;
  // Decorated names are not exported.
  EXPECT_EQ(dll["_GetProcessor@40"], nullptr);
  EXPECT_EQ(dll["GetProcessor@40"], nullptr);
}

TEST(Exports, TableHasBaseFourFiveSlotsAndThreeUndecoratedNames) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  const IMAGE_DATA_DIRECTORY& dir = Directory(dll.get(), IMAGE_DIRECTORY_ENTRY_EXPORT);
  const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(dll.get(), dir.VirtualAddress);
  EXPECT_EQ(exports->Base, 4u);
  ASSERT_EQ(exports->NumberOfFunctions, 5u);
  // The slots are indexed by ordinal less Base. With Base 4, slots 0, 1 and 4 are ordinals 4, 5
  // and 8, and the zero slots 2 and 3 are the unused ordinals 6 and 7.
  const DWORD* functions = At<DWORD>(dll.get(), exports->AddressOfFunctions);
  EXPECT_NE(functions[0], 0u);
  EXPECT_NE(functions[1], 0u);
  EXPECT_EQ(functions[2], 0u);
  EXPECT_EQ(functions[3], 0u);
  EXPECT_NE(functions[4], 0u);
  ASSERT_EQ(exports->NumberOfNames, 3u);
  const DWORD* names = At<DWORD>(dll.get(), exports->AddressOfNames);
  // This array runs parallel to the names and holds slot indexes, not ordinals, hence the addition
  // of Base below: slot 4 becomes ordinal 8. The names are in sorted order, which the loader's
  // search by name relies on, so AboutThis comes first.
  const WORD* ordinals = At<WORD>(dll.get(), exports->AddressOfNameOrdinals);
  std::vector<std::pair<std::string, int>> table;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    table.emplace_back(At<char>(dll.get(), names[i]), ordinals[i] + exports->Base);
  }
  EXPECT_EQ(table, (std::vector<std::pair<std::string, int>>{
                       {"AboutThis", 8}, {"GetProcessor", 4}, {"GetProcessorFeatures", 5}}));
}

TEST(Imports, OnlyKernel32AndUser32) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  const std::set<std::string> system = {"kernel32.dll", "user32.dll"};
  const IMAGE_DATA_DIRECTORY& dir = Directory(dll.get(), IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(dir.VirtualAddress, 0u);
  int count = 0;
  // The descriptor array carries no count; an entry whose Name is zero ends it.
  for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(dll.get(), dir.VirtualAddress); d->Name != 0; ++d) {
    std::string name = At<char>(dll.get(), d->Name);
    // The spelling of a DLL name in the import table may vary in case, so it is lowered before the
    // lookup. The cast to unsigned char keeps tolower from being handed a negative value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(system.count(name), 1u) << name;
    ++count;
  }
  // Without this, a table with no entries would pass the loop above unchecked.
  EXPECT_GT(count, 0);
}

TEST(Calls, GetProcessorRemovesFortyBytesAndAnswersForThisHost) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  char model[71], maker[12], id[13], clock[12];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord sig{};
  // The order is that of GetProcessorFn: the level 2 record comes before the two level 1 records,
  // and level 3 after the TLB. Four of the pointers have the same type, and here all are plain
  // words, so the compiler would not notice a swap.
  const std::uint32_t args[10] = {
      reinterpret_cast<std::uint32_t>(model),  reinterpret_cast<std::uint32_t>(maker),
      reinterpret_cast<std::uint32_t>(id),     reinterpret_cast<std::uint32_t>(&l2),
      reinterpret_cast<std::uint32_t>(&l1Code), reinterpret_cast<std::uint32_t>(&l1Data),
      reinterpret_cast<std::uint32_t>(&tlb),   reinterpret_cast<std::uint32_t>(&l3),
      reinterpret_cast<std::uint32_t>(&sig),   reinterpret_cast<std::uint32_t>(clock)};
  EXPECT_EQ(BytesPopped(dll["GetProcessor"], 10, args), 40);

  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  char vendor[13] = {};
  // Leaf 0 spells the vendor in ebx, edx, ecx, so d is copied before c.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  EXPECT_STREQ(id, vendor);
  __cpuid(1, a, b, c, d);
  // Only the base fields are compared, without the extended family and model. A signature of
  // 0x000306C3, for example, gives family 6, model 12 and stepping 3.
  EXPECT_EQ(sig.family, static_cast<int>((a >> 8) & 0xF));
  EXPECT_EQ(sig.model, static_cast<int>((a >> 4) & 0xF));
  EXPECT_EQ(sig.stepping, static_cast<int>(a & 0xF));
}

TEST(Calls, GetProcessorFeaturesRemovesFourBytesAndReturnsTheRecordsWord) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  FeatureRecord record;
  const std::uint32_t args[1] = {reinterpret_cast<std::uint32_t>(&record)};
  EXPECT_EQ(BytesPopped(dll["GetProcessorFeatures"], 1, args), 4);
  // BytesPopped gives back the stack count and not the word, so the export is called again for its
  // return value. The record then holds the answers of this second call, the ones compared with
  // the word.
  const std::uint32_t word = reinterpret_cast<GetFeaturesFn>(dll["GetProcessorFeatures"])(&record);
  EXPECT_EQ(record.CpuidPresent, (word & VORNIX_CPUID_PRESENT) ? 1 : 0);
  EXPECT_EQ(record.Sse, (word & VORNIX_SSE) ? 1 : 0);
}

// The path picks the string table for US English (0409) in Unicode (04B0). A key that is absent
// yields a text no expectation equals, so the failure message names the cause.
std::string QueryString(const std::vector<char>& block, const std::string& key) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = "\\StringFileInfo\\040904B0\\" + key;
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "<missing>";
  return std::string(value);
}

TEST(VersionResource, ReadsBackExactly) {
  const std::string path = HostFolder() + "VORNIX.dll";
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  // VerQueryValue hands out pointers into block, so they need no freeing and block must outlive
  // them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x00000001 is 0 and 1. Together
  // they make 1, 0, 0, 1, the same version that the strings below spell out.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // The length is in bytes, so four of them are a single pair of language and code page. The pair
  // must agree with the 040904B0 in QueryString's path, since hosts commonly build that path from
  // it.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);

  EXPECT_EQ(QueryString(block, "FileVersion"), "1, 0, 0, 1");
  EXPECT_EQ(QueryString(block, "ProductVersion"), "1, 0, 0, 1");
  EXPECT_EQ(QueryString(block, "FileDescription"), "VORNIX DLL");
  EXPECT_EQ(QueryString(block, "ProductName"), "VORNIX Dynamic Link Library");
  EXPECT_EQ(QueryString(block, "InternalName"), "VORNIX");
  EXPECT_EQ(QueryString(block, "OriginalFilename"), "VORNIX.DLL");
  EXPECT_EQ(QueryString(block, "Comments"), "This library allows you to get alot of information about your CPU");
}

// What the helper thread saw of the box before it pressed OK.
struct SeenBox {
  // Stays false both when the DLL fails to load and when no box turned up in time.
  bool found = false;
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;
  bool exclamationIcon = false;
  HWND owner = nullptr;
};

// Called on the helper thread for the box's child windows; returning TRUE keeps the enumeration
// going. Class names are compared without regard to case, as Windows itself treats them.
BOOL CALLBACK InspectChild(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<SeenBox*>(param);
  char cls[64] = {}, text[512] = {};
  GetClassNameA(child, cls, sizeof cls);
  GetWindowTextA(child, text, sizeof text);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (lstrcmpiA(cls, "Button") == 0 && (style & WS_VISIBLE)) seen->buttons.push_back(text);
  if (lstrcmpiA(cls, "Static") == 0) {
    // SS_ICON is one value within the type bits and not a flag of its own, so the style is masked
    // before the comparison.
    if ((style & SS_TYPEMASK) == SS_ICON) {
      const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      // With a null instance LoadIcon returns the shared system icon, which is what lets a
      // comparison of handles stand for a comparison of pictures.
      seen->exclamationIcon = icon != nullptr && icon == LoadIconA(nullptr, IDI_EXCLAMATION);
    } else if (GetDlgCtrlID(child) == 0xFFFF) {
      seen->text = text;
    }
  }
  return TRUE;
}

// A dialog box of this process, whatever its caption.
BOOL CALLBACK FindOurBox(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char cls[16] = {};
  GetClassNameA(window, cls, sizeof cls);
  // #32770 is the system's window class for dialogs, message boxes among them. The process check
  // keeps another program's dialog from being answered, and a box not yet visible is passed over
  // until a later round.
  if (process != GetCurrentProcessId() || lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  // FALSE ends the enumeration, so the first match is the one kept.
  return FALSE;
}

// Shows the box of `file` and answers it from a second thread, whatever
// its caption, so that a wrong one fails at once.
SeenBox ShowAndAnswer(const char* file) {
  Dll dll(file);
  SeenBox seen;
  if (dll.get() == nullptr) return seen;
  std::atomic<bool> done{false};
  // The box blocks the thread that shows it, so the helper has to be running before AboutThis is
  // called. It looks up to 600 times, 50 ms apart, some 30 seconds in all, and gives up sooner if
  // done says that the call has already returned.
  std::thread helper([&] {
    for (int i = 0; i < 600 && !done; ++i) {
      HWND box = nullptr;
      EnumWindows(FindOurBox, reinterpret_cast<LPARAM>(&box));
      if (box != nullptr) {
        seen.found = true;
        char caption[MAX_PATH] = {};
        GetWindowTextA(box, caption, sizeof caption);
        seen.caption = caption;
        seen.owner = GetWindow(box, GW_OWNER);
        EnumChildWindows(box, InspectChild, reinterpret_cast<LPARAM>(&seen));
        // The box is answered last, because its caption, owner and children can no longer be read
        // once it has closed. The message is posted, so the helper does not wait for the box's
        // thread to handle it.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(50);
    }
  });
  // C++ has no arrays of length zero; with a count of 0 the element is not read.
  const std::uint32_t none[1] = {};
  const int popped = BytesPopped(dll["AboutThis"], 0, none);
  done = true;
  // The helper writes seen without a lock, so it may be read here only after the join.
  helper.join();
  EXPECT_EQ(popped, 0);
  return seen;
}

TEST(About, BoxHasCaptionTextOkAndExclamationAndNoOwner) {
  const SeenBox seen = ShowAndAnswer("VORNIX.dll");
  ASSERT_TRUE(seen.found) << "no box appeared";
  EXPECT_EQ(seen.caption, "VORNIX");
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(seen.exclamationIcon);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(std::count(seen.text.begin(), seen.text.end(), '\n'), 4) << seen.text;
  EXPECT_NE(seen.text.find("VORNIX"), std::string::npos);
}

// The caption is the file's name less its extension: what follows the last
// dot, and only that.
TEST(About, CaptionFollowsTheDllsFileName) {
  const std::string folder = HostFolder();
  // The names with two dots tell the last dot from the first: cutting "VOR.NIX.dll" at the first
  // would give "VOR".
  const std::pair<const char*, const char*> copies[] = {
      {"RENAMED.dll", "RENAMED"}, {"VOR.NIX.dll", "VOR.NIX"}, {"my.vornix.dll", "my.vornix"}};
  for (const auto& [file, caption] : copies) {
    // FALSE lets the copy replace a file left behind by an earlier run.
    ASSERT_TRUE(CopyFileA((folder + "VORNIX.dll").c_str(), (folder + file).c_str(), FALSE)) << file;
    const SeenBox seen = ShowAndAnswer(file);
    // ShowAndAnswer has unloaded the copy by now; Windows would refuse to delete the file of a DLL
    // still loaded.
    DeleteFileA((folder + file).c_str());
    EXPECT_TRUE(seen.found) << "no box from " << file;
    EXPECT_EQ(seen.caption, caption) << file;
  }
}

// The lowest TLS index free now: what the next TlsAlloc would hand out.
DWORD FirstFreeTlsIndex() {
  // The index is given straight back, so the question itself uses none up. An index that a DLL
  // kept after unloading would show as a different answer here.
  const DWORD index = TlsAlloc();
  TlsFree(index);
  return index;
}

// Private memory the process has committed.
std::size_t CommittedBytes() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  // Steps from region to region, starting at address zero. VirtualQuery returns 0 beyond the
  // addresses open to the process, and that ends the loop.
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    // Loaded images and mapped files have other types and are left out, so what counts is heaps,
    // stacks and similar memory.
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  }
  return total;
}

// One host's use of the DLL: load, ask, unload.
std::uint32_t LoadAskUnload(const char* file) {
  HMODULE module = LoadLibraryA((HostFolder() + file).c_str());
  // A result of 0 stands for a failed load, so the lifetime test stops at the very round in which
  // it happens.
  if (module == nullptr) return 0;
  FeatureRecord record;
  const std::uint32_t word = reinterpret_cast<GetFeaturesFn>(GetProcAddress(module, "GetProcessorFeatures"))(&record);
  FreeLibrary(module);
  return word;
}

TEST(Lifetime, TenThousandLoadsLeaveTlsAndMemoryWhereTheyWere) {
  // The first loads settle the loader's own caches.
  for (int i = 0; i < 100; ++i) LoadAskUnload("VORNIX.dll");
  const DWORD tls = FirstFreeTlsIndex();
  const std::size_t memory = CommittedBytes();
  for (int i = 0; i < 10000; ++i) ASSERT_NE(LoadAskUnload("VORNIX.dll"), 0u) << "load " << i;
  EXPECT_EQ(FirstFreeTlsIndex(), tls);
  // The slack is 65,536 bytes for 10,000 loads. A leak of 8 bytes a load would come to 80,000 and
  // exceed it, while a stray heap page or two does not matter.
  EXPECT_LE(CommittedBytes(), memory + 64 * 1024) << "committed before: " << memory;
}

// The exit code carries the finding out of the dying process: 42 for an access violation, 43 for
// any other exception. ExitProcess does not come back, so the return only satisfies the signature.
LONG WINAPI HostFilter(EXCEPTION_POINTERS* e) {
  ExitProcess(e->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? 42 : 43);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A host with its own last-chance handling: after the DLL has come and
// gone (its trial faulting every time), the host's crash is the host's.
TEST(LifetimeDeathTest, AfterUnloadTheHostsFaultReachesItsOwnFilter) {
  // The block runs in a child process, so neither the filter nor the crash touches this one. The
  // filter is set before the loads: if the DLL left another in its place, the null write would not
  // end in exit code 42.
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(HostFilter);
        for (int i = 0; i < 100; ++i) LoadAskUnload("VORNIX_faulting.dll");
        *static_cast<volatile int*>(nullptr) = 1;
      },
      testing::ExitedWithCode(42), "");
}

// A build whose trial faults every time, on two threads at once: only Sse
// is taken back, and never another thread's answer.
TEST(Guard, TwoThreadsWhoseTrialFaultsGetNoWrongAnswer) {
  Dll real("VORNIX.dll"), faulting("VORNIX_faulting.dll");
  ASSERT_NE(faulting.get(), nullptr) << GetLastError();
  FeatureRecord record;
  // The expectation is the regular build's answer on this machine with the Sse bit cleared, so it
  // holds whatever processor runs the test.
  const std::uint32_t expected =
      reinterpret_cast<GetFeaturesFn>(real["GetProcessorFeatures"])(&record) & ~std::uint32_t{VORNIX_SSE};
  const auto detect = reinterpret_cast<GetFeaturesFn>(faulting["GetProcessorFeatures"]);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        FeatureRecord r;
        // The record is checked along with the word. MmxExt must still follow the regular build's
        // bit, which shows that a fault takes back Sse and leaves its neighbour alone.
        if (detect(&r) != expected || r.Sse != 0 || r.MmxExt != ((expected & VORNIX_MMX_EXT) ? 1 : 0)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// One end of the host's own window: the time-stamp counter read between
// two reads of the performance counter, the tightest of twenty tries, so
// that the host knows how far off its own end may be.
struct Stamp {
  double seconds = 0;
  unsigned long long cycles = 0;
  double bracket = 1e9;  // seconds between the two counter reads
};

Stamp ReadStamp() {
  LARGE_INTEGER frequency, before, after;
  QueryPerformanceFrequency(&frequency);
  const double unit = 1.0 / static_cast<double>(frequency.QuadPart);
  Stamp best;
  for (int i = 0; i < 20; ++i) {
    QueryPerformanceCounter(&before);
    const unsigned long long cycles = __rdtsc();
    QueryPerformanceCounter(&after);
    const double bracket = static_cast<double>(after.QuadPart - before.QuadPart) * unit;
    if (bracket < best.bracket) {
      best = {static_cast<double>(before.QuadPart + after.QuadPart) / 2 * unit, cycles, bracket};
    }
  }
  return best;
}

// The host's own figure over a longer window than the library's, and how
// far off it may be: half of each end's bracket, and the counter's tick.
struct HostFigure {
  double mhz = 0;
  double errorMhz = 0;
};

HostFigure HostMhz() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const Stamp start = ReadStamp();
  Sleep(4000);
  const Stamp end = ReadStamp();
  const double seconds = end.seconds - start.seconds;
  const double mhz = static_cast<double>(end.cycles - start.cycles) / seconds / 1e6;
  const double slack = (start.bracket + end.bracket) / 2 + 1.0 / static_cast<double>(frequency.QuadPart);
  return {mhz, mhz * slack / seconds};
}

// How often Linux has taken the calling thread off its processor while it
// ran, under Wine (-1 on Windows itself): the library reads the time-stamp
// counter and the performance counter one after the other at each end of
// its window, and a thread preempted between the two measures the time it
// waited, which no figure of the host's can tell apart.
long Preemptions() {
  HANDLE file = CreateFileA("Z:\\proc\\thread-self\\status", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  char text[4096];
  DWORD n = 0;
  const BOOL read = ReadFile(file, text, sizeof text - 1, &n, nullptr);
  CloseHandle(file);
  if (!read) return -1;
  text[n] = '\0';
  const char* field = std::strstr(text, "nonvoluntary_ctxt_switches:");
  return field != nullptr ? std::atol(field + std::strlen("nonvoluntary_ctxt_switches:")) : -1;
}

// Each reading within a megahertz of the host's figure (and of its own
// stated slack), unless the thread was preempted during that very call.
TEST(Clock, WithinOneMhzOfTheHostsFigureInTenCallsOfTen) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  const auto getProcessor = reinterpret_cast<GetProcessorFn>(dll["GetProcessor"]);
  const HostFigure host = HostMhz();
  std::vector<int> readings;
  std::vector<bool> preempted;
  for (int i = 0; i < 10; ++i) {
    char model[71], maker[12], id[13], clock[12];
    CacheRecord l2, l1Code, l1Data, l3;
    TlbRecord tlb;
    SignatureRecord sig;
    const long before = Preemptions();
    getProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &sig, clock);
    const long after = Preemptions();
    readings.push_back(std::atoi(clock));
    preempted.push_back(before >= 0 && after > before);
  }
  int checked = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (preempted[i]) continue;
    ++checked;
    EXPECT_NEAR(readings[i], host.mhz, 1.0 + host.errorMhz) << "host " << host.mhz << " +- " << host.errorMhz;
  }
  std::printf("clock: host %.1f +- %.2f MHz, library", host.mhz, host.errorMhz);
  for (std::size_t i = 0; i < readings.size(); ++i) std::printf(" %d%s", readings[i], preempted[i] ? " (preempted)" : "");
  std::printf("; %d of 10 held against the host's\n", checked);
}

// GetProcessor on threads of their own, released together, and what a third
// thread saw of their priorities and the process's class meanwhile.
struct Caller {
  GetProcessorFn getProcessor = nullptr;
  HANDLE release = nullptr;  // the barrier: a manual-reset event
  // One counter shared by the callers of a run; CallAndWatch opens the barrier once it reaches
  // their number.
  std::atomic<int>* waiting = nullptr;
  std::atomic<bool> done{false};
  int priorityAfter = 0;
};

DWORD WINAPI CallGetProcessor(void* param) {
  auto* c = static_cast<Caller*>(param);
  // Counting comes before the wait, so the event is not set until each caller is about to wait or
  // waiting already. A caller that arrives late still passes, because a manual-reset event stays
  // set.
  ++*c->waiting;
  WaitForSingleObject(c->release, INFINITE);
  char model[71], maker[12], id[13], clock[12];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord sig;
  c->getProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &sig, clock);
  // Taken on the caller's own thread right after the call, so it shows whether GetProcessor gave
  // back the priority it found.
  c->priorityAfter = GetThreadPriority(GetCurrentThread());
  c->done = true;
  return 0;
}

struct Watched {
  std::vector<std::set<int>> priorities;  // each caller's, as seen
  std::set<DWORD> classes;
  int bothTimeCritical = 0;           // samples with two measurements at once
  int timeCriticalOutsideRealtime = 0;
  std::vector<int> priorityAfter;
  DWORD classAfter = 0;
};

Watched CallAndWatch(GetProcessorFn getProcessor, const std::vector<int>& startPriorities) {
  const std::size_t n = startPriorities.size();
  std::atomic<int> waiting{0};
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Sized once and not grown, because the threads hold pointers to the elements. The atomic member
  // also makes Caller impossible to copy or move.
  std::vector<Caller> callers(n);
  std::vector<HANDLE> threads;
  for (std::size_t i = 0; i < n; ++i) {
    callers[i].getProcessor = getProcessor;
    callers[i].release = release;
    callers[i].waiting = &waiting;
    // Created suspended so that the start priority is in place before the thread runs at all; it
    // is the value GetProcessor finds and has to restore.
    HANDLE t = CreateThread(nullptr, 0, CallGetProcessor, &callers[i], CREATE_SUSPENDED, nullptr);
    SetThreadPriority(t, startPriorities[i]);
    ResumeThread(t);
    threads.push_back(t);
  }
  while (waiting < static_cast<int>(n)) Sleep(1);
  SetEvent(release);

  Watched w;
  w.priorities.resize(n);
  const HANDLE process = GetCurrentProcess();
  auto allDone = [&] {
    for (const Caller& c : callers) {
      if (!c.done) return false;
    }
    return true;
  };
  while (!allDone()) {
    // The class read on either side of the threads': a thread seen time
    // critical while the class was realtime has one of the two realtime.
    const DWORD before = GetPriorityClass(process);
    int critical = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int p = GetThreadPriority(threads[i]);
      w.priorities[i].insert(p);
      critical += p == THREAD_PRIORITY_TIME_CRITICAL;
    }
    const DWORD after = GetPriorityClass(process);
    // Both readings are kept, so a change of class in the middle of a sample is recorded as well.
    w.classes.insert(before);
    w.classes.insert(after);
    if (critical > 1) ++w.bothTimeCritical;
    if (critical > 0 && before != REALTIME_PRIORITY_CLASS && after != REALTIME_PRIORITY_CLASS) {
      ++w.timeCriticalOutsideRealtime;
    }
    Sleep(1);
  }
  // The callers, the counter and the event belong to this function, so it must not return while a
  // thread still uses them. The wait takes at most 64 handles, which limits how many start
  // priorities may be passed.
  WaitForMultipleObjects(static_cast<DWORD>(n), threads.data(), TRUE, INFINITE);
  for (std::size_t i = 0; i < n; ++i) {
    w.priorityAfter.push_back(callers[i].priorityAfter);
    CloseHandle(threads[i]);
  }
  CloseHandle(release);
  w.classAfter = GetPriorityClass(process);
  return w;
}

TEST(Scheduling, TheClockIsMeasuredTimeCriticalInTheRealtimeClassAndBothComeBack) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  const DWORD classBefore = GetPriorityClass(GetCurrentProcess());
  // A start priority other than normal shows that the caller's own value comes back and not merely
  // a default.
  Watched w = CallAndWatch(reinterpret_cast<GetProcessorFn>(dll["GetProcessor"]), {THREAD_PRIORITY_BELOW_NORMAL});
  // Seen time critical in the realtime class, and never anything else but
  // what the caller had (which the raise may come before the first look at).
  EXPECT_TRUE(w.priorities[0].count(THREAD_PRIORITY_TIME_CRITICAL)) << "never time critical";
  w.priorities[0].erase(THREAD_PRIORITY_BELOW_NORMAL);
  // With the starting value erased, time critical must be all that is left; a step in between
  // would remain as an extra element. The classes are checked in the same way below.
  EXPECT_EQ(w.priorities[0], std::set<int>{THREAD_PRIORITY_TIME_CRITICAL});
  EXPECT_TRUE(w.classes.count(REALTIME_PRIORITY_CLASS)) << "never in the realtime class";
  w.classes.erase(classBefore);
  EXPECT_EQ(w.classes, std::set<DWORD>{REALTIME_PRIORITY_CLASS});
  EXPECT_EQ(w.priorityAfter[0], THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(w.classAfter, classBefore);
}

// Unserialised, the two measurements run at once, and the first to finish
// hands the class back under the other (or the second hands back the
// realtime class the first had set): the lock is what prevents both.
TEST(Scheduling, TwoCallersReleasedTogetherMeasureOneAfterTheOther) {
  Dll dll("VORNIX.dll");
  ASSERT_NE(dll.get(), nullptr);
  const DWORD classBefore = GetPriorityClass(GetCurrentProcess());
  const Watched w = CallAndWatch(reinterpret_cast<GetProcessorFn>(dll["GetProcessor"]),
                                 {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_NORMAL});
  EXPECT_EQ(w.bothTimeCritical, 0) << "two measurements at once";
  EXPECT_EQ(w.timeCriticalOutsideRealtime, 0) << "a measurement outside the realtime class";
  // Each caller must have been seen measuring, or the two zero counts above would prove nothing.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(w.priorities[i].count(THREAD_PRIORITY_TIME_CRITICAL)) << i;
  EXPECT_EQ(w.priorityAfter, (std::vector<int>{THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_NORMAL}));
  EXPECT_EQ(w.classAfter, classBefore);
}

// As vectors the elements are compared by value, and a failure prints both lists.
std::vector<std::int32_t> Elements(const std::int32_t* e, std::size_t n) { return {e, e + n}; }

// The caller's records, as a fixed processor whose five records all differ
// fills them through the export. The caller marked every byte first.
TEST(Records, EachLandsInTheCallersRecordForIt) {
  // Four of the 0x5A bytes that memset writes below, read as one element: a field equal to M was
  // left untouched by the call.
  constexpr std::int32_t M = 0x5A5A5A5A;
  struct Case {
    const char* dll;
    const char* maker;
    std::vector<std::int32_t> l2, l1Code, l1Data, l3, tlb;
  };
  // The Intel lists give size in KB, ways and line bytes, so a 1 MB, 8-way cache with 64-byte
  // lines is 1024, 8, 64. The AMD ones put lines per tag before the line size. In the TLB list the
  // code side comes first, and full associativity appears as its raw byte 0xFF, 255.
  const Case cases[] = {
      {"VORNIX_fixture_intel.dll", "Intel", {1024, 8, 64, 0, 0}, {16, 4, 32, 0, 0}, {8, 2, 32, 0, 0},
       {4096, 8, 64, 0, 0}, {4, 32, 4, 8, 4, 4096}},
      // The extended leaf's path writes no level 2 or 3, nor the last fields.
      {"VORNIX_fixture_amd.dll", "AMD", {M, M, M, M, M}, {32, 4, 2, 32, M}, {64, 2, 1, 64, M},
       {M, M, M, M, M}, {4, 16, 255, 24, M, M}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dll);
    Dll dll(c.dll);
    ASSERT_NE(dll.get(), nullptr) << GetLastError();
    struct {
      char model[71], maker[12], id[13];
      CacheRecord l2, l1Code, l1Data, l3;
      TlbRecord tlb;
      SignatureRecord sig;
      char clock[12];
    } out;
    std::memset(&out, 0x5A, sizeof out);
    reinterpret_cast<GetProcessorFn>(dll["GetProcessor"])(out.model, out.maker, out.id, &out.l2, &out.l1Code,
                                                           &out.l1Data, &out.tlb, &out.l3, &out.sig, out.clock);
    EXPECT_STREQ(out.maker, c.maker);
    EXPECT_STREQ(out.clock, "0") << "no time-stamp counter, no wait";
    EXPECT_EQ(Elements(out.l2.element, 5), c.l2);
    EXPECT_EQ(Elements(out.l1Code.element, 5), c.l1Code);
    EXPECT_EQ(Elements(out.l1Data.element, 5), c.l1Data);
    EXPECT_EQ(Elements(out.l3.element, 5), c.l3);
    EXPECT_EQ(Elements(out.tlb.element, 6), c.tlb);
  }
}

}  // namespace
