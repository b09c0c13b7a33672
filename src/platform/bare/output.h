// What each bare platform supplies to the report, and what it runs.
#pragma once

#include <cstddef>

namespace vornix::bare {

// Every byte to the platform's output: standard output, or a debug port.
void Write(const char* bytes, std::size_t n);

// Identifies this processor and writes the JSON report; the exit status.
int ReportMain();

}  // namespace vornix::bare
