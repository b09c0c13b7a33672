// Writing the command's answers to standard output.
#pragma once

#include <string>

namespace vornix {

// Writes UTF-8 text to stdout. A Windows console gets it as UTF-16 through
// WriteConsoleW, so it shows right whatever the console's code page; files
// and pipes get the UTF-8 bytes as they are.
void WriteOut(const std::string& utf8);

#if defined(_WIN32)
// UTF-8 to UTF-16, a malformed byte as U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
#endif

}  // namespace vornix
