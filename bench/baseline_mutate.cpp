// Baseline of the mutation modes: the same hash work and the same rand() draws as the program,
// written as one plain loop (seed 1).
//   baseline-mutate codes STEPS
//     reads a pattern stream, then writes one mutant per input code (mutate-data);
//   baseline-mutate distinct STEPS POSITIVE NEGATIVE PREFIX
//     counts the codes, shuffles the distinct ones, makes one mutant per distinct code, and
//     writes the positive and negative codes and the two teaching-data files PREFIX0 and PREFIX1
//     cut at one half (prepare-teaching-data).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "baseline_support.h"

namespace {

constexpr std::uint64_t kGrid = (std::uint64_t{1} << 49) - 1;

// Moves one movable cell of m to a free neighbouring cell, drawing until a move is possible.
// positions holds the movable cells of m; it is filled at the first step.
void move_once(std::uint64_t& m, std::vector<unsigned>& positions) {
  if (m == 0 || m == kGrid) return;
  if (positions.empty()) {
    for (unsigned c = 0; c < 49; ++c) {
      if (c != 24 && ((m >> c) & 1) != 0) positions.push_back(c);
    }
    if (positions.empty()) return;
  }
  for (;;) {
    const std::size_t i = static_cast<std::size_t>(rand()) % positions.size();
    const int d = rand() % 4;
    const unsigned p = positions[i];
    unsigned t = p;
    if (d == 0 && p >= 7) t = p - 7;
    if (d == 1 && p <= 41) t = p + 7;
    if (d == 2 && p % 7 > 0) t = p - 1;
    if (d == 3 && p % 7 < 6) t = p + 1;
    if (t == p || ((m >> t) & 1) != 0) continue;
    m ^= (std::uint64_t{1} << p) | (std::uint64_t{1} << t);
    positions[i] = t;
    return;
  }
}

// Known grid codes by centre cell and number of other set cells; when every arrangement of a
// code's cells is known, no mutant of it can be accepted.
struct KnownShapes {
  std::uint64_t known[2][49] = {};
  std::uint64_t possible[49] = {};

  KnownShapes() {
    for (unsigned c = 0; c < 49; ++c) {
      possible[c] = 1;
      for (unsigned i = 0; i < c; ++i) possible[c] = possible[c] * (48 - i) / (i + 1);
    }
  }
  static unsigned centre(std::uint64_t code) { return static_cast<unsigned>((code >> 24) & 1); }
  static unsigned others(std::uint64_t code) {
    return static_cast<unsigned>(__builtin_popcountll(code & kGrid & ~(std::uint64_t{1} << 24)));
  }
  void add(std::uint64_t code) {
    if ((code & ~kGrid) == 0) ++known[centre(code)][others(code)];
  }
  bool exhausted(std::uint64_t grid) const {
    return known[centre(grid)][others(grid)] >= possible[others(grid)];
  }
};

// One mutant of code that is neither code, nor known, nor (within 100 retries) made before.
// Returns false for a code that cannot be mutated.
bool mutate(std::uint64_t code, const baseline::CountTable& known, const KnownShapes& shapes,
            baseline::KeySet& made, unsigned steps, std::vector<unsigned>& positions,
            std::uint64_t& m) {
  m = code & kGrid;
  if (m == 0 || m == kGrid) return false;
  positions.clear();
  for (unsigned s = 0; s < steps; ++s) move_once(m, positions);
  if (m == code || known.contains(m) || made.contains(m)) {
    if (shapes.exhausted(m)) return false;
    int budget = 100;
    for (int extra = 0;; ++extra) {
      if (extra == 4096) return false;  // the program gives up after as many extra steps
      move_once(m, positions);
      if (positions.empty()) return false;  // only the centre is set: nothing can move
      bool ok = m != code && !known.contains(m);
      if (budget > 0) {
        if (ok) ok = !made.contains(m);
        --budget;
      }
      if (ok) break;
    }
  }
  made.add(m);
  return true;
}

void write_input_line(baseline::BlockWriter& output, std::uint64_t code) {
  char line[49 * 3];
  std::size_t length = 0;
  for (unsigned i = 0; i < 49; ++i) {
    if (i > 0) line[length++] = ' ';
    if (((code >> i) & 1) == 0) line[length++] = '-';
    line[length++] = '1';
  }
  line[length++] = '\n';
  output.text(line, length);
}

void write_teaching_file(const std::string& name, const std::vector<std::uint64_t>& positive,
                         const std::vector<std::uint64_t>& negative, std::size_t first,
                         std::size_t count) {
  baseline::BlockWriter output(name);
  output.number(2 * count);
  output.text(" 49 1\n", 6);
  for (std::size_t j = first; j < first + count; ++j) {
    write_input_line(output, positive[j]);
    output.text("1\n", 2);
    write_input_line(output, negative[j]);
    output.text("-1\n", 3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool per_code = argc == 3 && std::strcmp(argv[1], "codes") == 0;
  const bool per_distinct = argc == 6 && std::strcmp(argv[1], "distinct") == 0;
  if (!per_code && !per_distinct) {
    baseline::fail("usage: baseline-mutate codes STEPS | distinct STEPS POSITIVE NEGATIVE PREFIX");
  }
  const unsigned steps = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  srandom(1);

  baseline::BlockReader input;
  baseline::CountTable known;
  KnownShapes shapes;
  baseline::KeySet made;
  std::vector<unsigned> positions;
  std::uint64_t code = 0;
  std::uint64_t m = 0;

  if (per_code) {
    std::vector<std::uint64_t> codes;
    while (input.next_number(code)) {
      if (code == 0) continue;
      codes.push_back(code);
      if (++known[code] == 1) shapes.add(code);
    }
    baseline::BlockWriter output;
    for (const std::uint64_t c : codes) {
      if (!mutate(c, known, shapes, made, steps, positions, m)) continue;
      output.number(m);
      output.character('\n');
    }
    return 0;
  }

  while (input.next_number(code)) {
    if (code != 0 && ++known[code] == 1) shapes.add(code);
  }
  std::vector<std::uint64_t> positive;
  positive.reserve(known.size());
  for (const auto& slot : known.slots()) {
    if (slot.key != 0) positive.push_back(slot.key);
  }
  for (std::size_t i = 1; i < positive.size(); ++i) {
    std::swap(positive[i], positive[static_cast<std::size_t>(rand()) % (i + 1)]);
  }
  std::vector<std::uint64_t> negative;
  negative.reserve(positive.size());
  for (const std::uint64_t c : positive) {
    if (mutate(c, known, shapes, made, steps, positions, m)) negative.push_back(m);
  }
  {
    baseline::BlockWriter output(argv[3]);
    for (const std::uint64_t c : positive) {
      output.number(c);
      output.character('\n');
    }
  }
  {
    baseline::BlockWriter output(argv[4]);
    for (const std::uint64_t c : negative) {
      output.number(c);
      output.character('\n');
    }
  }
  if (negative.size() < positive.size()) baseline::fail("not enough negative codes");
  const std::size_t n = positive.size();
  const std::size_t k = static_cast<std::size_t>(static_cast<double>(n) * 0.5);
  const std::string prefix = argv[5];
  if (k > 0) write_teaching_file(prefix + "0", positive, negative, 0, k);
  if (n > k) write_teaching_file(prefix + "1", positive, negative, k, n - k);
  return 0;
}
