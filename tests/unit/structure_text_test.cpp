/*
 * Checks how structure text is cut into lines that keep their break characters. Both tests go
 * through lines_of, which gathers the pieces into strings that can be compared with a list. One
 * test moves single characters through many positions, and the other covers mixed orders of
 * carriage return and newline.
 */
#include "structure/structure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string_view line : structure::lines_with_breaks(text)) lines.emplace_back(line);
  return lines;
}

}  // namespace

// Every line break and every character next to one in value ends a line, or not, wherever it
// stands among the characters that are read several at a time.
TEST(StructureText, LinesEndAtEveryLineBreakAnywhereInTheLine) {
  const struct {
    std::string character;
    bool breaks;
  } cases[] = {
      {"\n", true},     {"\r", true},     {"\x0b", true},  {"\x0c", true},  {"\x1c", true},
      {"\x1d", true},   {"\x1e", true},   {"\x85", true},  {"\r\n", true},  {"\t", false},
      {"\x1b", false},  {"\x1f", false},  {" ", false},    {"\x84", false}, {"\x86", false},
      {"\xa0", false},  {"\xff", false},  {"\x05", false},
  };
  for (const auto& c : cases) {
    // Offsets 0 to 19, each with 0, 2 or 20 characters following, move the character across group
    // boundaries and close to the end of the text.
    for (std::size_t before = 0; before < 20; ++before) {
      for (const std::string after : {"", "yz", "0123456789abcdefghij"}) {
        const std::string first = std::string(before, 'x') + c.character;
        // The mask keeps bytes above 0x7f positive where char is signed, so \x85 is reported as
        // 133.
        SCOPED_TRACE(testing::Message() << "character " << static_cast<int>(c.character[0] & 0xff)
                                        << " after " << before << ", then '" << after << "'");
        // A break at the very end gives no extra empty line after it.
        const std::vector<std::string> expected =
            !c.breaks ? std::vector<std::string>{first + after}
            : after.empty() ? std::vector<std::string>{first}
                            : std::vector<std::string>{first, after};
        EXPECT_EQ(expected, lines_of(first + after));
      }
    }
  }
}

TEST(StructureText, CarriageReturnAndNewlineAreOneBreakOnlyInThatOrder) {
  EXPECT_EQ((std::vector<std::string>{"ATOM\r\n", "\n", "TER\r", "\r\n", "END"}),
            lines_of("ATOM\r\n\nTER\r\r\nEND"));
  EXPECT_EQ((std::vector<std::string>{"ab\n", "\r", "cd"}), lines_of("ab\n\rcd"));
  EXPECT_TRUE(lines_of("").empty());
}
