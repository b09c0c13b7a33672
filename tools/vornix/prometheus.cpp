#include "prometheus.h"

#include <nlohmann/json.hpp>

namespace vornix {

std::string PrometheusLabelValue(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// A JSON value as a label's text; null (unknown) is the empty value, which
// Prometheus treats as the label's absence.
std::string LabelText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return "";
}

void Family(std::string& out, const char* name, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " gauge\n";
}

}  // namespace

std::string PrometheusText(const Report& report) {
  // Read back from the JSON, so the labels are the JSON's values (UTF-8,
  // nulls where unknown) and the two never disagree.
  const nlohmann::json j = nlohmann::json::parse(ToJson(report));
  const nlohmann::json& sig = j["displaySignature"];
  const std::pair<const char*, nlohmann::json> labels[] = {
      {"vendor", j["vendorName"]},
      {"vendor_id", j["vendorId"]},
      {"brand", j["brand"]},
      {"family", sig["family"]},
      {"model", sig["model"]},
      {"stepping", sig["stepping"]},
      {"microarchitecture", j["microarchitecture"]},
      {"codename", j["codename"]},
      {"x86_64_level", j["x86_64Level"]},
      {"hypervisor", j["hypervisor"]},
  };
  std::string out;
  Family(out, "vornix_processor_info", "The processor vornix identified; its labels say which.");
  out += "vornix_processor_info{";
  bool first = true;
  for (const auto& [name, value] : labels) {
    out += std::string(first ? "" : ",") + name + "=\"" + PrometheusLabelValue(LabelText(value)) + "\"";
    first = false;
  }
  out += "} 1\n";
  const auto gauge = [&out](const char* name, const char* help, const nlohmann::json& value) {
    if (!value.is_number_integer()) return;  // unknown: no sample rather than a made-up 0
    Family(out, name, help);
    out += std::string(name) + " " + std::to_string(value.get<long long>()) + "\n";
  };
  const nlohmann::json& topology = j["topology"];
  gauge("vornix_logical_processors", "Logical processors the identification read.", j["logicalProcessors"]);
  gauge("vornix_packages", "Processor packages (sockets).", topology["packages"]);
  gauge("vornix_cores", "Processor cores, over every package.", topology["cores"]);
  gauge("vornix_threads", "Hardware threads, over every package.", topology["threads"]);
  Family(out, "vornix_flag", "A feature flag the processor has, one series per flag (Linux's names).");
  for (const nlohmann::json& flag : j["flags"]) {
    out += "vornix_flag{flag=\"" + PrometheusLabelValue(LabelText(flag)) + "\"} 1\n";
  }
  return out;
}

}  // namespace vornix
