#include "fit.h"

#include "report.h"

namespace vornix {
namespace {

bool Continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes of the first `columns` code points.
std::size_t PrefixBytes(std::string_view utf8, std::size_t columns) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < utf8.size(); ++i) {
    if (!Continues(utf8[i]) && seen++ == columns) break;
  }
  return i;
}

class Filler {
 public:
  Filler(std::string_view head, std::size_t indent, std::size_t width, std::size_t gap, bool atCommas)
      : indent_(indent < width ? indent : 0), width_(width), atCommas_(atCommas), line_(head), used_(Columns(head)) {
    if (used_ > 0 && used_ + gap > indent_) Flush();
    Pad();
  }

  void Word(std::string_view word) {
    std::size_t columns = Columns(word);
    if (!empty_ && used_ + 1 + columns > width_) {
      // "..., fully associative, shared by 2" breaks before "shared", not
      // before "by", where the line is at least half full there.
      std::string carry;
      if (phrase_ > 0 && phrase_ < line_.size() && phraseColumn_ - indent_ >= (width_ - indent_) / 2) {
        carry = line_.substr(phrase_);
        line_.resize(phrase_);
      }
      Flush();
      Pad();
      if (!carry.empty()) {
        line_ += carry;
        used_ += Columns(carry);
        empty_ = false;
        if (used_ + 1 + columns > width_) {
          Flush();
          Pad();
        }
      }
    }
    if (!empty_) {
      line_ += ' ';
      ++used_;
    }
    while (used_ + columns > width_) {
      const std::size_t cut = PrefixBytes(word, width_ - used_);
      line_.append(word.substr(0, cut));
      Flush();
      Pad();
      word.remove_prefix(cut);
      columns = Columns(word);
    }
    line_.append(word);
    used_ += columns;
    empty_ = false;
    if (atCommas_ && word.back() == ',') {
      phrase_ = line_.size() + 1;
      phraseColumn_ = used_ + 1;
    }
  }

  void Paragraph() {
    if (!empty_) Flush();
    out_ += '\n';
    Pad();
  }

  std::string Finish() {
    if (!empty_ || out_.empty()) Flush();
    return out_;
  }

 private:
  void Flush() {
    const std::size_t end = line_.find_last_not_of(' ');
    out_.append(line_, 0, end == std::string::npos ? 0 : end + 1);
    out_ += '\n';
    line_.clear();
    used_ = 0;
    empty_ = true;
    phrase_ = 0;
  }

  void Pad() {
    line_.append(indent_ - used_, ' ');
    used_ = indent_;
  }

  std::size_t indent_, width_;
  bool atCommas_;
  std::string line_;
  std::size_t phrase_ = 0, phraseColumn_ = 0;  // where the line's last phrase after a comma starts
  std::size_t used_;
  bool empty_ = true;
  std::string out_;
};

}  // namespace

std::size_t Columns(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += Continues(c) ? 0 : 1;
  return n;
}

std::string Fit(std::string_view head, std::string_view text, std::size_t indent, std::size_t width,
                std::size_t gap, bool atCommas) {
  Filler filler(head, indent, width, gap, atCommas);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find_first_of(" \n", at);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > at) filler.Word(text.substr(at, end - at));
    at = end;
    if (at < text.size() && text.compare(at, 2, "\n\n") == 0) {
      filler.Paragraph();
      at = text.find_first_not_of('\n', at);
      if (at == std::string_view::npos) break;
    } else {
      ++at;
    }
  }
  return filler.Finish();
}

std::string ReportLine(std::string_view label, const std::string& value) {
  return Fit(label, ForTerminal(value), kValueColumn, kTerminalColumns, 1, true);
}

std::string ReportLines(std::string_view label, const std::vector<std::string>& values, std::string_view none) {
  if (values.empty()) return ReportLine(label, std::string(none));
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += ReportLine(i == 0 ? label : "", values[i]);
  return out;
}

std::string ReportWords(std::string_view label, const std::vector<std::string>& words, std::string_view none) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return ReportLine(label, joined.empty() ? std::string(none) : joined);
}

}  // namespace vornix
