/*
 * Checks check_policy_text_value and check_policy_text_values. They refuse a value holding a
 * double quote, a backslash or a control byte (below 0x20, or 0x7F) with an InvalidParam error,
 * and accept everything else. Accepted values include spaces, shell characters, bytes above 0x7F
 * and the empty string. Through the filectl deliverable's error table a refusal maps to -1, and
 * its message quotes the value in escaped form.
 */
#include "policy/scene/text_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filectl/filectl_deliverable.h"
#include "policy/scene/error_codes.h"

namespace zelvo {
namespace {

using ::testing::HasSubstr;

// Every byte that could end a quoted value or start a new line of the policy
// text is refused wherever it stands; everything else passes, multibyte
// UTF-8 included.
TEST(PolicyTextValueTest, RefusedAndAcceptedValues) {
  struct Case {
    std::string value;
    const char* reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {"/srv/in\"", "a double quote"},
      {"\"", "a double quote"},
      {"pkg\\x", "a backslash"},
      {std::string("/a\0b", 4), "a control character"},
      {"/a\x01", "a control character"},
      {"\x1F/a", "a control character"},
      {"/a\x7F", "a control character"},
      {"/srv/in\ndynamic bool filectl = false\n#", "a control character"},
      {"/a\tb", "a control character"},
      {"/a\rb", "a control character"},
      {"/srv/ünïcødé/日本/😀", nullptr},
      {"/srv/with space", nullptr},
      {" ", nullptr},
      {"~user/$HOME/a'b", nullptr},
      {"\x7E", nullptr},
      {"\x80\xFF", nullptr},  // not the check's concern: bytes above 0x7F pass
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    Status s = check_policy_text_value(c.value);
    if (c.reason == nullptr) {
      EXPECT_TRUE(s.ok()) << s.error().chain_text();
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().root_is(SceneErrorKind::InvalidParam));
    EXPECT_THAT(s.error().chain_text(), HasSubstr(std::string("holds ") + c.reason));
    EXPECT_EQ(error_to_code(filectl::filectl_deliverable(), std::move(s)), -1);
  }
}

TEST(PolicyTextValueTest, MessageNamesTheValueEscaped) {
  Status s = check_policy_text_value("/srv/in\"\nx");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain_text(),
            "invalid parameter value \"/srv/in\\\"\\nx\" holds a double quote, which the policy text cannot carry");
}

TEST(PolicyTextValueTest, ListRefusedByItsFirstBadValue) {
  const std::vector<std::string> good = {"/a", "nginx", "/srv/data/*"};
  EXPECT_TRUE(check_policy_text_values(good).ok());
  EXPECT_TRUE(check_policy_text_values({}).ok());
  const std::vector<std::string> mixed = {"/a", "b\\c", "d\"e"};
  // "/a" passes, and "b\\c" is the first refused value, so the error names a backslash and "d\"e"
  // is never reported.
  Status s = check_policy_text_values(mixed);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error().chain_text(), HasSubstr("holds a backslash"));
}

}  // namespace
}  // namespace zelvo
