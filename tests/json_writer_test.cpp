// The JSON writer: what every string becomes, and the base64 of the bytes
// that are not UTF-8.
#include "outputs/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "helpers.h"

namespace {

// Drives a JsonWriter over a FILE* and compares the bytes that arrive, from single strings up to
// nested records. The writer holds its output back, so the tests read it after the writer has gone
// out of scope; one test looks at the file position in between. String reports whether its input
// was UTF-8, and TextMember adds the base64 of the bytes when it was not.
std::string AsString(std::string_view text, bool* valid = nullptr) {
  return Written([&](FILE* out) {
    JsonWriter writer(out);
    bool ok = writer.String(text);
    if (valid != nullptr) *valid = ok;
  });
}

// "<", ">" and "&" are escaped so that the JSON can stand inside an HTML script element. The
// strings with control bytes give their length, because a NUL would otherwise end them early.
TEST(JsonWriterTest, EscapesWhatJsonAndHtmlNeed) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"EDIT.EXE", "\"EDIT.EXE\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"R&D", "\"R\\u0026D\""},
      {std::string("\x01\t\n\r\x1f\x7f", 6), "\"\\u0001\\t\\n\\r\\u001f\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},  // ends a line in older JavaScript
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so the check passes only if String has set it.
    bool valid = false;
    EXPECT_EQ(AsString(c.text, &valid), c.json) << c.text;
    EXPECT_TRUE(valid) << c.text;
  }
}

// The writer goes on at the very next byte after a bad one, so a bad sequence gives one U+FFFD for
// each of its bytes, and the "(" after a cut-off C3 is kept.
TEST(JsonWriterTest, WritesEachByteThatStartsNoSequenceAsReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"\xFF.EXE", "\"" + r + ".EXE\""},
      {"\x80", "\"" + r + "\""},                          // a stray continuation byte
      {"\xC3", "\"" + r + "\""},                          // cut short at the end
      {"\xC3(", "\"" + r + "(\""},                        // cut short by ASCII
      {"\xC0\xAF", "\"" + r + r + "\""},                  // an overlong '/'
      {"\xE0\x80\xAF", "\"" + r + r + r + "\""},          // an overlong '/' in three bytes
      {"\xED\xA0\x80", "\"" + r + r + r + "\""},          // a surrogate (WTF-8)
      {"\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},  // past U+10FFFF
      {"\xF5\x80", "\"" + r + r + "\""},
  };
  for (const Case& c : cases) {
    bool valid = true;
    EXPECT_EQ(AsString(c.text, &valid), c.json);
    EXPECT_FALSE(valid);
    // IsUtf8 has to agree with what String returned for the same text.
    EXPECT_FALSE(IsUtf8(c.text));
  }
  // The highest valid values beside the rejected ones above, to catch a limit that is off by one.
  EXPECT_TRUE(IsUtf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF itself
  EXPECT_TRUE(IsUtf8("\xED\x9F\xBF"));      // U+D7FF, just below the surrogates
}

// One or two bytes left over are padded with "=". The last case needs "/", which the URL variant
// of base64 does not use.
TEST(JsonWriterTest, Base64AsRfc4648Has) {
  const char* cases[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"},
                            {"\xFF\xFE\xFD", "//79"}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c[0]), c[1]) << c[0];
}

TEST(JsonWriterTest, ATextMemberThatIsNotUtf8CarriesItsBytes) {
  // The commas come from the writer, also after the nested array. Only "name" gets a _base64
  // member, as "path" is valid.
  std::string json = Written([](FILE* out) {
    JsonWriter writer(out);
    writer.BeginObject();
    writer.TextMember("name", "A\xFF.EXE");
    writer.TextMember("path", "ok");
    writer.IntMember("size", -5);
    writer.Key("list");
    writer.BeginArray();
    writer.Null();
    writer.Bool(true);
    writer.BeginObject();
    writer.EndObject();
    writer.EndArray();
    writer.EndObject();
    writer.EndLine();
  });
  EXPECT_EQ(json,
            "{\"name\":\"A\xEF\xBF\xBD.EXE\",\"name_base64\":\"Qf8uRVhF\",\"path\":\"ok\","
            "\"size\":-5,\"list\":[null,true,{}]}\n");
}

// A member is written in one piece when it is short and needs no escape,
// and value by value otherwise: both give the same text, whatever the
// length, the escapes and the members before it.
TEST(JsonWriterTest, ShortAndLongMembersAreWrittenAlike) {
  // With keys of four letters, key and text together come to 192 and 193 characters.
  const std::string plain192(192 - 4, 'a'), plain193(193 - 4, 'a');
  const std::string escaped = std::string(150, 'b') + "<&>";
  for (const std::string& text : {plain192, plain193, escaped, std::string()}) {
    std::string json = Written([&](FILE* out) {
      JsonWriter writer(out);
      writer.BeginObject();
      writer.TextMember("path", text);
      // Cut before the first "<", the word holds nothing to escape; a text without one is passed
      // whole, as find then gives npos.
      writer.WordMember("word", text.substr(0, text.find('<')));
      writer.IntMember("size", INT64_MIN);
      writer.Key("list");
      writer.BeginArray();
      writer.BeginObject();
      writer.TextMember("name", text);
      writer.EndObject();
      writer.EndArray();
      writer.EndObject();
      writer.EndLine();
    });
    std::string quoted = text;
    // Builds the expected text apart from the writer. The order of the three does not matter,
    // since no replacement contains "<", "&" or ">".
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<", "\\u003c"},
                                   {"&", "\\u0026"},
                                   {">", "\\u003e"}}) {
      for (std::size_t at = quoted.find(from); at != std::string::npos;
           at = quoted.find(from, at + to.size())) {
        quoted.replace(at, from.size(), to);
      }
    }
    std::string word = text.substr(0, text.find('<'));
    EXPECT_EQ(json, "{\"path\":\"" + quoted + "\",\"word\":\"" + word +
                        "\",\"size\":-9223372036854775808,\"list\":[{\"name\":\"" + quoted +
                        "\"}]}\n")
        << text.size();
  }
}

TEST(JsonWriterTest, WritesNothingUntilARecordEndsOrAFlush) {
  std::string text = Written([](FILE* out) {
    JsonWriter writer(out);
    writer.BeginObject();
    writer.EndObject();
    std::fflush(out);
    // EndObject alone leaves the text in the writer, so the file is still at 0. After Flush it
    // stands at 2, the length of "{}".
    EXPECT_EQ(std::ftell(out), 0);
    writer.Flush();
    std::fflush(out);
    EXPECT_EQ(std::ftell(out), 2);
  });
  EXPECT_EQ(text, "{}");
}

}  // namespace
