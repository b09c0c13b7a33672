#pragma once

namespace vornix {

// The About text: five lines, each but the last followed by blank, line
// feed, blank.
const char* AboutMessage();

}  // namespace vornix
