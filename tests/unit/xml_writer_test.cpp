/*
 * Checks the XML text that a tree of XMLWriter elements produces. The tests build elements with
 * set, text and add_child, and mostly compare the output of written with the exact expected
 * string. They cover layout, attribute order and number format, copying of children, escaping and
 * the one-line mode. Values are held raw in the tree and escaped as they are written.
 */
#include "auxiliaries/XMLWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

using auxiliaries::XMLWriter;

namespace {

std::string written(const XMLWriter& element, unsigned int indentation = 0) {
  std::ostringstream output;
  element.write(output, indentation);
  return output.str();
}

}  // namespace

TEST(XMLWriter, WritesSvgWithOneRect) {
  XMLWriter svg("svg");
  svg.set("width", std::uint32_t{7}).set("height", std::uint32_t{7});
  XMLWriter rect("rect");
  rect.set("x", std::uint32_t{0}).set("y", std::uint32_t{0});
  rect.set("width", std::uint32_t{7}).set("height", std::uint32_t{7});
  rect.set("fill", std::string("white"));
  svg.add_child(rect);
  EXPECT_EQ(
      "<svg height=\"7\" width=\"7\">\n"
      "  <rect fill=\"white\" height=\"7\" width=\"7\" x=\"0\" y=\"0\"/>\n"
      "</svg>\n",
      written(svg));
}

TEST(XMLWriter, IndentsOpeningTagsAndKeepsClosingTagsAtColumnZero) {
  XMLWriter leaf("leaf");
  leaf.set("k", "v");
  XMLWriter middle("middle");
  // The chained calls both add to middle, so "empty" becomes a sibling of leaf and not its child.
  middle.add_child(leaf).add_child(XMLWriter("empty"));
  XMLWriter with_text("note");
  with_text.text = "hello";
  XMLWriter root("root");
  root.add_child(middle).add_child(with_text);
  const XMLWriter bare("a");

  const struct {
    const char* label;
    const XMLWriter& element;
    // Applies to the opening tag, with content two columns further in. Closing tags get no
    // indentation: with 4, the children start at column 6 and "</middle>" at column 0.
    unsigned int indentation;
    const char* expected;
  } cases[] = {
      {"no attributes, no content", bare, 0, "<a/>\n"},
      {"leaf indented", leaf, 3, "   <leaf k=\"v\"/>\n"},
      {"text only", with_text, 0, "<note>\n  hello\n</note>\n"},
      {"nested",
       root,
       0,
       "<root>\n"
       "  <middle>\n"
       "    <leaf k=\"v\"/>\n"
       "    <empty/>\n"
       "</middle>\n"
       "  <note>\n"
       "    hello\n"
       "</note>\n"
       "</root>\n"},
      {"nested below the root",
       middle,
       4,
       "    <middle>\n"
       "      <leaf k=\"v\"/>\n"
       "      <empty/>\n"
       "</middle>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, written(c.element, c.indentation));
  }
}

TEST(XMLWriter, TextComesBeforeChildren) {
  XMLWriter element("p");
  element.text = "words";
  // The child is written after the text even when it is added first or last, since text and
  // children are held separately.
  element.add_child(XMLWriter("b"));
  EXPECT_EQ("<p>\n  words\n  <b/>\n</p>\n", written(element));
}

TEST(XMLWriter, SetFormatsWithStreamDefaultsAndKeepsAttributesSortedByName) {
  XMLWriter element("e");
  // Names sort by byte value, so "Beta" comes before "alpha". An optional third argument is
  // appended to the value, as in "12px".
  element.set("zeta", std::uint32_t{4294967295})
      .set("alpha", 1.0 / 3)
      .set("Beta", 1250000.0)
      .set("mid", std::string("red"), "dish")
      .set("size", 12, "px")
      .set("alpha", 0.5);
  EXPECT_EQ(
      "<e Beta=\"1.25e+06\" alpha=\"0.5\" mid=\"reddish\" size=\"12px\" zeta=\"4294967295\"/>\n",
      written(element));
  // Six calls leave five attributes, because the second "alpha" replaces the first.
  EXPECT_EQ(5u, element.attributes.size());
}

TEST(XMLWriter, ChildrenAreCopies) {
  XMLWriter child("child");
  child.set("n", 1);
  XMLWriter parent("parent");
  parent.add_child(child);
  // Changes made to child after add_child must not reach the copy held by parent.
  child.set("n", 2);
  child.add_child(XMLWriter("grandchild"));

  XMLWriter copy = parent;
  // Copying an element copies its children too, so parent still shows n as 1.
  copy.children[0].set("n", 3);

  EXPECT_EQ("<parent>\n  <child n=\"1\"/>\n</parent>\n", written(parent));
  EXPECT_EQ("<parent>\n  <child n=\"3\"/>\n</parent>\n", written(copy));
}

TEST(XMLWriter, EscapesAttributeValuesAndText) {
  const struct {
    const char* raw;
    // Existing entities are not recognised: the & of "&amp;" is escaped again. Single quotes stay
    // as they are, since attribute values are written in double quotes.
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"plain #ff0 rgb(1,2,3)", "plain #ff0 rgb(1,2,3)"},
      {"\"", "&quot;"},
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"&amp;", "&amp;amp;"},
      {"'single'", "'single'"},
      {"\"/><script>&", "&quot;/&gt;&lt;script&gt;&amp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(c.escaped, XMLWriter::escaped(c.raw));

    XMLWriter element("e");
    element.set("v", std::string(c.raw));
    // The leading "t" keeps the text from being empty in the first case, where the element would
    // otherwise close as "<e v=""/>".
    element.text = std::string("t") + c.raw;
    EXPECT_EQ(std::string("<e v=\"") + c.escaped + "\">\n  t" + c.escaped + "\n</e>\n",
              written(element));
    // Writing must not alter the stored value, or a second write would escape it twice.
    EXPECT_EQ(c.raw, element.attributes.at("v"));
  }
}

TEST(XMLWriter, WritesAnElementOnOneLineWithItsSubtreeEscaped) {
  XMLWriter bar("rect");
  // Set on bar alone, yet its children also lose their line breaks and indentation. Bar itself is
  // still indented by its parent.
  bar.one_line = true;
  bar.set("x", 1.5);
  XMLWriter title("title");
  title.text = "c<A>r<2>: \"score\" & hits";
  bar.add_child(title).add_child(XMLWriter("empty"));
  XMLWriter group("g");
  group.add_child(bar);
  EXPECT_EQ(
      "<g>\n"
      "  <rect x=\"1.5\"><title>c&lt;A&gt;r&lt;2&gt;: &quot;score&quot; &amp; hits</title>"
      "<empty/></rect>\n"
      "</g>\n",
      written(group));
}
