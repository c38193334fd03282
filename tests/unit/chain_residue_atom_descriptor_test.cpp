/*
 * Pins down the text form of residue and atom descriptors: how a text such as c<A>r<5> is parsed,
 * printed, ordered and paired. Tables list accepted texts with their printed form and refused ones
 * with the exact message. A second parser built on string streams then serves as a reference for
 * the real one over an exhaustive set of short texts. The ordering and pair tests build their
 * operands by parsing, so they depend on the parser working.
 */
#include "auxiliaries/ChainResidueAtomDescriptor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;

namespace {

// Turns a refused text into an exception, so that a mistyped operand stops a test instead of
// letting it go on with an unparsed descriptor.
ChainResidueAtomDescriptor parsed(const std::string& text) {
  ChainResidueAtomDescriptor descriptor;
  const std::string message = ChainResidueAtomDescriptor::from_str(text, descriptor);
  if (!message.empty()) throw std::runtime_error(message);
  return descriptor;
}

// The parse written the way its rules read: the text with "<" and ">" turned into spaces, read
// with formatted extraction from a string stream. Returns the message, or the parsed text form.
std::string parse_with_stream(const std::string& text) {
  // Dropping the brackets loses their exact placement, so "c<A> r<5>" and "c<A>r<5>" yield the
  // same words here. The comparison with the original text at the end is what tells them apart.
  std::string copy = text;
  for (char& c : copy) {
    if (c == '<' || c == '>') c = ' ';
  }
  std::istringstream input(copy);
  ChainResidueAtomDescriptor result;
  std::vector<std::string> seen;
  while (input.good()) {
    std::string marker;
    // A closing bracket leaves a trailing space, so the stream is still good after the last value.
    // Without this exit the empty marker would be reported as unrecognized.
    if (!(input >> marker)) break;
    bool read = true;
    if (marker == "c") {
      read = static_cast<bool>(input >> result.chain_name);
    } else if (marker == "r") {
      // Extraction stops at the first character that cannot belong to the number. For "r<5x>" it
      // takes 5 and leaves x, which is then read as a marker and reported as unrecognized. A
      // number too large for the field fails the extraction and is reported as unreadable.
      read = static_cast<bool>(input >> result.residue_number);
    } else if (marker == "i") {
      read = static_cast<bool>(input >> result.insertion_code);
    } else if (marker == "a") {
      read = static_cast<bool>(input >> result.atom_number);
    } else if (marker == "l") {
      read = static_cast<bool>(input >> result.alternate_location);
    } else if (marker == "R") {
      read = static_cast<bool>(input >> result.residue_name);
    } else if (marker == "A") {
      read = static_cast<bool>(input >> result.atom_name);
    } else {
      return "Unrecognized marker '" + marker + "' in descriptor string '" + text + "'.";
    }
    if (!read)
      return "Unreadable marker '" + marker + "' value in descriptor string '" + text + "'.";
    seen.push_back(marker);
  }
  // Writing the fields back in the order their markers were seen must give the input again.
  // "r<05>" prints as r<5>, and "c<A>c<B>" keeps only B and prints as c<B>c<B>, so both are
  // refused, while "c<A>c<A>" passes. The empty text survives the round trip, so valid() has to
  // refuse it.
  if (!result.valid() || result.str(seen) != text) {
    return "Invalid descriptor string '" + text + "'.";
  }
  // The prefix keeps a successful parse from being mistaken for a message when the two parsers are
  // compared.
  return "parsed " + result.str();
}

}  // namespace

