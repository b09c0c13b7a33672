#include "json_writer.h"

#include "base/text.h"

namespace vornix::bare {
namespace {

// 0x80 to 0x9F; zero marks the bytes Windows-1252 leaves unassigned. The
// rest of the code page is Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void JsonWriter::Put(char c) {
  if (used_ == sizeof buffer_) Flush();
  buffer_[used_++] = c;
}

void JsonWriter::Put(const char* text) {
  while (*text != '\0') Put(*text++);
}

void JsonWriter::Flush() {
  if (used_ != 0) sink_(buffer_, used_);
  used_ = 0;
}

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ > 0 && depth_ <= kMaxDepth) {
    if (!first_[depth_ - 1]) Put(',');
    first_[depth_ - 1] = false;
  }
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  Put(bracket);
  if (depth_ < kMaxDepth) first_[depth_] = true;
  ++depth_;
}

void JsonWriter::Close(char bracket) {
  --depth_;
  Put(bracket);
  if (depth_ == 0) Put('\n');
}

void JsonWriter::Key(const char* name) {
  String(name);
  Put(':');
  afterKey_ = true;
}

void JsonWriter::PutCodePoint(std::uint32_t c) {
  if (c == '"' || c == '\\') {
    Put('\\');
    Put(static_cast<char>(c));
  } else if (c < 0x20) {
    Put("\\u00");
    Put(kHex[c >> 4]);
    Put(kHex[c & 0xF]);
  } else if (c < 0x80) {
    Put(static_cast<char>(c));
  } else if (c < 0x800) {
    Put(static_cast<char>(0xC0 | (c >> 6)));
    Put(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    Put(static_cast<char>(0xE0 | (c >> 12)));
    Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    Put(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void JsonWriter::String(const char* text, std::size_t n) {
  BeforeValue();
  Put('"');
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80 && b < 0xA0) {
      const std::uint16_t c = kHighControls[b - 0x80];
      PutCodePoint(c != 0 ? c : 0xFFFD);
    } else {
      PutCodePoint(b);
    }
  }
  Put('"');
}

void JsonWriter::String(const char* text) { String(text, TextLength(text)); }

void JsonWriter::Integer(std::int32_t value) {
  BeforeValue();
  char digits[kDecimalCapacity];
  FormatDecimal(value, digits);
  Put(digits);
}

void JsonWriter::Null() {
  BeforeValue();
  Put("null");
}

}  // namespace vornix::bare
