#include "compressed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(VORNIX_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(VORNIX_HAVE_LZMA)
#include <lzma.h>
#endif
#if defined(VORNIX_ZLIB_SONAME) || defined(VORNIX_LZMA_SONAME)
#include <dlfcn.h>
#endif

namespace vornix {
namespace {

bool StartsWith(const std::string& bytes, const char* magic, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// Output grows by doubling up to the limit and one byte beyond it.
std::size_t Grow(std::string& out, std::size_t used, std::size_t limit) {
  const std::size_t want = std::min(limit + 1, std::max<std::size_t>(2 * out.size(), 65536));
  out.resize(want);
  return want - used;
}

// The libraries are loaded when a compressed dump is first read, not at
// every start of the command, where the build names their shared objects;
// a machine without one still reads the other dumps. Elsewhere they are
// linked in.
#if defined(VORNIX_ZLIB_SONAME) || defined(VORNIX_LZMA_SONAME)
template <typename Fn>
bool Bind(void* handle, Fn& fn, const char* name) {
  fn = handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
  return fn != nullptr;
}
#endif

#if defined(VORNIX_HAVE_ZLIB)
struct Zlib {
  decltype(&inflateInit2_) init = nullptr;
  decltype(&inflate) step = nullptr;
  decltype(&inflateReset) reset = nullptr;
  decltype(&inflateEnd) end = nullptr;
  std::string error;
  Zlib() {
#if defined(VORNIX_ZLIB_SONAME)
    void* h = dlopen(VORNIX_ZLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!Bind(h, init, "inflateInit2_") || !Bind(h, step, "inflate") || !Bind(h, reset, "inflateReset") ||
        !Bind(h, end, "inflateEnd")) {
      error = "cannot load " VORNIX_ZLIB_SONAME;
    }
#else
    init = &inflateInit2_, step = &inflate, reset = &inflateReset, end = &inflateEnd;
#endif
  }
};

std::string Gunzip(std::string& bytes, std::size_t limit) {
  static const Zlib z;  // once, whichever thread reads the first
  if (!z.error.empty()) return "compressed with gzip, but " + z.error;
  z_stream s{};
  // 15 + 32: the largest window, with the gzip header detected and checked.
  if (z.init(&s, 15 + 32, ZLIB_VERSION, static_cast<int>(sizeof s)) != Z_OK) return "cannot start zlib";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<Bytef*>(bytes.data());
  s.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    s.avail_out = static_cast<uInt>(out.size() - used);
    status = z.step(&s, Z_NO_FLUSH);
    used = out.size() - s.avail_out;
    if (status == Z_STREAM_END) {
      if (s.avail_in == 0) break;
      z.reset(&s);  // gzip allows members one after the other
      continue;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && s.avail_out == 0)) break;
    if (s.avail_in == 0 && s.avail_out != 0) {
      status = Z_DATA_ERROR;  // the stream ends before its end
      break;
    }
  }
  const std::string why = s.msg != nullptr ? s.msg : "the stream is cut short";
  z.end(&s);
  if (used <= limit && status != Z_STREAM_END) return "not a readable gzip stream (" + why + ")";
  out.resize(used);
  bytes.swap(out);
  return "";
}
#endif

#if defined(VORNIX_HAVE_LZMA)
struct Lzma {
  decltype(&lzma_stream_decoder) decoder = nullptr;
  decltype(&lzma_code) code = nullptr;
  decltype(&lzma_end) end = nullptr;
  std::string error;
  Lzma() {
#if defined(VORNIX_LZMA_SONAME)
    void* h = dlopen(VORNIX_LZMA_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!Bind(h, decoder, "lzma_stream_decoder") || !Bind(h, code, "lzma_code") || !Bind(h, end, "lzma_end")) {
      error = "cannot load " VORNIX_LZMA_SONAME;
    }
#else
    decoder = &lzma_stream_decoder, code = &lzma_code, end = &lzma_end;
#endif
  }
};

std::string Unxz(std::string& bytes, std::size_t limit) {
  static const Lzma x;
  if (!x.error.empty()) return "compressed with xz, but " + x.error;
  lzma_stream s = LZMA_STREAM_INIT;
  if (x.decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return "cannot start liblzma";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  s.avail_in = bytes.size();
  lzma_ret status = LZMA_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    s.avail_out = out.size() - used;
    status = x.code(&s, LZMA_FINISH);
    used = out.size() - s.avail_out;
    if (status != LZMA_OK) break;
  }
  x.end(&s);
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
  if (StartsWith(bytes, "\xFD" "7zXZ\0", 6)) {
#if defined(VORNIX_HAVE_LZMA)
    return Unxz(bytes, limit);
#else
    return "compressed with xz, which this build of vornix does not read";
#endif
  }
  return "";
}

}  // namespace vornix
