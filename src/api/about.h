#pragma once

#include <string>

namespace vornix {

// The About text: five lines, each but the last followed by blank, line
// feed, blank.
std::string AboutMessage();

}  // namespace vornix
