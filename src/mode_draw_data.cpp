// mode_draw_data.cpp: draws a pattern stream as one SVG picture, a square cell per pattern with
// a dot for every set cell of its 7 x 7 grid, the cells laid out in rows and columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "auxiliaries/ProgramOptionsHandler.h"
#include "auxiliaries/XMLWriter.h"
#include "io/buffered_writer.h"
#include "modes.h"
#include "patterns/pattern_codes.h"

namespace {

// The "svg" root of a picture made of filled rectangles. The rectangles are held as plain
// numbers, after any ordinary children, and written exactly as XMLWriter writes a "rect" element
// with the attributes fill, height, width, x and y; a picture of millions of dots stays small.
class SVGWriter : public auxiliaries::XMLWriter {
 public:
  SVGWriter(std::uint32_t width, std::uint32_t height) : XMLWriter("svg") {
    set("width", width);
    set("height", height);
  }

  // Only sets capacity, so a count that is too low costs reallocations but loses no rectangle.
  void reserve_rects(std::size_t count) { rects_.reserve(count); }

  void add_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                const std::string& fill) {
    rects_.push_back(Rect{x, y, width, height, fill_index(fill)});
  }

  // Writes the element and its subtree as XMLWriter::write does.
  void write(std::ostream& output, unsigned int indentation = 0) const {
    // The rectangles count as content too: with them alone the element still needs separate
    // opening and closing tags, not the self-closed form.
    const bool empty = text.empty() && children.empty() && rects_.empty();
    write_opening_tag(output, indentation, empty);
    if (empty) return;
    // Ordinary text and children go out before the rectangles, which sit two spaces deeper than
    // the element itself.
    write_content(output, indentation);
    write_rects(output, indentation + 2);
    write_closing_tag(output);
  }

 private:
  struct Rect {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    // An index keeps each record at five 32-bit numbers, however long the colour text is.
    std::uint32_t fill;  // index into fills_
  };

  // Returns the index of the colour in fills_, adding it when new. The last index used is tried
  // first, so a run of dots in one colour costs a single string comparison each; the size check
  // covers the first call, when fills_ is still empty.
  std::uint32_t fill_index(const std::string& fill) {
    if (last_fill_ < fills_.size() && fills_[last_fill_] == fill) return last_fill_;
    // The member itself is the loop counter: a match leaves it on the found colour, and a full
    // pass leaves it equal to the old size, which is the index the push below gives the new
    // colour.
    for (last_fill_ = 0; last_fill_ < fills_.size(); ++last_fill_) {
      if (fills_[last_fill_] == fill) return last_fill_;
    }
    fills_.push_back(fill);
    return last_fill_;
  }

  void write_rects(std::ostream& output, unsigned int indentation) const {
    std::vector<std::string> openings;
    for (const std::string& fill : fills_) {
      // Escaping and indentation are done once per colour here, not once per rectangle.
      openings.push_back(std::string(indentation, ' ') + "<rect fill=\"" + escaped(fill) +
                         "\" height=\"");
    }
    BufferedWriter writer(output);
    for (const Rect& rect : rects_) {
      writer.text(openings[rect.fill]).integer(rect.height).text("\" width=\"");
      writer.integer(rect.width).text("\" x=\"").integer(rect.x).text("\" y=\"");
      writer.integer(rect.y).text("\"/>\n");
    }
    // The closing tag is written to the stream directly, so the buffered rectangles have to reach
    // it first.
    writer.flush();
  }

  std::vector<Rect> rects_;
  std::vector<std::string> fills_;
  std::uint32_t last_fill_ = 0;
};

}  // namespace

const ModeHelp kDrawDataHelp = {
    R"(Draws pattern codes as an SVG picture.

Reads pattern codes from standard input and writes an SVG picture to
standard output: one square of 7 x 7 cells per code, a dot for each set
cell, the squares in rows of at most --columns. Nothing is written when
there are no codes.

)",
    {
        {"--columns", "N", "unsigned integer", "1", "Largest number of squares in a row."},
        {"--content-size", "N", "unsigned integer", "1", "Side of one cell, in picture units."},
        {"--horizontal-separator-size", "N", "unsigned integer", "1", "Gap between columns."},
        {"--vertical-separator-size", "N", "unsigned integer", "1", "Gap between rows."},
        {"--spacing-color", "COLOR", "text", "white", "Colour of the background and the gaps."},
        {"--pad-color", "COLOR", "text", "black", "Colour of each square."},
        {"--dot-color", "COLOR", "text", "yellow", "Colour of each set cell."},
    },
    R"(  cpann randomize-data --bits-count 9 --patterns-count 12 |
    cpann draw-data --columns 4 --content-size 6 > patterns.svg
)"};

