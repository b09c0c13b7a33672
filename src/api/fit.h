// Lines that fit a terminal: the report's labelled values, --help's options.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

// The width every line the command writes for a reader keeps to.
inline constexpr std::size_t kTerminalColumns = 80;
// Where the report's values start.
inline constexpr std::size_t kValueColumn = 18;

// `head`, then `text` from column `indent` on, broken at blanks so that no
// line passes `width` columns; continuation lines start at `indent` too. A
// head that leaves fewer than `gap` blanks before `indent` stands on a line of
// its own. In `text` a line end is a blank and an empty line starts a new
// paragraph; a word longer than the room is cut. With `atCommas` a line
// rather breaks after a comma, where that leaves it at least half full.
// Columns are UTF-8 code points. Every line ends with '\n'.
std::string Fit(std::string_view head, std::string_view text, std::size_t indent,
                std::size_t width = kTerminalColumns, std::size_t gap = 1, bool atCommas = false);

// One line of the report: the label, then the value at kValueColumn, with
// control bytes escaped (see ForTerminal) and continuations under the value.
std::string ReportLine(std::string_view label, const std::string& value);
// Several values under one label, each on lines of its own; `none` when empty.
std::string ReportLines(std::string_view label, const std::vector<std::string>& values, std::string_view none);
// Words (flag names) under one label, as many to a line as fit.
std::string ReportWords(std::string_view label, const std::vector<std::string>& words, std::string_view none);

// Display columns of UTF-8 text.
std::size_t Columns(std::string_view utf8);

}  // namespace vornix
