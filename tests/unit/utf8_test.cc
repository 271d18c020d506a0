#include "policy/base/utf8.h"

#include <gtest/gtest.h>

#include "policy/base/debug_text.h"

namespace zelvo {
namespace {

TEST(Utf8Test, FaultsAndTheirMessages) {
  struct Case {
    std::string bytes;
    const char* message;  // nullptr: valid
  };
  const Case cases[] = {
      {"plain /a/é/日本", nullptr},
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xc3", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    auto fault = find_utf8_fault(c.bytes);
    if (!c.message) {
      EXPECT_FALSE(fault) << c.bytes;
      continue;
    }
    ASSERT_TRUE(fault) << c.message;
    EXPECT_EQ(utf8_fault_message(*fault), c.message);
  }
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8_lossy("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\xe2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_lossy("\xc3"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("ok \xEF\xBF\xBD"), "ok \xEF\xBF\xBD");
}

TEST(DebugTextTest, Escapes) {
  EXPECT_EQ(debug_quoted("a\"b\\c\td\re\nf"), "\"a\\\"b\\\\c\\td\\re\\nf\"");
  EXPECT_EQ(debug_quoted(std::string("x\0y", 3)), "\"x\\0y\"");
  EXPECT_EQ(debug_quoted("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(debug_quoted("é日"), "\"é日\"");
  // Long plain runs are scanned eight bytes at a time: each kind of byte that
  // ends a run, found inside a word.
  EXPECT_EQ(debug_quoted("/usr/lib/x86_64/a\"b/0123456789\x7f/abcdefgh\\z/0123456\xc3\xa9/01234567\t/tail"),
            "\"/usr/lib/x86_64/a\\\"b/0123456789\\u{7f}/abcdefgh\\\\z/0123456\xc3\xa9/01234567\\t/tail\"");
  EXPECT_EQ(debug_quoted("/0123456789abcdef\xff"), "\"/0123456789abcdef\xEF\xBF\xBD\"");
}

// Each byte that ends a plain run, at every position of texts of 1 to 40
// bytes: the scans by sixteen, by eight, over the overlapping last sixteen
// and byte by byte all find it.
TEST(DebugTextTest, EveryPositionOfAnEscapedByte) {
  const struct {
    char byte;
    std::string_view shown;
  } kEscaped[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\t', "\\t"}, {'\x7f', "\\u{7f}"}, {'\x01', "\\u{1}"}};
  for (size_t size = 1; size <= 40; ++size) {
    const std::string plain(size, 'p');
    EXPECT_TRUE(debug_plain(plain)) << size;
    EXPECT_EQ(debug_quoted(plain), "\"" + plain + "\"") << size;
    for (size_t at = 0; at < size; ++at) {
      for (const auto& e : kEscaped) {
        std::string text = plain;
        text[at] = e.byte;
        EXPECT_FALSE(debug_plain(text)) << size << " " << at;
        EXPECT_EQ(debug_quoted(text),
                  "\"" + plain.substr(0, at) + std::string(e.shown) + plain.substr(at + 1) + "\"")
            << size << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace zelvo
