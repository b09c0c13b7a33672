/*
 * Streams JSON through a fixed buffer to a sink, which receives the bytes when the buffer is full
 * or Flush is called. Values pass through BeforeValue first, which sets commas from one flag per
 * nesting level; after a key it sets none, since the key already took the comma.
 */
#include "json_writer.h"

#include "base/cp1252.h"
#include "base/text.h"

namespace vornix::bare {
namespace {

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
  // Depth 0 means the outermost value is complete. Its bytes may still wait in the buffer until
  // Flush.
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
  } else {
    // Three bytes are enough: the characters of Windows-1252 all lie below U+10000.
    char bytes[3];
    const int n = EncodeUtf8(c, bytes);
    for (int i = 0; i < n; ++i) Put(bytes[i]);
  }
}

void JsonWriter::String(const char* text, std::size_t n) {
  BeforeValue();
  Put('"');
  for (std::size_t i = 0; i < n; ++i) {
    PutCodePoint(Cp1252CodePoint(static_cast<unsigned char>(text[i])));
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
