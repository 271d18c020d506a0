/*
 * Checks the binary forms made by encode_call_result, encode_dyn_vars and encode_section_changes,
 * which their decoders read back. The tests also cover the text and clone helpers for change
 * lists. Every form is built from little-endian fixed-width integers and from texts that carry a
 * 64-bit byte-count prefix. The helpers bytes, u64le and text build these pieces by hand, so that
 * expected layouts can be compared byte for byte. Decoders must refuse truncated, overlong,
 * out-of-range and non-UTF-8 input with an Encoding error.
 */
#include "policy/scene/store.h"

#include <gtest/gtest.h>

#include "policy/model/change_lists.h"

namespace zelvo {
namespace {

// Each int keeps only its low eight bits, so 0xF8 becomes the single byte 0xF8.
std::string bytes(std::initializer_list<int> b) {
  std::string out;
  for (int v : b) out.push_back(static_cast<char>(v));
  return out;
}

// Writes the least significant byte first: u64le(3) gives 03 followed by seven zero bytes.
std::string u64le(uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// text("abc") is u64le(3) + "abc", 11 bytes, the length-prefixed form the encoders use for
// strings.
std::string text(std::string_view t) { return u64le(t.size()) + std::string(t); }

TEST(CallResultEncoding, SuccessLayout) {
  auto encoded = encode_call_result(CallResult::success("abc"));
  ASSERT_TRUE(encoded.ok());
  // A success is a four-byte tag 0, then an eight-byte length 3, then the raw bytes.
  EXPECT_EQ(*encoded, bytes({0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62, 0x63}));
}

TEST(CallResultEncoding, FailureLayout) {
  auto encoded = encode_call_result(CallResult::failure(-8, "x"));
  ASSERT_TRUE(encoded.ok());
  // A failure is a tag 1, then -8 as a little-endian 32-bit two's complement value (F8 FF FF FF),
  // then the length-prefixed message.
  EXPECT_EQ(*encoded, bytes({1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0x78}));
}

TEST(CallResultEncoding, RoundTripsKeepBytesAndCodes) {
  // A success payload may hold NUL and non-UTF-8 bytes and must come back unchanged; INT32_MIN
  // checks the extreme failure code.
  const std::string binary("\0\xff\xfe{}", 5);  // file bytes need not be UTF-8
  for (const CallResult& r : {CallResult::success(""), CallResult::success(binary),
                              CallResult::failure(-8, "No such file or directory (os error 2)"),
                              CallResult::failure(INT32_MIN, "\xC3\xA9")}) {
    auto encoded = encode_call_result(r);
    ASSERT_TRUE(encoded.ok());
    auto decoded = decode_call_result(*encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().chain_text();
    EXPECT_EQ(*decoded, r);
  }
}

TEST(CallResultEncoding, DecoderRejectsMalformedInput) {
  struct Case {
    const char* what;
    std::string input;
  };
  const std::string success_abc = bytes({0, 0, 0, 0}) + text("abc");
  const std::string failure_x = bytes({1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF}) + text("x");
  // For the case "tag beyond 32 bits of 1", the bytes 1,0,0,1 read as a 32-bit little-endian
  // number are 0x01000001. This shows that all four tag bytes are read, not just the first.
  const Case cases[] = {
      {"empty input", ""},
      {"truncated tag", bytes({0, 0})},
      {"tag 2", bytes({2, 0, 0, 0}) + text("abc")},
      {"tag beyond 32 bits of 1", bytes({1, 0, 0, 1}) + text("x")},
      {"length beyond input", bytes({0, 0, 0, 0}) + u64le(4) + "abc"},
      {"truncated length", bytes({0, 0, 0, 0, 3, 0, 0})},
      {"truncated success bytes", success_abc.substr(0, success_abc.size() - 1)},
      {"truncated code", bytes({1, 0, 0, 0, 0xF8, 0xFF})},
      {"truncated message", failure_x.substr(0, failure_x.size() - 1)},
      {"message not UTF-8", bytes({1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF}) + text("\xC3(")},
      {"huge length", bytes({0, 0, 0, 0}) + u64le(UINT64_MAX) + "abc"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_call_result(c.input);
    EXPECT_FALSE(decoded.ok()) << c.what;
    if (!decoded.ok()) {
      // Every malformed case must fail with root kind Encoding, which kFrameworkErrorTable maps to
      // code 1.
      EXPECT_EQ(decoded.error().root().kind, Error::LinkKind::Encoding) << c.what;
      EXPECT_EQ(decoded.error().code(kFrameworkErrorTable), 1) << c.what;
    }
  }
}

TEST(CallResultEncoding, FailureMessageMustBeUtf8ToEncode) {
  // The encoder checks UTF-8 only in the failure message; success bytes may be anything.
  EXPECT_FALSE(encode_call_result(CallResult::failure(-8, "\xff")).ok());
}

TEST(ChangeListEncoding, EmptyListsAreEightZeroBytes) {
  auto dyn = encode_dyn_vars({});
  auto sec = encode_section_changes({});
  ASSERT_TRUE(dyn.ok());
  ASSERT_TRUE(sec.ok());
  // An empty list is just its eight-byte count of zero.
  EXPECT_EQ(*dyn, std::string(8, '\0'));
  EXPECT_EQ(*sec, std::string(8, '\0'));
  auto dyn_back = decode_dyn_vars(*dyn);
  auto sec_back = decode_section_changes(*sec);
  ASSERT_TRUE(dyn_back.ok());
  ASSERT_TRUE(sec_back.ok());
  EXPECT_TRUE(dyn_back->empty());
  EXPECT_TRUE(sec_back->empty());
}

TEST(ChangeListEncoding, DynVarLayout) {
  auto encoded = encode_dyn_vars({{"s", "m", true}});
  ASSERT_TRUE(encoded.ok());
  // One DynVar takes 8 bytes of count, then 9 bytes for the prefixed "s", then 9 for "m", then one
  // bool byte: 27 bytes in all.
  EXPECT_EQ(*encoded, bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x73, 1, 0, 0, 0, 0, 0, 0, 0, 0x6D, 1}));
  EXPECT_EQ(encoded->size(), 27u);
}

TEST(ChangeListEncoding, SectionChangedLayoutAndSizes) {
  std::vector<SectionChanged> list{{"zyv_corvel", "zyv_corvel_filectl"}, {"qarn", "qarn_taskctl"}};
  auto encoded = encode_section_changes(list);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(*encoded, u64le(2) + text("zyv_corvel") + text("zyv_corvel_filectl") + text("qarn") + text("qarn_taskctl"));
  // 8 bytes of count. The first pair adds two prefixes (16) plus 10 + 18 text bytes, and the
  // second adds 16 plus 4 + 12.
  EXPECT_EQ(encoded->size(), 8u + 16 + 10 + 18 + 16 + 4 + 12);
  auto decoded = decode_section_changes(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, list);
}

TEST(ChangeListEncoding, DynVarListRoundTripKeepsOrderAndValues) {
  std::vector<DynVar> list{{"zyv_corvel", "filectl", true}, {"zyv_corvel", "sub", false}, {"", "", false},
                           {"q\xC3\xA9", "x", true}};
  auto encoded = encode_dyn_vars(list);
  ASSERT_TRUE(encoded.ok());
  // Each DynVar costs 17 fixed bytes: two eight-byte prefixes and one bool. The scene and name
  // lengths are 10+7, 10+3, 0+0 and 3+1, since "q\xC3\xA9" is three bytes.
  EXPECT_EQ(encoded->size(), 8u + 17 * 4 + 10 + 7 + 10 + 3 + 0 + 0 + 3 + 1);
  auto decoded = decode_dyn_vars(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, list);
}

TEST(ChangeListEncoding, EncodersRefuseTextsThatAreNotUtf8) {
  EXPECT_FALSE(encode_dyn_vars({{"s", "\xff", true}}).ok());
  // A lone 0xFF and a lead byte 0xC3 with nothing after it are both refused before anything is
  // written.
  EXPECT_FALSE(encode_section_changes({{"\xC3", "n"}}).ok());
}

TEST(ChangeListEncoding, DecodersRejectMalformedInput) {
  const std::string one_dyn = u64le(1) + text("s") + text("m");
  const std::string one_sec = u64le(1) + text("s") + text("n");
  struct Case {
    const char* what;
    std::string input;
    bool dyn;
  };
  // A bool byte is accepted only as 0 or 1. A count larger than the items that follow, or
  // UINT64_MAX, is refused just like a length that runs past the input.
  const Case cases[] = {
      {"truncated count", std::string(7, '\0'), true},
      {"truncated count", std::string(3, '\0'), false},
      {"missing bool", one_dyn, true},
      {"bool byte 2", one_dyn + bytes({2}), true},
      {"bool byte 0xff", one_dyn + bytes({0xff}), true},
      {"scene not UTF-8", u64le(1) + text("\xff") + text("m") + bytes({1}), true},
      {"name not UTF-8", u64le(1) + text("s") + text("\xED\xA0\x80"), false},
      {"length beyond input", u64le(1) + u64le(5) + "abc", false},
      {"length beyond input", u64le(1) + text("s") + u64le(2) + "m" + bytes({1}), true},
      {"count claims more items", u64le(2) + text("s") + text("m") + bytes({1}), true},
      {"count claims more items", u64le(3) + text("s") + text("n"), false},
      {"huge count", u64le(UINT64_MAX), false},
      {"truncated section", one_sec.substr(0, one_sec.size() - 1), false},
  };
  for (const Case& c : cases) {
    bool ok = c.dyn ? decode_dyn_vars(c.input).ok() : decode_section_changes(c.input).ok();
    EXPECT_FALSE(ok) << c.what << (c.dyn ? " (DynVar)" : " (SectionChanged)");
  }
  // The valid neighbours of those cases decode.
  EXPECT_TRUE(decode_dyn_vars(one_dyn + bytes({0})).ok());
  EXPECT_TRUE(decode_section_changes(one_sec).ok());
}

TEST(ChangeListText, FormsQuoteTextsAndSpellBooleans) {
  // Texts are quoted, with quote, backslash, newline and tab backslash-escaped, and booleans are
  // spelled true or false.
  EXPECT_EQ(text_form(DynVar{"zyv_corvel", "filectl", true}), R"(DynVar { scene: "zyv_corvel", name: "filectl", value: true })");
  EXPECT_EQ(text_form(DynVar{"a\"b", "c\\d\n", false}), R"(DynVar { scene: "a\"b", name: "c\\d\n", value: false })");
  EXPECT_EQ(text_form(SectionChanged{"zyv_corvel", "zyv_corvel_filectl"}),
            R"(SectionChanged { scene: "zyv_corvel", name: "zyv_corvel_filectl" })");
  EXPECT_EQ(text_form(SectionChanged{"", "\t"}), R"(SectionChanged { scene: "", name: "\t" })");
}

TEST(ChangeListClone, CopiesEveryField) {
  DynVar d{"zyv_corvel", "filectl", true};
  // A clone must compare equal to its source on every field.
  EXPECT_EQ(clone_dyn_var(d), d);
  SectionChanged s{"zyv_corvel", "zyv_corvel_filectl"};
  EXPECT_EQ(clone_section_changed(s), s);
}

}  // namespace
}  // namespace zelvo