// Fields may come in any order, but str() prints them in one fixed order. Faults in a marker or
// its value are reported by name, and whatever fails only the final check gets the general
// message. The lowest accepted number is -2147483647: one less can still be read but is refused as
// invalid, and two less is unreadable.
TEST(ChainResidueAtomDescriptor, FromStrAcceptsOnlyTheExactTextForm) {
  const struct {
    const char* text;
    const char* result;  // the str() of the parsed descriptor, or the message
  } cases[] = {
      {"c<A>r<12>R<ALA>A<CA>", "c<A>r<12>R<ALA>A<CA>"},
      {"A<CA>R<ALA>a<5>i<B>r<12>c<A>", "c<A>r<12>i<B>a<5>R<ALA>A<CA>"},
      {"i<B>r<5>", "r<5>i<B>"},
      {"r<5>c<A>", "c<A>r<5>"},
      {"r<-3>", "r<-3>"},
      {"a<7>", "a<7>"},
      {"A<CA>", "A<CA>"},
      {"R<ALA>", "R<ALA>"},
      {"c<A>c<A>", "c<A>"},
      {"r<-2147483647>l<B>", "r<-2147483647>l<B>"},
      {"r<2147483647>", "r<2147483647>"},
      {"", "Invalid descriptor string ''."},
      {"l<A>", "Invalid descriptor string 'l<A>'."},
      {"i<B>", "Invalid descriptor string 'i<B>'."},
      {"c<A>i<B>", "Invalid descriptor string 'c<A>i<B>'."},
      {"r<-2147483648>", "Invalid descriptor string 'r<-2147483648>'."},
      {"c<A>c<B>", "Invalid descriptor string 'c<A>c<B>'."},
      {"r<05>", "Invalid descriptor string 'r<05>'."},
      {"r<+5>", "Invalid descriptor string 'r<+5>'."},
      {"c<A> r<5>", "Invalid descriptor string 'c<A> r<5>'."},
      {"c<A", "Invalid descriptor string 'c<A'."},
      {"r<5", "Invalid descriptor string 'r<5'."},
      {"c<A>\r", "Invalid descriptor string 'c<A>\r'."},
      {"x<1>", "Unrecognized marker 'x' in descriptor string 'x<1>'."},
      {"r<5x>", "Unrecognized marker 'x' in descriptor string 'r<5x>'."},
      {"C<A>", "Unrecognized marker 'C' in descriptor string 'C<A>'."},
      {"r<abc>", "Unreadable marker 'r' value in descriptor string 'r<abc>'."},
      {"r<99999999999>", "Unreadable marker 'r' value in descriptor string 'r<99999999999>'."},
      {"r<2147483648>", "Unreadable marker 'r' value in descriptor string 'r<2147483648>'."},
      {"a<-2147483649>", "Unreadable marker 'a' value in descriptor string 'a<-2147483649>'."},
      {"r<->", "Unreadable marker 'r' value in descriptor string 'r<->'."},
      {"c<>", "Unreadable marker 'c' value in descriptor string 'c<>'."},
      {"c<A>r", "Unreadable marker 'r' value in descriptor string 'c<A>r'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ChainResidueAtomDescriptor descriptor;
    // A sentinel value, to show that a refused text leaves the caller's descriptor as it was.
    descriptor.chain_name = "untouched";
    const std::string message = ChainResidueAtomDescriptor::from_str(c.text, descriptor);
    // The parser's own answer picks the branch, yet a wrong verdict still fails: a text accepted
    // by mistake has its printed form compared with the expected message.
    if (message.empty()) {
      EXPECT_EQ(c.result, descriptor.str());
    } else {
      EXPECT_EQ(c.result, message);
      EXPECT_EQ("c<untouched>", descriptor.str());
    }
  }
}

// The descriptor starts with seven fields set, so a parser that assigned only the fields it found
// would leave old ones behind.
TEST(ChainResidueAtomDescriptor, FromStrOverwritesEveryField) {
  ChainResidueAtomDescriptor descriptor = parsed("c<A>r<1>i<B>a<2>l<C>R<ALA>A<CA>");
  EXPECT_EQ("", ChainResidueAtomDescriptor::from_str("a<9>", descriptor));
  EXPECT_EQ("a<9>", descriptor.str());
  EXPECT_EQ(ChainResidueAtomDescriptor::kAbsentNumber, descriptor.residue_number);
  EXPECT_EQ("", descriptor.chain_name);
}

// Every short text over an alphabet of markers, digits, signs, brackets and spaces parses exactly
// as the stream-based reading of the same rules does.
TEST(ChainResidueAtomDescriptor, FromStrMatchesStreamExtraction) {
  // Nine characters in lengths 0 to 5 give 1 + 9 + 81 + 729 + 6561 + 59049 = 66430 texts.
  const std::string alphabet = "cri<>50- ";
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1, begin = 0; length <= 5; ++length) {
    // The end is fixed before the list grows, so one pass extends just the texts of the previous
    // length. Indices are used because push_back may move the elements.
    const std::size_t end = texts.size();
    for (std::size_t k = begin; k < end; ++k) {
      for (const char c : alphabet) texts.push_back(texts[k] + c);
    }
    begin = end;
  }
  for (const std::string& text : texts) {
    ChainResidueAtomDescriptor descriptor;
    const std::string message = ChainResidueAtomDescriptor::from_str(text, descriptor);
    const std::string result = message.empty() ? "parsed " + descriptor.str() : message;
    ASSERT_EQ(parse_with_stream(text), result) << "text '" << text << "'";
  }
}

