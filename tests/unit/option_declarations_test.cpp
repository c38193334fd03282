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

TEST(OptionDeclarations, CheckValuesRefusesTokensThatAreNoOptionsValue) {
  const std::string stray =
      "': after the mode come option names, each followed by its one value.";
  const struct {
    std::vector<std::string> arguments;
    std::string message;  // empty: accepted
  } cases[] = {
      {{"cpann", "thing"}, ""},
      {{"cpann", "thing", "--annotated", "--threshold", "-1", "--input-file", "-"}, ""},
      // A value may look like anything but an option name, and a missing one is left to the
      // reading of the option.
      {{"cpann", "thing", "--input-file", "x y", "--random-seed", "2", "--threshold"}, ""},
      {{"cpann", "thing", "--annotated", "yes"},
       "Option '--annotated' is a switch and takes no value, but 'yes' follows it."},
      {{"cpann", "thing", "--help", "0"},
       "Option '--help' is a switch and takes no value, but '0' follows it."},
      {{"cpann", "thing", "--threshold", "1", "2"}, "Unexpected argument '2' for mode 'thing" + stray},
      {{"cpann", "thing", "file"}, "Unexpected argument 'file' for mode 'thing" + stray},
      {{"cpann", "thing", "--threshold", "1", ""}, "Unexpected argument '' for mode 'thing" + stray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string message =
        thrown_message([&] { check_option_values("thing", kHelp, c.arguments); });
    EXPECT_EQ(c.message.empty() ? "no exception" : c.message, message);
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

TEST(OptionDeclarations, OperandsAreTheTokensThatNeitherNameNorFollowAnOption) {
  ModeHelp help = kHelp;
  help.operands = "FILE...";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> operands;
  } cases[] = {
      {{"cpann", "thing", "a.pdb", "b.pdb", "--threshold", "1"}, {"a.pdb", "b.pdb"}},
      {{"cpann", "thing", "--threshold", "1", "a.pdb"}, {"a.pdb"}},
      // A switch takes no value: the token after it is an operand.
      {{"cpann", "thing", "--annotated", "a.pdb", "--input-file", "x"}, {"a.pdb"}},
      {{"cpann", "thing", "--input-file", "x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(c.operands, mode_operands(help, c.arguments));
    EXPECT_EQ("no exception", thrown_message([&] { check_option_values("thing", help, c.arguments); }));
  }
  // Without operands declared, the same tokens are refused.
  EXPECT_EQ("Unexpected argument 'a.pdb' for mode 'thing': after the mode come option names, each "
            "followed by its one value.",
            thrown_message([&] {
              check_option_values("thing", kHelp, {"cpann", "thing", "a.pdb"});
            }));
}
