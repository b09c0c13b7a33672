// The bare programs' JSON writer against the command's: every byte of the
// code page, escapes, and a record deeper than one level, parsed back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json_writer.h"
#include "report.h"

namespace vornix::bare {
namespace {

std::string g_out;
void Collect(const char* bytes, std::size_t n) { g_out.append(bytes, n); }

TEST(BareJsonWriter, EveryCodePageByteAsTheCommandConvertsIt) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string text = {'<', static_cast<char>(b), '>'};
    g_out.clear();
    JsonWriter json(Collect);
    json.BeginArray();
    json.String(text.data(), text.size());
    json.EndArray();
    json.Flush();
    EXPECT_EQ(nlohmann::json::parse(g_out), nlohmann::json::array({Cp1252ToUtf8(text)}));
  }
}

TEST(BareJsonWriter, NestedRecordsLongerThanItsBuffer) {
  g_out.clear();
  const std::string longText(1000, 'x');
  JsonWriter json(Collect);
  json.BeginObject();
  json.Key("name");
  json.String(longText.c_str());
  json.Key("signature");
  json.BeginObject();
  json.Key("family");
  json.Integer(-2147483647 - 1);
  json.Key("model");
  json.Integer(15);
  json.EndObject();
  json.Key("elements");
  json.BeginArray();
  json.EndArray();
  json.Key("clockMhz");
  json.Null();
  json.EndObject();
  json.Flush();
  EXPECT_EQ(g_out.back(), '\n');
  const nlohmann::json expected = {{"name", longText},
                                   {"signature", {{"family", -2147483647 - 1}, {"model", 15}}},
                                   {"elements", nlohmann::json::array()},
                                   {"clockMhz", nullptr}};
  EXPECT_EQ(nlohmann::json::parse(g_out), expected);
}

}  // namespace
}  // namespace vornix::bare
