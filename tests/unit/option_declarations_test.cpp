/*
 * Tests how the command line of a mode is described and checked from one declaration of its
 * options. The declaration yields the help text, the names and values that are accepted, the
 * defaults of absent options and the operands. Faults are thrown, and the tests compare the full
 * message; a call that throws nothing gives 'no exception'. The options --random-seed and --help
 * are accepted although the declarations here do not list them.
 */
#include "option_declarations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Each option gives its name, the placeholder of its value, the kind, the default and the
// description. A null default makes the option required, and a switch has an empty placeholder.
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
  // The line break inside the description of --threshold must be followed by the same eight spaces
  // as the first line. The empty placeholder of --annotated must leave no extra space behind the
  // name.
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

// Counts insertions, deletions and substitutions of single characters. A swap of neighbours costs
// 2, as for 'ab' and 'ba'; 'kitten' to 'sitting' takes two substitutions and one insertion, so 3.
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
    // The distance has to be the same both ways, so a caller need not care which word was typed
    // and which was declared.
    EXPECT_EQ(c.distance, edit_distance(c.b, c.a));
  }
}

TEST(OptionDeclarations, CheckValuesRefusesTokensThatAreNoOptionsValue) {
  // Begins with the closing quote of the mode name, as the cases put it right behind 'thing'.
  const std::string stray =
      "': after the mode come option names, each followed by its one value.";
  // The first two tokens are the program and the mode. '-1' and '-' pass as values, since a single
  // dash does not make an option name. After --threshold and its 1, the 2 is one value too many,
  // and an empty token counts as an argument as well.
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

// Names are checked in the order given: of '--annotate' and '--zzz' the message names just the
// first. Giving a name twice is accepted.
TEST(OptionDeclarations, CheckNamesTheFirstUndeclaredOption) {
  // A suggestion needs a declared name close by: '--treshold' is one edit from '--threshold', and
  // '--random_seed' one edit from the shared seed option. The form with '=' has its own message,
  // which splits '--threshold=0.5' into name and value to show how to write it.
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

// A mode reads an absent option as its declaration's default, the text its help shows, by the
// rules of a value given on the command line; a declaration whose default does not read as its
// kind fails every run of the mode, whether the option is given or not.
TEST(OptionDeclarations, DefaultsAreReadFromTheDeclaration) {
  // The defaults of --shots and --negative cannot be read as their kind: 'from the epochs' is no
  // number and -1 is not unsigned. The word 'empty' stands for an empty text.
  const ModeHelp help = {
      "Does one thing.\n\n",
      {
          {"--count", "N", "unsigned integer", "5", "A count."},
          {"--share", "SHARE", "number", "0.5", "A share."},
          {"--colour", "COLOR", "text", "white", "A colour."},
          {"--output-file", "FILE", "text", "empty", "A file; empty: not written."},
          {"--input-file", "FILE", "text", nullptr, "A file."},
          {"--shots", "S", "unsigned integer", "from the epochs", "Shots."},
          {"--negative", "N", "unsigned integer", "-1", "A count."},
      },
      "  cpann thing\n"};
  const auto absent = make_handler({"cpann", "thing"});
  EXPECT_EQ(5u, declared_argument<std::uint32_t>(absent, help, "--count"));
  EXPECT_EQ(0.5, declared_argument<double>(absent, help, "--share"));
  EXPECT_EQ("white", declared_argument<std::string>(absent, help, "--colour"));
  EXPECT_EQ("", declared_argument<std::string>(absent, help, "--output-file"));
  // The seed is not in this declaration; its default of 1 comes from the shared one.
  EXPECT_EQ(1u, declared_argument<std::uint32_t>(absent, help, "--random-seed"));
  // The minimum itself is allowed, and it applies to a default too: 5 passes with a minimum of 5
  // and fails with 6.
  EXPECT_EQ(5u, declared_argument_at_least<std::uint32_t>(absent, help, "--count", 5));
  EXPECT_EQ("Option '--count' must be at least 6.", thrown_message([&] {
              declared_argument_at_least<std::uint32_t>(absent, help, "--count", 6);
            }));

  // Spaces around a value are dropped, so ' red ' reads as 'red'. A number has to be valid up to
  // its end: '0.x' is refused and not read as 0.
  const auto given = make_handler({"cpann", "thing", "--count", "7", "--colour", " red ",
                                   "--shots", "3", "--share", "0.x"});
  EXPECT_EQ(7u, declared_argument<std::uint32_t>(given, help, "--count"));
  EXPECT_EQ("red", declared_argument<std::string>(given, help, "--colour"));
  EXPECT_EQ("Invalid command line argument for option '--share'.",
            thrown_message([&] { declared_argument<double>(given, help, "--share"); }));

  // The second command line gives --shots a good value, 3, and still fails, because the default is
  // tested in any case. --input-file has no default, yet the message is about its kind, so the
  // kind is judged first.
  const struct {
    const char* name;
    std::string message;
  } faults[] = {
      {"--shots", "The declaration of option '--shots' has a default that is not a value."},
      {"--negative", "The declaration of option '--negative' has a default that is not a value."},
      {"--input-file", "The declaration of option '--input-file' states another kind of value."},
      {"--missing", "Option '--missing' is not declared."},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    const auto read = [&](const auxiliaries::ProgramOptionsHandler& options) {
      return thrown_message([&] { declared_argument<std::uint32_t>(options, help, f.name); });
    };
    EXPECT_EQ(f.message, read(absent));
    EXPECT_EQ(f.message, read(given));
  }
  // Read as text, the kind fits, and now the null default is the reason for the refusal.
  EXPECT_EQ("The declaration of option '--input-file' has no default.",
            thrown_message([&] { declared_argument<std::string>(absent, help, "--input-file"); }));
  EXPECT_EQ("The declaration of option '--colour' states another kind of value.",
            thrown_message([&] { declared_argument<double>(absent, help, "--colour"); }));
}

// The general help lists the seed from its declaration, as a mode's help lists its options.
TEST(OptionDeclarations, SeedIsDeclaredOnce) {
  std::ostringstream text;
  // A single option comes out in the same form as in the help of a mode: name, placeholder, kind
  // and default, then the indented description.
  write_option_help(kRandomSeedOption, text);
  EXPECT_EQ(
      "  --random-seed N  unsigned integer, default 1\n"
      "        Seed of the random generator, set before the mode runs.\n",
      text.str());
}

TEST(OptionDeclarations, OperandsAreTheTokensThatNeitherNameNorFollowAnOption) {
  // Only this copy declares operands; kHelp stays without them for the refusal at the end.
  ModeHelp help = kHelp;
  help.operands = "FILE...";
  // Operands keep their order and may stand before or after the options. In the second case the 1
  // belongs to --threshold, which leaves 'a.pdb'.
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
    // With operands declared, the value check lets these tokens pass, even right behind a switch,
    // where kHelp would have them refused.
    EXPECT_EQ("no exception", thrown_message([&] { check_option_values("thing", help, c.arguments); }));
  }
  // Without operands declared, the same tokens are refused.
  EXPECT_EQ("Unexpected argument 'a.pdb' for mode 'thing': after the mode come option names, each "
            "followed by its one value.",
            thrown_message([&] {
              check_option_values("thing", kHelp, {"cpann", "thing", "a.pdb"});
            }));
}
