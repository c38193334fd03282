// Mutants of pattern codes: set cells of the 7 x 7 grid are moved one step at a time to free
// neighbouring cells until the pattern differs from its source, from every known code and, while
// a retry budget lasts, from the mutants made before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "patterns/code_table.h"
#include "patterns/pattern_codes.h"

// Makes mutants one at a time. Known is a CodeSet or CodeMap of the codes a mutant must never
// equal; it must outlive the mutator and stay unchanged. Generated holds the mutants made so far:
// a CodeList keeps them in order as well, with an index of 4 bytes a slot (take_mutants); a
// CodeSet keeps only the set, at 8 bytes a slot, and answers a lookup from its slots alone, so the
// caller keeps each mutant that make hands back.
template <typename Known, typename Generated = CodeList>
class PatternMutator {
 public:
  // Move steps applied to a mutant after the first `steps` ones, while the mutant repeats an
  // earlier one, before a repeat is accepted.
  static constexpr std::uint32_t kRetryBudget = 100;
  // Move steps after the first `steps` ones after which a code yields no mutant. Walks that need
  // more are rare; this keeps a code whose acceptable mutants are nearly all known from running
  // for hours.
  static constexpr std::uint32_t kMaxExtraMoveSteps = 4096;

  // expected_mutants sizes the set of mutants; it is a hint, not a limit.
  PatternMutator(const Known& known, std::uint32_t steps, std::size_t expected_mutants)
      : known_(known), steps_(steps) {
    generated_.reserve(expected_mutants);
  }

  // Makes one mutant of code, stores it in mutant, adds it to the mutants and returns true; adds
  // nothing and returns false when the code yields none: its grid part is empty or full, or no
  // acceptable mutant can be reached from it.
  bool make(std::uint64_t code, std::uint64_t& mutant) {
    const std::uint64_t grid = code & kPatternMask;
    if (grid == 0 || grid == kPatternMask) return false;
    std::uint64_t m = grid;
    position_count_ = 0;
    for (std::uint32_t step = 0; step < steps_; ++step) move_step(m);
    if (!acceptable(m, code, true)) {
      // Without an acceptable arrangement the walk below would never end.
      if (!acceptable_mutant_exists(code, grid)) return false;
      std::uint32_t budget = kRetryBudget;
      bool ok = false;
      for (std::uint32_t extra = 0; !ok; ++extra) {
        if (extra == kMaxExtraMoveSteps) return false;
        move_step(m);
        ok = acceptable(m, code, budget > 0);
        if (budget > 0) --budget;
      }
    }
    if constexpr (std::is_same_v<Generated, CodeList>) {
      generated_.append(m);
    } else {
      generated_.insert(m);
    }
    mutant = m;
    return true;
  }

  // The same, for a caller that takes the mutants together afterwards.
  bool make(std::uint64_t code) {
    std::uint64_t mutant = 0;
    return make(code, mutant);
  }

  // The mutants in the order made; the mutator is spent afterwards.
  std::vector<std::uint64_t> take_mutants() {
    static_assert(std::is_same_v<Generated, CodeList>, "only a CodeList keeps the order");
    return generated_.take_list();
  }

 private:
  // Moves one movable cell of m one step up, down, left or right to a free cell, drawing a cell
  // and a direction with two rand() calls until the move stays on the grid and lands on a free
  // cell. Does nothing, and draws nothing, when m is empty or full or only the centre is set.
  void move_step(std::uint64_t& m) {
    if (m == 0 || m == kPatternMask) return;
    if (position_count_ == 0) {
      for (unsigned cell = 0; cell < 49; ++cell) {
        if (cell != 24 && ((m >> cell) & 1) != 0) positions_[position_count_++] = cell;
      }
      if (position_count_ == 0) return;
    }
    for (;;) {
      const unsigned index = static_cast<unsigned>(rand()) % position_count_;
      const unsigned direction = static_cast<unsigned>(rand()) % 4;
      const unsigned from = positions_[index];
      unsigned to = from;
      if (direction == 0 && from >= 7) {
        to = from - 7;
      } else if (direction == 1 && from <= 41) {
        to = from + 7;
      } else if (direction == 2 && from % 7 > 0) {
        to = from - 1;
      } else if (direction == 3 && from % 7 < 6) {
        to = from + 1;
      }
      if (to == from || ((m >> to) & 1) != 0) continue;
      m ^= (std::uint64_t{1} << from) | (std::uint64_t{1} << to);
      positions_[index] = static_cast<unsigned char>(to);
      return;
    }
  }

