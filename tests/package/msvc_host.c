/*
 * A host program as Visual C++ builds one for 32-bit Windows: linked by an
 * MSVC-style linker under /SAFESEH against the zip's VORNIX.lib. It carries
 * no C runtime, so it talks to KERNEL32 alone.
 */
#include <vornix/vornix.h>

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static void Put(const char *text) {
  unsigned long n = 0, written;
  while (text[n] != 0) ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static void PutHex(uint32_t value) {
  char text[11];
  int i;
  text[0] = '0';
  text[1] = 'x';
  for (i = 0; i < 8; ++i) text[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xF];
  text[10] = 0;
  Put(text);
}

void start(void) {
  FeatureRecord features;
  char model[VORNIX_MODEL_NAME_CAPACITY], maker[VORNIX_VENDOR_NAME_CAPACITY];
  char id[VORNIX_VENDOR_ID_CAPACITY], clock[VORNIX_CLOCK_CAPACITY];
  CacheRecord l2, l1Code, l1Data, l3;
  TlbRecord tlb;
  SignatureRecord signature;
  /* A wrong calling convention would leave the stack pointer off after
     either call and end the program before it prints. */
  const uint32_t word = GetProcessorFeatures(&features);
  GetProcessor(model, maker, id, &l2, &l1Code, &l1Data, &tlb, &l3, &signature, clock);
  Put("features ");
  PutHex(word);
  Put("\nmaker ");
  Put(maker);
  Put("\nvendor ");
  Put(id);
  Put("\nclock ");
  Put(clock);
  Put("\n");
  ExitProcess(features.CpuidPresent == 1 && (word & VORNIX_CPUID_PRESENT) ? 0 : 3);
}
