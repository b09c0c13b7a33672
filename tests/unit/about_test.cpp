#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/about.h"
#include "api/framework.h"
#include "platform/platform.h"
#include "vornix/version.h"

namespace vornix {
namespace {

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

TEST(About, FiveLinesJoinedByBlankLineFeedBlank) {
  const std::string text = AboutMessage();
  const auto lines = Split(text, " \n ");
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos) << "a line feed outside the separators: " << line;
  }
  EXPECT_NE(lines[0].find("VORNIX"), std::string::npos);
  EXPECT_NE(lines[0].find(VORNIX_VERSION_STRING), std::string::npos);
  EXPECT_NE(lines[2].find("(" VORNIX_TEST_CONTACT ")"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

// Records what would have been shown.
class CapturingPlatform final : public Platform {
 public:
  PriorityValue GetProcessPriority() override { return 0; }
  PriorityValue GetThreadPriority() override { return 0; }
  void SetProcessPriority(PriorityValue) override {}
  void SetThreadPriority(PriorityValue) override {}
  PriorityValue HighestProcessPriority() override { return 0; }
  PriorityValue HighestThreadPriority() override { return 0; }
  void Sleep(unsigned) override {}
  void ShowMessage(const char* c, const char* t) override {
    caption = c;
    text = t;
  }
  std::string caption, text;
};

TEST(About, TheCaptionIsTheModulesFileNameWithoutExtension) {
  CapturingPlatform platform;
  Application::Current().MessageBox(AboutMessage(), platform);
  // These tests link the library in, so the module is the test program.
  EXPECT_EQ(platform.caption, "unit_tests");
  EXPECT_EQ(platform.text, AboutMessage());
}

}  // namespace
}  // namespace vornix
