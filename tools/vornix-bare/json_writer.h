// A small JSON writer for the bare programs: a fixed buffer, no allocation,
// texts from Windows-1252 to UTF-8 on the way out. Nesting goes eight deep;
// the report needs two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornix::bare {

class JsonWriter {
 public:
  // Everything written goes to `sink` when the buffer fills and at Flush.
  explicit JsonWriter(void (*sink)(const char*, std::size_t)) : sink_(sink) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The next value's name inside an object.
  void Key(const char* name);

  // `n` Windows-1252 bytes, or up to the terminator.
  void String(const char* text, std::size_t n);
  void String(const char* text);
  void Integer(std::int32_t value);
  void Null();

  void Flush();

 private:
  static constexpr int kMaxDepth = 8;

  void Open(char bracket);
  void Close(char bracket);
  void BeforeValue();
  void Put(char c);
  void Put(const char* text);
  void PutCodePoint(std::uint32_t c);

  void (*sink_)(const char*, std::size_t);
  char buffer_[256] = {};
  std::size_t used_ = 0;
  int depth_ = 0;
  bool first_[kMaxDepth] = {};
  bool afterKey_ = false;
};

}  // namespace vornix::bare
