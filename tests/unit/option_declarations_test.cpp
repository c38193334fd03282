#include "option_declarations.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const ModeHelp kHelp = {
    "Does one thing.\n\nMore about it.\n\n",
    {
        {"--input-file", "FILE", "text", nullptr, "The input."},
        {"--threshold", "T", "number", "0", "Scores below T are bad;\nthe rest are good."},
        {"--annotated", "", "switch", "off", "Read records."},
    },
    "  cpann thing --input-file x\n"};

}  // namespace

TEST(OptionDeclarations, HelpTextIsMadeFromTheDeclarations) {
  std::ostringstream text;
  write_mode_help_text(kHelp, text);
  EXPECT_EQ(
      "Does one thing.\n\nMore about it.\n\n"
      "Options:\n"
      "  --input-file FILE  text, required\n"
      "        The input.\n"
      "  --threshold T  number, default 0\n"
      "        Scores below T are bad;\n"
      "        the rest are good.\n"
      "  --annotated  switch, default off\n"
      "        Read records.\n"
      "\nExample:\n"
      "  cpann thing --input-file x\n",
      text.str());
}

TEST(OptionDeclarations, EditDistance) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"abc", "abc", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"ab", "ba", 2},
      {"kitten", "sitting", 3},
      {"--anotated", "--annotated", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(c.distance, edit_distance(c.a, c.b));
    EXPECT_EQ(c.distance, edit_distance(c.b, c.a));
  }
}

TEST(OptionDeclarations, CheckNamesTheFirstUndeclaredOption) {
  const struct {
    std::vector<std::string> given;
    const char* message;  // empty: accepted
  } cases[] = {
      {{}, ""},
      {{"--input-file", "--threshold", "--annotated", "--random-seed", "--help"}, ""},
      {{"--input-file", "--input-file"}, ""},
      {{"--treshold"}, "Unknown option '--treshold' for mode 'thing'. Did you mean '--threshold'?"},
      {{"--annotate", "--zzz"},
       "Unknown option '--annotate' for mode 'thing'. Did you mean '--annotated'?"},
      {{"--random_seed"},
       "Unknown option '--random_seed' for mode 'thing'. Did you mean '--random-seed'?"},
      // Three edits away is no slip.
      {{"--thresh"}, "Unknown option '--thresh' for mode 'thing'."},
      {{"--output"}, "Unknown option '--output' for mode 'thing'."},
      {{"--"}, "Unknown option '--' for mode 'thing'."},
      {{"--threshold=0.5"},
       "Option '--threshold=0.5' joins its value with '=': options take their value as the next "
       "argument, as in '--threshold 0.5'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string message =
        thrown_message([&] { check_option_names("thing", kHelp, c.given); });
    EXPECT_EQ(*c.message == '\0' ? "no exception" : c.message, message);
  }
}