void mode_draw_data(const auxiliaries::ProgramOptionsHandler& options) {
  const std::uint32_t columns_limit =
      declared_argument<std::uint32_t>(options, kDrawDataHelp, "--columns");
  const std::uint32_t content =
      declared_argument<std::uint32_t>(options, kDrawDataHelp, "--content-size");
  const std::uint32_t horizontal_separator =
      declared_argument<std::uint32_t>(options, kDrawDataHelp, "--horizontal-separator-size");
  const std::uint32_t vertical_separator =
      declared_argument<std::uint32_t>(options, kDrawDataHelp, "--vertical-separator-size");
  const std::string spacing_color =
      declared_argument<std::string>(options, kDrawDataHelp, "--spacing-color");
  const std::string pad_color =
      declared_argument<std::string>(options, kDrawDataHelp, "--pad-color");
  const std::string dot_color =
      declared_argument<std::string>(options, kDrawDataHelp, "--dot-color");

  const std::vector<std::uint64_t> codes = read_pattern_codes();
  // Past this point there is at least one row; with zero rows, rows - 1 below would wrap around.
  if (codes.empty()) return;

  // Sizes are 32-bit and wrap around on overflow.
  const std::uint64_t count = codes.size();
  const std::uint64_t columns_used = std::min<std::uint64_t>(columns_limit, count);
  // A limit of 0 becomes one column, which keeps the divisions below valid. The cast loses
  // nothing, as the minimum cannot exceed the 32-bit limit.
  const std::uint32_t columns = columns_used <= 1 ? 1 : static_cast<std::uint32_t>(columns_used);
  // Rounds up for a partly filled last row: 10 codes in 4 columns give 2 + 1 = 3 rows.
  const std::uint32_t rows = static_cast<std::uint32_t>(count / columns + (count % columns != 0));
  const std::uint32_t cell = 7 * content;
  // Gaps lie only between squares, not at the edges. With 12 codes, 4 columns, content 6 and gaps
  // of 1, a square is 42 wide and the picture is 4 * 42 + 3 = 171 by 3 * 42 + 2 = 128.
  const std::uint32_t width = columns * cell + (columns - 1) * horizontal_separator;
  const std::uint32_t height = rows * cell + (rows - 1) * vertical_separator;

  SVGWriter svg(width, height);
  // One background, one square per code and one dot per set bit: a single code with three set bits
  // gives 1 + 1 + 3 = 5.
  std::size_t rect_count = 1 + codes.size();
  for (const std::uint64_t code : codes) rect_count += bitcount(code);
  svg.reserve_rects(rect_count);
  // SVG paints later elements over earlier ones, so the background comes first, then each square
  // before its own dots.
  svg.add_rect(0, 0, width, height, spacing_color);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t code = codes[i] & kPatternMask;
    // Codes fill a row from left to right before the next starts: with 4 columns, code 5 lands in
    // column 1 of row 1.
    const std::uint32_t x = (cell + horizontal_separator) * static_cast<std::uint32_t>(i % columns);
    const std::uint32_t y = (cell + vertical_separator) * static_cast<std::uint32_t>(i / columns);
    svg.add_rect(x, y, cell, cell, pad_color);
    for (std::uint32_t c = 0; c < 7; ++c) {
      for (std::uint32_t r = 0; r < 7; ++r) {
        // Bits run along the rows, seven to a row: bit 9 is r = 1, c = 2, drawn two cells right
        // and one down from the square's corner.
        if ((code >> (7 * r + c)) & 1) {
          svg.add_rect(x + c * content, y + r * content, content, content, dot_color);
        }
      }
    }
  }

  svg.write(std::cout);
}
