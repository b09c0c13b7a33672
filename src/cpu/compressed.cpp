/*
 * Tells gzip and xz data by their leading bytes and swaps the caller's bytes for the unpacked
 * ones, or returns the reason in words. UnpackCompressed picks the format; Gunzip or Unxz then
 * takes a table of library functions, loaded or linked according to the build, and runs a decode
 * loop into a growing buffer. A table whose `missing` text is set must not be called through, so
 * both look there first. The loops stop once the output passes the limit and still report success,
 * which leaves the refusal to the caller's size check.
 */
#include "cpu/compressed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(VORNIX_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(VORNIX_HAVE_LZMA)
#include <lzma.h>
#endif
#if defined(VORNIX_LOAD_COMPRESSORS)
#include <dlfcn.h>
#endif

namespace vornix {
namespace {

bool StartsWith(const std::string& bytes, const char* magic, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Output grows by doubling up to the limit and one byte beyond it.
std::size_t Grow(std::string& out, std::size_t used, std::size_t limit) {
  // With a limit of 100000 the buffer goes from 0 to 65536 to 100001 bytes. The decode loops call
  // this only when the buffer is full and `used` is within the limit, so each call adds at least
  // one byte of room.
  const std::size_t want = std::min(limit + 1, std::max<std::size_t>(2 * out.size(), 65536));
  out.resize(want);
  return want - used;
}

#if defined(VORNIX_LOAD_COMPRESSORS)
// Loaded at the first compressed dump, not at start: only a replay of one
// needs them, and every run of the command would map them otherwise.
// Never closed, since another thread may be unpacking with them.
void* Open(const char* soname, std::string& missing) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    missing = std::string(soname) + " cannot be loaded (" + (why != nullptr ? why : "not found") + ")";
  }
  return library;
}

template <typename Function>
void Find(void* library, const char* name, Function& function, std::string& missing) {
  if (library == nullptr) return;
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && missing.empty()) missing = std::string(name) + " is not in the library";
}
#endif

#if defined(VORNIX_HAVE_ZLIB)
struct Zlib {
  // inflateInit2 is a macro in zlib.h; this is the function behind it, which also takes the
  // header's version and the size of z_stream.
  decltype(&::inflateInit2_) init2 = nullptr;
  decltype(&::inflate) inflate = nullptr;
  decltype(&::inflateReset) reset = nullptr;
  decltype(&::inflateEnd) end = nullptr;
  std::string missing;  // why zlib cannot be had, or empty
};

const Zlib& ZlibCalls() {
#if defined(VORNIX_LOAD_COMPRESSORS)
  // Filled once, by whichever thread comes first while others wait; a failed load is kept too and
  // not tried again.
  static const Zlib calls = [] {
    Zlib z;
    void* library = Open("libz.so.1", z.missing);
    Find(library, "inflateInit2_", z.init2, z.missing);
    Find(library, "inflate", z.inflate, z.missing);
    Find(library, "inflateReset", z.reset, z.missing);
    Find(library, "inflateEnd", z.end, z.missing);
    return z;
  }();
#else
  static const Zlib calls{&::inflateInit2_, &::inflate, &::inflateReset, &::inflateEnd, {}};
#endif
  return calls;
}

