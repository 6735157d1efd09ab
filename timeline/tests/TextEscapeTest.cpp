// Names printed as text lines and as JSON strings: control characters, bytes
// that are not UTF-8, and names that must pass unchanged.

#include "TextEscape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace dtmf;

// Expected renderings of one name: text is what EscapeControls returns and WriteEscaped prints,
// json is the whole quoted string JsonString returns.
struct EscapeCase {
  const char* name;
  std::string in;
  std::string text;  // EscapeControls
  std::string json;  // JsonString
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, TextAndJson) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(EscapeControls(c.in), c.text);
  EXPECT_EQ(JsonString(c.in), c.json);
  // The allocation-free writer prints what EscapeControls returns.
  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream collects the FILE's output in a malloc'd buffer; buffer and size hold the
  // written bytes only after fclose, and the buffer is released with free.
  std::FILE* out = open_memstream(&buffer, &size);
  WriteEscaped(out, c.in);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, size), c.text);
  std::free(buffer);
  // Whatever came in, the JSON text is UTF-8.
  EXPECT_TRUE(IsValidUtf8(c.json));
}

INSTANTIATE_TEST_SUITE_P(
    Names, Escape,
    ::testing::Values(EscapeCase{"Plain", "calls/a b.wav", "calls/a b.wav", "\"calls/a b.wav\""},
                      EscapeCase{"Utf8", "звонок-€-𝄞.wav", "звонок-€-𝄞.wav", "\"звонок-€-𝄞.wav\""},
                      EscapeCase{"QuoteAndBackslash", "a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      EscapeCase{"NewlineTabReturn", "a\nb\tc\r", "a\\nb\\tc\\r", "\"a\\u000ab\\u0009c\\u000d\""},
                      EscapeCase{"TerminalEscape", "\x1b]0;x\x07\x1b[2J\x7f", "\\x1b]0;x\\x07\\x1b[2J\\x7f",
                                 "\"\\u001b]0;x\\u0007\\u001b[2J\x7f\""},
                      EscapeCase{"C1Control",
                                 "a\xc2\x9b"
                                 "b",
                                 "a\\xc2\\x9bb",
                                 "\"a\xc2\x9b"
                                 "b\""},
                      EscapeCase{"Latin1Byte", "caf\xe9.wav", "caf\\xe9.wav", "\"caf\xef\xbf\xbd.wav\""},
                      EscapeCase{"CutSequence", "x\xe2\x82", "x\\xe2\\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80",
                                 "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}),
    [](const auto& info) { return std::string(info.param.name); });

// HexBytes writes two lower-case digits per byte, so the 0xe9 that IsValidUtf8 rejects and the
// newline both survive: five bytes, ten digits.
TEST(Escape, HexKeepsEveryByte) {
  EXPECT_EQ(HexBytes("caf\xe9\n"), "636166e90a");
  EXPECT_FALSE(IsValidUtf8("caf\xe9"));
  EXPECT_TRUE(IsValidUtf8("café"));
}

}  // namespace
