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

#if defined(VORNIX_HAVE_ZLIB)
std::string Gunzip(std::string& bytes, std::size_t limit) {
  z_stream s{};
  // 15 + 32: the largest window, with the gzip header detected and checked.
  if (inflateInit2(&s, 15 + 32) != Z_OK) return "cannot start zlib";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<Bytef*>(bytes.data());
  s.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    s.avail_out = static_cast<uInt>(out.size() - used);
    status = inflate(&s, Z_NO_FLUSH);
    used = out.size() - s.avail_out;
    if (status == Z_STREAM_END) {
      if (s.avail_in == 0) break;
      inflateReset(&s);  // gzip allows members one after the other
      continue;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && s.avail_out == 0)) break;
    if (s.avail_in == 0 && s.avail_out != 0) {
      status = Z_DATA_ERROR;  // the stream ends before its end
      break;
    }
  }
  const std::string why = s.msg != nullptr ? s.msg : "the stream is cut short";
  inflateEnd(&s);
  if (used <= limit && status != Z_STREAM_END) return "not a readable gzip stream (" + why + ")";
  out.resize(used);
  bytes.swap(out);
  return "";
}
#endif

#if defined(VORNIX_HAVE_LZMA)
std::string Unxz(std::string& bytes, std::size_t limit) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return "cannot start liblzma";
  std::string out;
  std::size_t used = 0;
  s.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  s.avail_in = bytes.size();
  lzma_ret status = LZMA_OK;
  while (used <= limit) {
    if (used == out.size()) Grow(out, used, limit);
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    s.avail_out = out.size() - used;
    status = lzma_code(&s, LZMA_FINISH);
    used = out.size() - s.avail_out;
    if (status != LZMA_OK) break;
  }
  lzma_end(&s);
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