  // Whether m may be taken as a mutant of code: it differs from the code, is not known and, when
  // new_only, was not made before. A mutant made before passed the known codes then, so it is
  // never known: the mutants are asked first, and the known codes only about a candidate not
  // made before. The slot of the known codes is loaded meanwhile.
  bool acceptable(std::uint64_t m, std::uint64_t code, bool new_only) const {
    if (m == code) return false;
    if (new_only) {
      known_.prefetch(m);
      if (generated_.count(m) != 0) return false;
    }
    return known_.count(m) == 0;
  }

  // Whether some arrangement reachable from grid differs from code and is not known. Moves keep
  // the number of set cells, and any arrangement of them can be reached: on the 48 cells around
  // a set centre, which stays put, or on all 49 cells when the centre is free.
  bool acceptable_mutant_exists(std::uint64_t code, std::uint64_t grid) {
    if (!tally_ready_) {
      known_.for_each_key([this](std::uint64_t key) {
        if ((key & ~kPatternMask) == 0) ++known_by_shape_[bitcount(key)][(key & kCentreCell) != 0];
      });
      tally_ready_ = true;
    }
    const unsigned bits = bitcount(grid);
    std::uint64_t arrangements = 0;
    std::uint64_t known = 0;
    if ((grid & kCentreCell) != 0) {
      arrangements = binomial(48, bits - 1);
      known = known_by_shape_[bits][1];
    } else {
      arrangements = binomial(49, bits);
      known = known_by_shape_[bits][0] + known_by_shape_[bits][1];
    }
    const std::uint64_t unknown_source = code == grid && known_.count(code) == 0 ? 1 : 0;
    return arrangements > known + unknown_source;
  }

  static std::uint64_t binomial(unsigned n, unsigned k) {
    std::uint64_t result = 1;
    for (unsigned i = 1; i <= k; ++i) result = result * (n - k + i) / i;
    return result;
  }

  const Known& known_;
  const std::uint32_t steps_;
  // The mutants made so far.
  Generated generated_;
  // The movable cells of the current mutant: listed in ascending order at its first move step,
  // then updated in place as cells move.
  std::array<unsigned char, 48> positions_{};
  unsigned position_count_ = 0;
  // Known codes without bits above 48, by bitcount and by whether the centre is set.
  std::array<std::array<std::uint64_t, 2>, 50> known_by_shape_{};
  bool tally_ready_ = false;
};

// per_code mutants of every code, in code order; a code whose grid part is empty or full, or
// from which no acceptable mutant can be reached, yields none. Draws with rand(). The codes are
// taken by value so that a caller that moves them in gets one mutant per code back in the same
// memory.
template <typename Known>
std::vector<std::uint64_t> mutate_pattern_codes(std::vector<std::uint64_t> codes,
                                                const Known& known, std::uint32_t steps,
                                                std::uint32_t per_code) {
  PatternMutator<Known, CodeSet> mutator(known, steps, codes.size() * per_code);
  std::uint64_t mutant = 0;
  if (per_code == 1) {
    // The mutant of the code at index i goes to an index of at most i, after that code was read.
    std::size_t made = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (mutator.make(codes[i], mutant)) codes[made++] = mutant;
    }
    codes.resize(made);
    return codes;
  }
  std::vector<std::uint64_t> mutants;
  mutants.reserve(codes.size() * per_code);
  for (const std::uint64_t code : codes) {
    for (std::uint32_t repetition = 0; repetition < per_code; ++repetition) {
      if (mutator.make(code, mutant)) mutants.push_back(mutant);
    }
  }
  return mutants;
}
