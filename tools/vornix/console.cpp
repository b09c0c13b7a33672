#include "console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vornix {
namespace {

// The reason of the first write that fell short: by the time the output is
// flushed at the end, errno tells nothing of it any more.
int g_firstWriteError = 0;

void Write(const std::string& bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && g_firstWriteError == 0) {
    g_firstWriteError = errno;
  }
}

}  // namespace


bool LocaleIsUtf8() {
#if defined(_WIN32)
  return true;  // the console takes UTF-16 of it, files and pipes UTF-8
#endif
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c) {
      if (*c != '-') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return lower.find("utf8") != std::string::npos;
  }
  return false;
}

std::string PlainAscii(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += utf8[i++];
      continue;
    }
    // One code point: its lead byte and the continuation bytes after it.
    std::size_t n = 1;
    while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
    const std::string_view point(utf8.data() + i, n);
    out += point == "\u00D7" ? "x" : point == "\u00B5" ? "u" : "?";
    i += n;
  }
  return out;
}

#if defined(_WIN32)

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

namespace {

// Consoles before Windows 8 refuse a single write of more than about 64 KB.
constexpr std::size_t kConsoleChunk = 8192;

bool WriteConsoleText(HANDLE console, const std::wstring& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = ConsoleChunk(text.data(), text.size(), at, kConsoleChunk);
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

}  // namespace

void WriteOut(const std::string& utf8) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    std::fflush(stdout);
    if (WriteConsoleText(out, Utf8ToWide(utf8))) return;
  }
  Write(utf8);
}

#else

void WriteOut(const std::string& utf8) { Write(utf8); }

#endif

int FirstWriteError() { return g_firstWriteError; }

}  // namespace vornix
