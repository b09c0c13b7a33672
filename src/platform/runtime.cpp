// The little the compiler expects of a C and C++ runtime, for the programs
// that link none (VORNIX.dll and the bare i386 builds): block moves it may emit for record copies, and the two
// symbols every class with virtual functions refers to.
#include <cstddef>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n-- != 0) d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

// No object of the library is ever destroyed through a pure virtual call.
void __cxa_pure_virtual() {
  for (;;) {
  }
}

}  // extern "C"

// The deleting destructors refer to these; nothing of the library is on
// the heap, so they are never called.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
