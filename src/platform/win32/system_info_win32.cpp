// Windows tells none of it the way the command asks: the processors' own
// answers stand alone.
#include "platform/system_info.h"

namespace vornix {

SystemProcessors ReadSystemProcessors(const std::string&, PlacesRead) { return {}; }

void CompletePlaces(SystemProcessors&) {}

std::optional<std::vector<unsigned>> ReadOnlineProcessors(const std::string&) { return std::nullopt; }

}  // namespace vornix
