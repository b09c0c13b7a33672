// Row types for the model-name tables, and their look-ups.
//
// A row names the processors of a range of models, either for one stepping
// or, with kAnyStepping, for every stepping no other row of that model
// names. A null name means the table assigns nothing there, so the name
// stays "Unknown".
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix::names {

inline constexpr std::int8_t kAnyStepping = -1;

struct Models {
  std::uint8_t first, last;
  constexpr Models(int model) : first(static_cast<std::uint8_t>(model)), last(static_cast<std::uint8_t>(model)) {}
  constexpr Models(int from, int to) : first(static_cast<std::uint8_t>(from)), last(static_cast<std::uint8_t>(to)) {}
  constexpr bool Holds(std::uint32_t model) const { return first <= model && model <= last; }
  constexpr bool Overlaps(Models o) const { return first <= o.last && o.first <= last; }
};

inline constexpr Models kAnyModel{0, 15};

// One family's table: by model and stepping.
struct ModelRow {
  Models models;
  std::int8_t stepping;
  const char* name;
};

// A maker's table: by family and model, every stepping alike.
struct FamilyRow {
  std::uint8_t family;
  Models models;
  const char* name;
};

// A byte range of a device register.
struct ByteRow {
  std::uint8_t first, last;
  const char* name;
};

template <std::size_t N>
constexpr const char* Lookup(const ModelRow (&rows)[N], std::uint32_t model, std::uint32_t stepping) {
  const ModelRow* other = nullptr;
  for (const ModelRow& row : rows) {
    if (!row.models.Holds(model)) continue;
    if (row.stepping == static_cast<std::int32_t>(stepping)) return row.name;
    if (row.stepping == kAnyStepping && other == nullptr) other = &row;
  }
  return other != nullptr ? other->name : nullptr;
}

template <std::size_t N>
constexpr const char* Lookup(const FamilyRow (&rows)[N], std::uint32_t family, std::uint32_t model) {
  for (const FamilyRow& row : rows) {
    if (row.family == family && row.models.Holds(model)) return row.name;
  }
  return nullptr;
}

template <std::size_t N>
constexpr const char* Lookup(const ByteRow (&rows)[N], std::uint32_t value) {
  for (const ByteRow& row : rows) {
    if (row.first <= value && value <= row.last) return row.name;
  }
  return nullptr;
}

// No two rows may answer the same question: one of them could never win.
template <std::size_t N>
constexpr bool NoSharedKey(const ModelRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].models.first > rows[i].models.last || rows[i].models.last > 15) return false;
    if (rows[i].stepping < kAnyStepping || rows[i].stepping > 15) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].models.Overlaps(rows[j].models) && rows[i].stepping == rows[j].stepping) return false;
    }
  }
  return true;
}

template <std::size_t N>
constexpr bool NoSharedKey(const FamilyRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].models.first > rows[i].models.last || rows[i].models.last > 15) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].family == rows[j].family && rows[i].models.Overlaps(rows[j].models)) return false;
    }
  }
  return true;
}

// Ranges in ascending order, each starting where the last ended.
template <std::size_t N>
constexpr bool Contiguous(const ByteRow (&rows)[N], std::uint8_t first, std::uint8_t last) {
  unsigned next = first;
  for (const ByteRow& row : rows) {
    if (row.first != next || row.last < row.first) return false;
    next = row.last + 1u;
  }
  return next == last + 1u;
}

}  // namespace vornix::names