// The list decides order and repetition; absent fields and unknown markers add nothing. The
// reference parser above relies on repeated markers being written again.
TEST(ChainResidueAtomDescriptor, StrWritesListedMarkersOfGivenFields) {
  const ChainResidueAtomDescriptor descriptor = parsed("c<A>r<12>R<ALA>");
  const struct {
    std::vector<std::string> markers;
    const char* text;
  } cases[] = {
      {{"R", "c"}, "R<ALA>c<A>"},
      {{"r", "r"}, "r<12>r<12>"},
      {{"A", "a", "i", "l", "x", ""}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, descriptor.str(c.markers));
  }
  EXPECT_EQ("", ChainResidueAtomDescriptor().str());
}

// The fields decide in the order c, r, i, a, l, R, A. Numbers compare by value, so 9 comes before
// 10.
TEST(ChainResidueAtomDescriptor, OrdersFieldByFieldWithAbsentFirst) {
  const struct {
    const char* smaller;
    const char* larger;
  } cases[] = {
      {"r<5>", "c<A>r<1>"},
      {"c<A>r<9>", "c<A>r<10>"},
      {"c<A>r<-1>", "c<A>r<1>"},
      {"c<A>r<5>", "c<A>r<5>i<A>"},
      {"c<A>r<99>", "c<B>r<1>"},
      {"c<A>", "c<AA>"},
      {"c<Z>", "c<a>"},
      {"c<A>", "c<\xc3\xa9>"},  // bytes compare as unsigned characters
      // The earlier field decides although the later one would decide the other way.
      {"r<1>i<Z>", "r<2>"},
      {"r<1>a<1>", "r<1>i<B>"},
      {"r<1>l<A>", "r<1>a<1>"},
      {"r<1>R<ALA>", "r<1>l<A>"},
      {"r<1>A<CA>", "r<1>R<ALA>"},
      {"r<1>R<ALA>A<N>", "r<1>R<GLY>A<CA>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.smaller) + " < " + c.larger);
    const ChainResidueAtomDescriptor a = parsed(c.smaller);
    const ChainResidueAtomDescriptor b = parsed(c.larger);
    EXPECT_TRUE(a < b);
    // The reverse and self comparisons check a strict order, which sorted containers such as
    // std::map need from their keys.
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
  }
}

TEST(ChainResidueAtomDescriptorsPair, ConstructorAndOrdering) {
  const ChainResidueAtomDescriptor a = parsed("c<A>r<9>");
  const ChainResidueAtomDescriptor b = parsed("c<B>r<1>");
  const ChainResidueAtomDescriptorsPair forward(a, b);
  const ChainResidueAtomDescriptorsPair backward(b, a);
  EXPECT_EQ("c<A>r<9> c<B>r<1>", forward.str());
  // The constructor puts the smaller descriptor first, so a contact is the same key whichever way
  // round it is given.
  EXPECT_EQ("c<A>r<9> c<B>r<1>", backward.str());
  EXPECT_FALSE(forward < backward);
  EXPECT_FALSE(backward < forward);

  // With equal first descriptors the second decides: c<B>r<1> comes before c<C>.
  const ChainResidueAtomDescriptorsPair same_first(a, parsed("c<C>"));
  EXPECT_TRUE(forward < same_first);
  EXPECT_TRUE(ChainResidueAtomDescriptorsPair(b, parsed("c<C>")) <
              ChainResidueAtomDescriptorsPair(parsed("c<D>"), parsed("c<E>")));
  EXPECT_EQ(" ", ChainResidueAtomDescriptorsPair().str());
}

// Tokens are split at whitespace, so a trailing carriage return does no harm here although
// from_str refuses one. A missing token is parsed as an empty text, and with two bad tokens the
// first is reported.
TEST(ChainResidueAtomDescriptorsPair, InputOperatorReadsTwoTokensOrThrows) {
  const struct {
    const char* input;
    const char* result;  // the pair's text form, or the message
  } cases[] = {
      {"c<B>r<1> c<A>r<9>", "c<A>r<9> c<B>r<1>"},
      {"  c<A>r<9>\tc<B>r<1>\r", "c<A>r<9> c<B>r<1>"},
      {"r<1>R<ALA> r<1>R<ALA>", "r<1>R<ALA> r<1>R<ALA>"},
      {"c<A>r<9>", "Invalid descriptor string ''."},
      {"", "Invalid descriptor string ''."},
      {"c<A c<B>", "Invalid descriptor string 'c<A'."},
      {"c<A> r<05>", "Invalid descriptor string 'r<05>'."},
      {"x<1> r<05>", "Unrecognized marker 'x' in descriptor string 'x<1>'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream input(c.input);
    // Sentinels again: the pair must stay whole even when the first token parses and only the
    // second is refused, as in "c<A> r<05>".
    ChainResidueAtomDescriptorsPair pair(parsed("c<Q>"), parsed("c<R>"));
    const std::string message = thrown_message([&] { input >> pair; });
    if (message == "no exception") {
      EXPECT_FALSE(input.fail());
      EXPECT_EQ(c.result, pair.str());
    } else {
      EXPECT_EQ(c.result, message);
      EXPECT_EQ("c<Q> c<R>", pair.str());
    }
  }
}

// The quick recognition of plain texts never accepts what from_str refuses, and falls back on
// from_str for the rest: built from pieces, every combination of two fields is judged alike.
TEST(ChainResidueAtomDescriptor, DescriptorTextAgreesWithFromStr) {
  // The empty piece lets the others also stand alone. That matters for i<A>, which is refused
  // alone but accepted next to r<12> on either side.
  const char* const pieces[] = {
      "c<A>",
      "c<>",
      "c<A B>",
      "r<12>",
      "r<-7>",
      "r<0>",
      "r<-0>",
      "r<012>",
      "r<+1>",
      "r<x>",
      "r<1",
      "i<A>",
      "a<9>",
      "a<2147483647>",
      "a<2147483648>",
      "R<GLY>",
      "A<CA>",
      "l<B>",
      "x<1>",
      "<1>",
      "c<A>>",
      "r<-2147483648>",
      "c<<A>",
      " ",
      "",
      "R<1>",
      "c<A>c<A>",
      "c<A>c<B>",
      "r<12345678901>",
      "r<>",
      "r<-",
      "c<A",
      "i<A>",
      "r<-2147483647>",
  };
  for (const char* first : pieces) {
    for (const char* second : pieces) {
      const std::string text = std::string(first) + second;
      SCOPED_TRACE(text);
      ChainResidueAtomDescriptor ignored;
      EXPECT_EQ(ChainResidueAtomDescriptor::from_str(text, ignored).empty(),
                ChainResidueAtomDescriptor::is_descriptor_text(text));
    }
  }
}
