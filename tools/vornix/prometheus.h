// vornix --prometheus: the processor as the node exporter's textfile
// collector reads it (Prometheus's text exposition format, 0.0.4).
#pragma once

#include <string>

#include "api/pass.h"

namespace vornix {

// A label value as the exposition format quotes it: backslash, double quote
// and line feed escaped; everything else (UTF-8) as it is.
std::string PrometheusLabelValue(const std::string& utf8);

// vornix_processor_info{...} 1, the counts as gauges and one
// vornix_flag{flag="..."} 1 per flag, each family with # HELP and # TYPE.
std::string PrometheusText(const Report& report);

}  // namespace vornix
