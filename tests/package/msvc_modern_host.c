/*
 * A program as Visual C++ builds one, 32- or 64-bit, linked by an MSVC-style
 * linker against the zip's vornix_modern.lib. No C runtime: KERNEL32 alone.
 */
#include <vornix/vornix.h>

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static char document[1 << 20];

static void Put(const char *text) {
  unsigned long n = 0, written;
  while (text[n] != 0) ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static void PutNumber(unsigned long value) {
  char text[12];
  int i = 11;
  text[i] = 0;
  do {
    text[--i] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Put(text + i);
}

void start(void) {
  /* A wrong calling convention or import would end the program before it prints. */
  const int level = vornix_x86_64_level();
  const size_t size = vornix_describe(document, sizeof document);
  Put("level ");
  PutNumber((unsigned long)level);
  Put("\nhas sse2 ");
  PutNumber((unsigned long)vornix_has("sse2"));
  Put("\nhas avx_2 ");
  PutNumber((unsigned long)vornix_has("avx_2"));
  Put("\ndocument ");
  PutNumber((unsigned long)size);
  Put("\n");
  ExitProcess(size > 1 && size <= sizeof document && document[0] == '{' && document[size - 1] == 0 ? 0 : 3);
}
