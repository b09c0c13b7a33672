#include "console.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vornix {

#if defined(_WIN32)

std::string Utf8ToCodePage(const std::string& utf8, unsigned codePage) {
  if (utf8.empty() || codePage == CP_UTF8) return utf8;
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), wide);
  const int narrow = WideCharToMultiByte(codePage, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
  return out;
}

void WriteOut(const std::string& utf8) {
  DWORD mode;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  const std::string bytes = console ? Utf8ToCodePage(utf8, GetConsoleOutputCP()) : utf8;
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

#else

void WriteOut(const std::string& utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

#endif

}  // namespace vornix
