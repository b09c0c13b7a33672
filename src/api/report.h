// What the vornix command shows: one identification pass, as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "clock_report.h"
// The report's lines and its decoded view's texts, which the command's help
// and picture share.
#include "decoded_report.h"
#include "fit.h"
#include "processors_report.h"
#include "vornix/decoded.hpp"
#include "vornix/vornix.h"

namespace vornix {

struct Report {
  char modelName[VORNIX_MODEL_NAME_CAPACITY] = {};
  char vendorName[VORNIX_VENDOR_NAME_CAPACITY] = {};
  char vendorId[VORNIX_VENDOR_ID_CAPACITY] = {};
  CacheRecord l2Cache{};
  CacheRecord l1CodeCache{};
  CacheRecord l1DataCache{};
  TlbRecord tlb{};
  CacheRecord l3Cache{};
  SignatureRecord signature{};
  std::optional<std::string> clockMhz;  // empty when not measured
  std::optional<ClockReport> clock;     // the command's own figure
  std::uint32_t featureWord = 0;
  FeatureRecord features{};
  std::string brand;  // Windows-1252, blanks trimmed
  DecodedProcessor decoded;  // the view beside the legacy records
  ProcessorDetail detail;    // each logical processor, NUMA, frequencies
};

// Windows-1252 to UTF-8; the five unassigned bytes become U+FFFD.
std::string Cp1252ToUtf8(const std::string& text);

// Control bytes (C0 and DEL) as \x1b and the like, so that a recorded text
// cannot move the cursor, ring or recolour a terminal.
std::string ForTerminal(const std::string& text);

// The snapshot's 48 brand bytes up to the first zero, blanks trimmed.
std::string BrandText(const std::uint8_t (&brand)[48]);

// The version of docs/vornix.schema.json the JSON follows: raised when a
// key changes its meaning or goes, not when one is added.
inline constexpr int kSchemaVersion = 2;
// "version" (the tool's) and "schemaVersion".
void AddVersionJson(nlohmann::ordered_json& j);

// The report: today's processor and machine, the legacy record under
// "legacy", the versions.
std::string ToJson(const Report& report);
// --processors --json: "processors", "numaNodes", "frequencies" and the versions.
std::string ProcessorsToJson(const Report& report);
// --features: the decoded view's flags by name, then the legacy feature
// word: {"flags": [...], "legacy": {"features": {"word": ..., "CpuidPresent":
// 0 or 1, ...}}, "version", "schemaVersion"}, or the report's "Legacy
// features" and "Flags" lines.
std::string FeaturesToJson(const Report& report);
std::string FeaturesToText(const Report& report);
// The report; the legacy record's lines ("Legacy name" to "Legacy clock")
// at its end with `legacy`.
std::string ToText(const Report& report, bool legacy = false);
// ToJson's or FeaturesToJson's object as one line of JSON Lines, with the
// dump's file name first under "file".
std::string ToJsonLine(const std::string& json, const std::string& file);
// The same object on one line, without a file.
std::string JsonOnOneLine(const std::string& json);
// JSON Lines' record of a file that cannot be read: {"file": ..., "error": ...}.
std::string JsonErrorLine(const std::string& file, const std::string& error);

}  // namespace vornix
