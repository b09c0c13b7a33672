// Writing the command's answers to standard output.
#pragma once

#include <cstddef>
#include <string>

namespace vornix {

// Writes UTF-8 text to stdout. A Windows console gets it as UTF-16 through
// WriteConsoleW, so it shows right whatever the console's code page; files
// and pipes get the UTF-8 bytes as they are.
void WriteOut(const std::string& utf8);
// errno of the first WriteOut that could not write everything; 0 for none.
int FirstWriteError();

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG, the first one
// set) is UTF-8; unset is the C locale, ASCII. Always on Windows, whose
// console WriteOut writes in UTF-16.
bool LocaleIsUtf8();
// The report's text for a reader whose character set is not UTF-8: plain
// ASCII, "x" for "×", "u" for "µ", "?" for the rest.
std::string PlainAscii(const std::string& utf8);

// How many UTF-16 units of `text` (`size` in all) from `at` on one console
// write takes: at most `limit`, and never ending between a surrogate pair's
// halves, which the console would show as two unknown characters.
template <typename Unit>
std::size_t ConsoleChunk(const Unit* text, std::size_t size, std::size_t at, std::size_t limit) {
  std::size_t n = size - at < limit ? size - at : limit;
  const auto last = static_cast<unsigned>(text[at + n - 1]);
  if (n > 1 && at + n < size && last >= 0xD800 && last <= 0xDBFF) --n;
  return n;
}

#if defined(_WIN32)
// UTF-8 to UTF-16, a malformed byte as U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
#endif

}  // namespace vornix
