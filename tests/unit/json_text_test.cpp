/*
 * Checks the writing and reading of JSON text. Numbers are written as the shortest text that reads
 * back to the same double, and strings as ASCII with escapes. Two ways of reading are covered:
 * read_json builds a tree of values, while the member and element functions split text and hand
 * out the parts as written. Malformed text gives the error "not JSON" in both.
 */
#include "io/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

TEST(JsonText, ShortestRealTextReadsBackAndKeepsADecimal) {
  // A whole number gets ".0" so that it stays a real, and from 1e16 or below 0.0001 an exponent is
  // used. The sum 0.1 + 0.2 needs all 17 digits to differ from 0.3.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {90.6977, "90.6977"},   {100.0, "100.0"},      {0.0, "0.0"},
      {-0.0, "-0.0"},         {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},     {0.00001, "1e-05"},    {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},                  {1e16, "1e+16"},
      {-2.466, "-2.466"},     {123456789.0, "123456789.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, shortest_real_text(c.value));
  }
  EXPECT_EQ("nan", shortest_real_text(std::nan("")));
  EXPECT_EQ("-2.466", json_real(-2.466));
  // JSON has no text for these values, so json_real throws where shortest_real_text writes a word.
  for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(json_real(value), std::runtime_error);
  }
}

// Scaling first would give another result: 2.675 * 100 is rounded to exactly 267.5 as a double,
// which then goes to 268 and 2.68.
TEST(JsonText, RoundingToDecimalsIsThatOfTheExactValue) {
  // 2.675 is 2.67499999... in binary, 0.125 an exact tie that goes to even.
  EXPECT_EQ(2.67, rounded_to_decimals(2.675, 2));
  EXPECT_EQ(0.12, rounded_to_decimals(0.125, 2));
  EXPECT_EQ(0.3333, rounded_to_decimals(1.0 / 3.0, 4));
}

TEST(JsonText, StringsAreAsciiWithEscapes) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"bad\xff", R"("bad\udcff")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.json, json_string(c.text));
  }
}

TEST(JsonText, ReadsValuesAndRefusesWhatIsNotJson) {
  const JsonValue value = read_json(R"({"a": {"b": [1, 2.5e1, true, null]}, "s": "x\u00e9"})");
  ASSERT_NE(nullptr, value.member("a"));
  const JsonValue& list = value.member("a")->member("b")->items[1];
  EXPECT_EQ(25.0, list.number);
  EXPECT_EQ("x\xc3\xa9", value.member("s")->text);
  for (const char* text : {"", "{", "{\"a\" 1}", "[1,]", "01", "{\"a\": 1} x", "'a'"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ("not JSON", thrown_message([&] { read_json(text); }));
  }
}

TEST(JsonText, BytesThatAreNotUtf8ReadBackAsWritten) {
  // The last text is the three-byte form of the surrogate U+D800, which UTF-8 forbids; its bytes
  // must come back unchanged.
  for (const std::string& text : {std::string("bad\xff"), std::string("\x80 \xc3 caf\xc3\xa9"),
                                 std::string("\xed\xa0\x80")}) {
    SCOPED_TRACE(json_string(text));
    EXPECT_EQ(text, read_json(json_string(text)).text);
  }
  // A pair of surrogates is still one character.
  EXPECT_EQ("\xf0\x9f\x98\x80", read_json(R"("\ud83d\ude00")").text);
}

TEST(JsonText, MembersAndElementsAsWrittenInTheirOrder) {
  // The closing brace inside a string must not end the object, and 2.50 must keep its last zero.
  // Names come back without quotes, values with their quotes and escapes but without the spaces
  // around them.
  const std::string text = R"( {"z": [1, {"a": "}"}], "a" : 2.50, "s": "x\"y" , "n": null} )";
  const auto members = json_object_members(text);
  ASSERT_EQ(4u, members.size());
  const std::pair<std::string, std::string> expected[] = {
      {"z", R"([1, {"a": "}"}])"}, {"a", "2.50"}, {"s", R"("x\"y")"}, {"n", "null"}};
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(expected[i].first, members[i].first);
    EXPECT_EQ(expected[i].second, members[i].second);
  }
  // A value handed out as text is valid input for the next split, which is how nested parts are
  // reached.
  const auto elements = json_array_elements(members[0].second);
  ASSERT_EQ(2u, elements.size());
  EXPECT_EQ(R"({"a": "}"})", elements[1]);
  EXPECT_TRUE(json_array_elements(" [ ] ").empty());
  // Other kinds of value are refused as well: an array or a number has no members, and below an
  // object has no elements.
  for (const char* bad : {"[1] {", "{\"a\": 1,}", "[1 2]", "{\"a\"}", "1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ("not JSON", thrown_message([&] { json_object_members(bad); }));
  }
  EXPECT_EQ("not JSON", thrown_message([] { json_array_elements("{}"); }));
}
