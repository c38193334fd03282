#include "patterns/mutate_pattern_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "patterns/code_table.h"
#include "patterns/pattern_codes.h"

namespace {

constexpr std::uint64_t bit(unsigned cell) { return std::uint64_t{1} << cell; }

CodeSet set_of(const std::vector<std::uint64_t>& codes) {
  CodeSet set;
  for (const std::uint64_t code : codes) set.insert(code);
  return set;
}

// Random codes with 6 to 30 set cells, mostly with the centre, some with bits above 48.
std::vector<std::uint64_t> random_codes(std::size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> codes;
  while (codes.size() < count) {
    const unsigned cells = 6 + static_cast<unsigned>(random() % 25);
    std::uint64_t code = random() % 8 != 0 ? kCentreCell : 0;
    while (bitcount(code) < cells) code |= bit(static_cast<unsigned>(random() % 49));
    if (random() % 10 == 0) code |= bit(49 + static_cast<unsigned>(random() % 15));
    codes.push_back(code);
    if (random() % 5 == 0) codes.push_back(code);
  }
  return codes;
}

}  // namespace

TEST(MutatePatternCodes, MutantsKeepCellsAndCentreAndAvoidKnownAndEarlierCodes) {
  for (const std::uint32_t steps : {0u, 1u, 5u}) {
    SCOPED_TRACE(steps);
    const std::vector<std::uint64_t> codes = random_codes(3000, steps);
    CodeMap<std::int32_t> known;
    for (const std::uint64_t code : codes) ++known[code];
    srandom(1);
    const std::vector<std::uint64_t> mutants = mutate_pattern_codes(codes, known, steps, 2);

    ASSERT_EQ(2 * codes.size(), mutants.size());
    const CodeSet distinct = set_of(mutants);
    EXPECT_EQ(mutants.size(), distinct.size());
    for (std::size_t i = 0; i < mutants.size(); ++i) {
      const std::uint64_t source = codes[i / 2];
      SCOPED_TRACE(source);
      EXPECT_EQ(0u, mutants[i] & ~kPatternMask);
      EXPECT_EQ(bitcount(source), bitcount(mutants[i]));
      EXPECT_TRUE((source & kCentreCell) == 0 || (mutants[i] & kCentreCell) != 0);
      EXPECT_EQ(0u, known.count(mutants[i]));
    }
  }
}

// The mutants kept in a list with an index (prepare-teaching-data) and those kept in a set by the
// caller (mutate-data) come out the same. Codes of three cells have few arrangements, so later
// mutants repeat earlier ones until the retry budget runs out.
TEST(MutatePatternCodes, ListAndSetOfMutantsGiveTheSameMutants) {
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> codes;
  for (int i = 0; i < 4000; ++i) {
    std::uint64_t code = kCentreCell;
    while (bitcount(code) < 3) code |= bit(static_cast<unsigned>(random() % 49));
    codes.push_back(code);
  }
  const std::vector<std::uint64_t> some_codes(codes.begin(), codes.begin() + 300);
  const CodeSet known = set_of(some_codes);
  for (const std::uint32_t per_code : {1u, 3u}) {
    SCOPED_TRACE(per_code);
    srandom(5);
    PatternMutator<CodeSet> listing(known, 5, codes.size());
    for (const std::uint64_t code : codes) {
      for (std::uint32_t repetition = 0; repetition < per_code; ++repetition) listing.make(code);
    }
    const std::vector<std::uint64_t> listed = listing.take_mutants();
    const int next_draw = rand();

    srandom(5);
    EXPECT_EQ(listed, mutate_pattern_codes(codes, known, 5, per_code));
    EXPECT_EQ(next_draw, rand());
    EXPECT_LT(set_of(listed).size(), listed.size());
  }
}

TEST(MutatePatternCodes, SameSeedSameMutants) {
  const std::vector<std::uint64_t> codes = random_codes(500, 7);
  const CodeSet known = set_of(codes);
  srandom(42);
  const std::vector<std::uint64_t> first = mutate_pattern_codes(codes, known, 5, 1);
  srandom(42);
  EXPECT_EQ(first, mutate_pattern_codes(codes, known, 5, 1));
  srandom(43);
  EXPECT_NE(first, mutate_pattern_codes(codes, known, 5, 1));
}

// A single cell in the top-left corner can only move down or right; every other draw of a
// direction is redrawn, two draws per attempt.
TEST(MutatePatternCodes, MoveOffTheGridIsRedrawn) {
  const std::uint64_t corner = kCentreCell | bit(0);
  const CodeSet known = set_of({corner});
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    srandom(seed);
    std::uint64_t expected = 0;
    while (expected == 0) {
      rand();  // the cell: always index 0 of a one-cell list
      const int direction = rand() % 4;
      if (direction == 1) expected = kCentreCell | bit(7);
      if (direction == 3) expected = kCentreCell | bit(1);
    }
    const int next_draw = rand();

    srandom(seed);
    EXPECT_EQ(std::vector<std::uint64_t>{expected}, mutate_pattern_codes({corner}, known, 1, 1));
    EXPECT_EQ(next_draw, rand());
  }
}

TEST(MutatePatternCodes, UnreachableMutantYieldsNothingAndDrawsNothing) {
  std::vector<std::uint64_t> single_cells;
  for (unsigned cell = 0; cell < 49; ++cell) {
    if (cell != 24) single_cells.push_back(kCentreCell | bit(cell));
  }
  const struct {
    const char* name;
    std::vector<std::uint64_t> codes;
    std::vector<std::uint64_t> known;
  } cases[] = {
      {"centre only", {kCentreCell}, {kCentreCell}},
      {"centre only, not known", {kCentreCell}, {}},
      {"empty and full grids", {bit(60), kPatternMask, ~std::uint64_t{0}}, {}},
      {"every placement of one cell known", single_cells, single_cells},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    srandom(3);
    const int first_draw = rand();
    srandom(3);
    EXPECT_EQ(std::vector<std::uint64_t>{}, mutate_pattern_codes(c.codes, set_of(c.known), 0, 1));
    EXPECT_EQ(first_draw, rand());
  }
}

TEST(MutatePatternCodes, RepeatAcceptedWhenTheBudgetRunsOut) {
  // The grid part of a code with bits above 48 differs from the code itself.
  const std::vector<std::uint64_t> high = {bit(60) | kCentreCell, bit(61) | kCentreCell};
  EXPECT_EQ((std::vector<std::uint64_t>{kCentreCell, kCentreCell}),
            mutate_pattern_codes(high, set_of(high), 0, 1));

  // With one placement of a single cell left, every code ends up there.
  std::vector<std::uint64_t> codes;
  for (unsigned cell = 0; cell < 49; ++cell) {
    if (cell != 24 && cell != 30) codes.push_back(kCentreCell | bit(cell));
  }
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    srandom(seed);
    EXPECT_EQ(std::vector<std::uint64_t>(codes.size(), kCentreCell | bit(30)),
              mutate_pattern_codes(codes, set_of(codes), 5, 1));
  }
}
