// --help at 80 columns: every option's text wrapped under its own column,
// and the option's names as "-h, --help", which help2man turns into the man
// page's option lines.
#pragma once

#include <string>
#include <CLI/CLI.hpp>

#include "api/pass.h"

namespace vornix {

class HelpFormatter : public CLI::Formatter {
 public:
  // Where option texts start; a longer name puts its text on the next line.
  static constexpr std::size_t kTextColumn = 22;

  HelpFormatter() { column_width(kTextColumn); }

  std::string make_description(const CLI::App* app) const override {
    return Fit("", app->get_description(), 0) + "\n";
  }

  std::string make_footer(const CLI::App* app) const override {
    return app->get_footer().empty() ? "" : Fit("", app->get_footer(), 0);
  }

  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    std::string names = CLI::Formatter::make_option_name(opt, positional);
    for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2)) {
      names.insert(at + 1, " ");
    }
    return names;
  }

  // help2man reads an option's text after two blanks or on the next line.
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return Fit("  " + make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt),
               kTextColumn, kTerminalColumns, 2);
  }
};

}  // namespace vornix
