/*
 * Checks how ProgramOptionsHandler turns a command line into option names and typed values. Each
 * test builds a handler from a list of words, the program's name first, then asks for values
 * through the accessors and compares results or whole error messages. Errors about values appear
 * when a value is asked for, not when the handler is built, so one handler can hold good and bad
 * options side by side. Missing and invalid values have separate messages, and the tests keep the
 * two apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "test_support.h"

using auxiliaries::ProgramOptionsHandler;

TEST(ProgramOptionsHandler, GrammarOfNamesAndValues) {
  // '-1' after '--n' is a value, so a single dash does not start an option. The '2' after '--a 1'
  // belongs to no option and is passed over.
  const auto options =
      make_handler({"prog", "mode", "--x", "--y", "3", "--a", "1", "2", "--b", "1", "--b",
                    "--c", "1", "--c", "2", "--bits-count=8", "--n", "-1"});
  // Names keep their order and their repeats, and '--bits-count=8' stays one name, since '=' does
  // not separate a value.
  EXPECT_EQ(std::vector<std::string>(
                {"--x", "--y", "--a", "--b", "--b", "--c", "--c", "--bits-count=8", "--n"}),
            options.option_names());
  EXPECT_TRUE(options.contains_option("--x"));
  EXPECT_EQ("Missing command line argument for option '--x'.",
            thrown_message([&] { options.argument<std::string>("--x"); }));
  EXPECT_EQ(3u, options.argument<std::uint32_t>("--y"));
  EXPECT_EQ(1u, options.argument<std::uint32_t>("--a"));
  EXPECT_FALSE(options.contains_option("2"));
  // The last occurrence decides, even when it has no value: '--b 1 --b' counts as missing and does
  // not fall back to the earlier 1, just as '--c' gives 2.
  EXPECT_EQ("Missing command line argument for option '--b'.",
            thrown_message([&] { options.argument<std::uint32_t>("--b"); }));
  EXPECT_EQ(2u, options.argument<std::uint32_t>("--c"));
  EXPECT_TRUE(options.contains_option("--bits-count=8"));
  EXPECT_FALSE(options.contains_option("--bits-count"));
  EXPECT_EQ(-1.0, options.argument<double>("--n"));
  EXPECT_FALSE(options.contains_option("--X"));
}

TEST(ProgramOptionsHandler, ModeNameIsNeverAValue) {
  // Here an option stands in the mode's usual place, directly after the program's name, and must
  // still be read with its value.
  const auto options = make_handler({"prog", "--random-seed", "5", "teach"});
  EXPECT_TRUE(options.contains_option("--random-seed"));
  EXPECT_EQ(5u, options.argument<std::uint32_t>("--random-seed"));

  const auto plain = make_handler({"prog", "teach", "--annotated", "file.txt"});
  EXPECT_TRUE(plain.contains_option("--annotated"));
  EXPECT_FALSE(plain.contains_option("teach"));
}

TEST(ProgramOptionsHandler, ArgumentExtraction) {
  // Whitespace around the number is allowed, and so is one plus sign. 4294967295 is the largest
  // 32-bit value, and one more is refused. Every minus is refused, even in '-0', because the C
  // conversions would accept it and wrap the result round.
  const struct {
    const char* value;
    const char* expected;  // nullptr: the invalid-argument message
  } unsigned_cases[] = {
      {" 7", "7"},        {"7 \t", "7"},    {"+4", "4"},      {"4294967295", "4294967295"},
      {"12abc", nullptr}, {"1 2", nullptr}, {"abc", nullptr}, {"4294967296", nullptr},
      {"   ", nullptr},   {"-1", nullptr},  {" -1", nullptr}, {"-0", nullptr},
      {"+-1", nullptr},   {"++1", nullptr}, {"1e3", nullptr}, {"0x10", nullptr},
  };
  for (const auto& c : unsigned_cases) {
    SCOPED_TRACE(c.value);
    const auto options = make_handler({"prog", "mode", "--bits-count", c.value});
    if (c.expected != nullptr) {
      EXPECT_EQ(std::stoul(c.expected), options.argument<std::uint32_t>("--bits-count"));
    } else {
      EXPECT_EQ("Invalid command line argument for option '--bits-count'.",
                thrown_message([&] { options.argument<std::uint32_t>("--bits-count"); }));
    }
  }

  // A number is read whole: nothing but whitespace may follow it.
  const struct {
    const char* value;
    // NaN can serve as the mark for an error because the text 'nan' is itself refused as a value.
    double expected;  // NaN: the invalid-argument message
  } double_cases[] = {
      {"-0.25", -0.25}, {" +.5 ", 0.5},  {"1e3", 1000.0}, {"2.", 2.0},  {"0.x", NAN},
      {"1e", NAN},      {"-0.25x", NAN}, {"nan", NAN},    {"inf", NAN}, {"1e999", NAN},
      {"0x1p3", NAN},   {"- 1", NAN},    {"1 2", NAN},    {"+-1", NAN},
  };
  for (const auto& c : double_cases) {
    SCOPED_TRACE(c.value);
    const auto options = make_handler({"prog", "mode", "--threshold", c.value});
    // NaN is unequal even to itself, so the mark has to be tested with isnan.
    if (!std::isnan(c.expected)) {
      // Exact comparison is sound here, as the expected numbers, such as -0.25 and 1000, have
      // exact binary forms.
      EXPECT_EQ(c.expected, options.argument<double>("--threshold"));
    } else {
      EXPECT_EQ("Invalid command line argument for option '--threshold'.",
                thrown_message([&] { options.argument<double>("--threshold"); }));
    }
  }

  // '--empty' is followed directly by another option and so has no value, while '--w' has one that
  // is only whitespace: the first is reported as missing, the second as invalid.
  const auto options = make_handler({"prog", "mode", "--name", "my file", "--empty", "--w", " \t",
                                     "--input-file", "my file ", "--output-file", " \t", "--colour",
                                     " red\n", "--mode", "frequency-to-pattern\tgarbage"});
  // Any other text takes one word, and only one.
  EXPECT_EQ("red", options.argument<std::string>("--colour"));
  EXPECT_EQ("Option '--name' takes a single word, not 'my file'.",
            thrown_message([&] { options.argument<std::string>("--name"); }));
  // The tab in the value appears in the message as the four characters \x09, so a control
  // character does not reach the terminal raw.
  EXPECT_EQ("Option '--mode' takes a single word, not 'frequency-to-pattern\\x09garbage'.",
            thrown_message([&] { options.argument<std::string>("--mode"); }));
  // A file name is taken whole.
  EXPECT_EQ("my file ", options.argument<std::string>("--input-file"));
  // Taking a file name whole keeps its trailing space, but a name of whitespace alone is still
  // refused.
  EXPECT_EQ("Invalid command line argument for option '--output-file'.",
            thrown_message([&] { options.argument<std::string>("--output-file"); }));
  EXPECT_EQ("Missing command line argument for option '--missing'.",
            thrown_message([&] { options.argument<double>("--missing"); }));
  EXPECT_EQ("Missing command line argument for option '--empty'.",
            thrown_message([&] { options.argument<std::string>("--empty"); }));
  EXPECT_EQ("Invalid command line argument for option '--w'.",
            thrown_message([&] { options.argument<std::string>("--w"); }));
}

// The fallback stands only for an absent option: a name given without a value, or with a bad
// one, is still an error.
TEST(ProgramOptionsHandler, ArgumentOrFallsBackOnlyWhenTheOptionIsAbsent) {
  // '--bare' has the next option behind it and '--empty' an empty string; both count as given
  // without a value.
  const auto options = make_handler(
      {"prog", "mode", "--columns", "4", "--colour", "red", "--bare", "--bad", "x", "--empty", ""});
  EXPECT_EQ(4u, options.argument_or<std::uint32_t>("--columns", 1));
  EXPECT_EQ("red", options.argument_or<std::string>("--colour", "white"));
  EXPECT_EQ(7u, options.argument_or<std::uint32_t>("--absent", 7));
  EXPECT_EQ("white", options.argument_or<std::string>("--absent", "white"));
  // The fallback of 1 must not hide the missing value, since the option itself is present.
  EXPECT_EQ("Missing command line argument for option '--bare'.",
            thrown_message([&] { options.argument_or<std::uint32_t>("--bare", 1); }));
  EXPECT_EQ("Missing command line argument for option '--empty'.",
            thrown_message([&] { options.argument_or<std::string>("--empty", "white"); }));
  EXPECT_EQ("Invalid command line argument for option '--bad'.",
            thrown_message([&] { options.argument_or<double>("--bad", 0.5); }));
}

// The minimum applies to a given value and to the fallback alike, and equal to it is enough.
TEST(ProgramOptionsHandler, ArgumentAtLeastRefusesValuesBelowTheMinimum) {
  // The arguments after the name are the fallback and then the minimum. 320 equals its minimum and
  // passes; 239 is one below 240 and fails.
  const auto options = make_handler({"prog", "mode", "--width", "320", "--height", "239"});
  EXPECT_EQ(320u, options.argument_at_least<std::uint32_t>("--width", 900, 320));
  EXPECT_EQ(450u, options.argument_at_least<std::uint32_t>("--absent", 450, 240));
  EXPECT_EQ("Option '--height' must be at least 240.",
            thrown_message([&] { options.argument_at_least<std::uint32_t>("--height", 450, 240); }));
  // The option was never given, yet the message names it, because the fallback of 10 is checked
  // like a given value.
  EXPECT_EQ("Option '--absent' must be at least 240.",
            thrown_message([&] { options.argument_at_least<std::uint32_t>("--absent", 10, 240); }));
}

TEST(ProgramOptionsHandler, ArgumentVectorSplitsAndConverts) {
  // Spaces on either side of a separator are accepted, a text without a separator gives one
  // element, and order and repeats are kept.
  const struct {
    const char* value;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"8;4", {8, 4}}, {"8; 4", {8, 4}}, {"8 ;4", {8, 4}}, {"10", {10}}, {"0;5;5;5;5", {0, 5, 5, 5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto options = make_handler({"prog", "teach", "--hidden-neurons", c.value});
    EXPECT_EQ(c.expected, options.argument_vector<std::uint32_t>("--hidden-neurons", ';'));
  }
}

TEST(ProgramOptionsHandler, ArgumentVectorNamesTheBadPiece) {
  // Three stages can fail: splitting, when a piece is empty; conversion, when a piece does not
  // begin with an acceptable number; and the check for leftovers after the number. That last
  // message speaks of spaces for '4x' as well. A tab in a token appears in it unchanged, unlike in
  // the single-word message.
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"8;;4", "Empty substring encountered when splitting '8;;4'."},
      {";8", "Empty substring encountered when splitting ';8'."},
      {"8;", "Empty substring encountered when splitting '8;'."},
      {"8;x", "Failed to convert token 'x'."},
      {"8;-1", "Failed to convert token '-1'."},
      {"8; -1", "Failed to convert token ' -1'."},
      {"8;  ", "Failed to convert token '  '."},
      {"8;4 5", "Too many spaces in token '4 5'."},
      {"8;4x", "Too many spaces in token '4x'."},
      {"8;4\t", "Too many spaces in token '4\t'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto options = make_handler({"prog", "teach", "--hidden-neurons", c.value});
    EXPECT_EQ(c.message, thrown_message([&] {
                options.argument_vector<std::uint32_t>("--hidden-neurons", ';');
              }));
  }
  // An absent option is reported as missing before there is a text to split.
  const auto absent = make_handler({"prog", "teach"});
  EXPECT_EQ("Missing command line argument for option '--hidden-neurons'.",
            thrown_message([&] { absent.argument_vector<std::uint32_t>("--hidden-neurons", ';'); }));
}

TEST(ProgramOptionsHandler, SplitStringRejectsEmptyText) {
  // The function is static, so it needs no handler. An empty text counts as one empty piece, not
  // as an empty list.
  EXPECT_EQ("Empty substring encountered when splitting ''.",
            thrown_message([] { ProgramOptionsHandler::split_string("", ';'); }));
  // Pieces keep their spaces, inside and in front; the tolerance for '8; 4' above therefore comes
  // from the conversion, not from the splitting.
  EXPECT_EQ((std::vector<std::string>{"a b", " c"}),
            ProgramOptionsHandler::split_string("a b; c", ';'));
}
