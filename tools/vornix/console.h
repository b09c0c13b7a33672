// Writing the command's answers to standard output.
#pragma once

#include <string>

namespace vornix {

// Writes UTF-8 text to stdout. A Windows console gets it in its own output
// code page (UTF-8 when the console is set to 65001); files and pipes get
// the UTF-8 bytes as they are.
void WriteOut(const std::string& utf8);

#if defined(_WIN32)
// UTF-8 to the given Windows code page; a character it lacks becomes
// Windows' look-alike (T for the trade mark sign in 437) or '?'.
std::string Utf8ToCodePage(const std::string& utf8, unsigned codePage);
#endif

}  // namespace vornix