std::string Gunzip(std::string& bytes, std::size_t limit) {
  const Zlib& zlib = ZlibCalls();
  if (!zlib.missing.empty()) return "compressed with gzip, but " + zlib.missing;
  z_stream s{};
  // 15 + 32: the largest window, with the gzip header detected and checked.
  if (zlib.init2(&s, 15 + 32, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return "cannot start zlib";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<Bytef*>(bytes.data());
  s.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    s.avail_out = static_cast<uInt>(out.size() - used);
    status = zlib.inflate(&s, Z_NO_FLUSH);
    used = out.size() - s.avail_out;
    if (status == Z_STREAM_END) {
      if (s.avail_in == 0) break;
      // The reset leaves next_in and avail_in alone, so decoding goes on at the next member's
      // header and its output follows the last one's. Trailing bytes that are no gzip member end
      // in an error.
      zlib.reset(&s);  // gzip allows members one after the other
      continue;
    }
    // Z_BUF_ERROR only means that no progress was possible; with the output full, the next pass
    // makes room and goes on.
    if (status != Z_OK && !(status == Z_BUF_ERROR && s.avail_out == 0)) break;
    // With the output full, zlib may still hold bytes to hand over, so only input used up with
    // room to spare counts as cut short.
    if (s.avail_in == 0 && s.avail_out != 0) {
      status = Z_DATA_ERROR;  // the stream ends before its end
      break;
    }
  }
  const std::string why = s.msg != nullptr ? s.msg : "the stream is cut short";
  zlib.end(&s);
  if (used <= limit && status != Z_STREAM_END) return "not a readable gzip stream (" + why + ")";
  // Cuts off the zero bytes never written to, which the dump reader would take for binary data.
  out.resize(used);
  bytes.swap(out);
  return "";
}
#endif

#if defined(VORNIX_HAVE_LZMA)
struct Lzma {
  decltype(&::lzma_stream_decoder) decoder = nullptr;
  decltype(&::lzma_code) code = nullptr;
  decltype(&::lzma_end) end = nullptr;
  std::string missing;  // why liblzma cannot be had, or empty
};

const Lzma& LzmaCalls() {
#if defined(VORNIX_LOAD_COMPRESSORS)
  static const Lzma calls = [] {
    Lzma x;
    void* library = Open("liblzma.so.5", x.missing);
    Find(library, "lzma_stream_decoder", x.decoder, x.missing);
    Find(library, "lzma_code", x.code, x.missing);
    Find(library, "lzma_end", x.end, x.missing);
    return x;
  }();
#else
  static const Lzma calls{&::lzma_stream_decoder, &::lzma_code, &::lzma_end, {}};
#endif
  return calls;
}

std::string Unxz(std::string& bytes, std::size_t limit) {
  const Lzma& lzma = LzmaCalls();
  if (!lzma.missing.empty()) return "compressed with xz, but " + lzma.missing;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma.decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return "cannot start liblzma";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  s.avail_in = bytes.size();
  lzma_ret status = LZMA_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    s.avail_out = out.size() - used;
    // With LZMA_CONCATENATED, LZMA_STREAM_END comes only once LZMA_FINISH says that no more input
    // follows. A stream cut short needs no test of its own here: liblzma answers LZMA_BUF_ERROR
    // when repeated calls make no progress.
    status = lzma.code(&s, LZMA_FINISH);
    used = out.size() - s.avail_out;
    if (status != LZMA_OK) break;
  }
  lzma.end(&s);
  if (used <= limit && status != LZMA_STREAM_END) {
    const char* why = status == LZMA_FORMAT_ERROR    ? "not the xz format"
                      : status == LZMA_OPTIONS_ERROR ? "options not supported"
                      : status == LZMA_BUF_ERROR     ? "the stream is cut short"
                      : status == LZMA_MEM_ERROR     ? "out of memory"
                                                     : "corrupt data";
    return std::string("not a readable xz stream (") + why + ")";
  }
  out.resize(used);
  bytes.swap(out);
  return "";
}
#endif

}  // namespace

std::string UnpackCompressed(std::string& bytes, std::size_t limit) {
  static_cast<void>(limit);  // unused where the build has neither library
  if (StartsWith(bytes, "\x1F\x8B", 2)) {
#if defined(VORNIX_HAVE_ZLIB)
    return Gunzip(bytes, limit);
#else
    return "compressed with gzip, which this build of vornix does not read";
#endif
  }
  // The literal is split because the 7 would otherwise be read as part of the hex escape. The
  // length is passed since the sixth byte is a zero.
  if (StartsWith(bytes, "\xFD" "7zXZ\0", 6)) {
#if defined(VORNIX_HAVE_LZMA)
    return Unxz(bytes, limit);
#elif defined(_WIN32)
    // Debian has no liblzma for MinGW.
    return "compressed with xz, which vornix on Windows does not read: unpack it (xz -d) or compress it with gzip";
#else
    return "compressed with xz, which this build of vornix does not read";
#endif
  }
  return "";
}

}  // namespace vornix
