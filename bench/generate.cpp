// Deterministic benchmark data: pattern streams, annotated records, teaching-data files and a
// network, each a function of its size and seed alone.
//   bench-generate skewed N SEED              N codes drawn Zipf-like from a pool of N/2 codes
//                                             (at most half of the arrangements of each cell count)
//   bench-generate distinct N SEED            N pairwise distinct codes
//   bench-generate annotated-skewed N SEED    N records "word word code", codes as for skewed
//   bench-generate annotated-distinct N SEED  N records, codes as for distinct
//   bench-generate teaching N SEED            teaching-data file of N pairs (code, mutant)
//   bench-generate network FILE SEED          49-10-1 network with the fixed configuration
// Every code has the centre cell and 2 to 14 other cells set (bitcount 3 to 15).
#include <floatfann.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baseline_support.h"
#include "network/training_configuration.h"

namespace {

constexpr std::uint64_t kCentre = std::uint64_t{1} << 24;

// splitmix64: a small generator of good quality whose sequence depends on the seed alone.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound) for bounds below 2^32.
  std::uint64_t below(std::uint64_t bound) { return ((next() >> 32) * bound) >> 32; }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

// Bit of free cell j (0..47): the cells are numbered row by row, skipping the centre.
std::uint64_t free_cell_bit(unsigned j) { return std::uint64_t{1} << (j < 24 ? j : j + 1); }

// Number of other cells of a code: 2 to 14, uniformly.
unsigned random_cell_count(Random& random) { return 2 + static_cast<unsigned>(random.below(13)); }

// A code with the centre and count random free cells set.
std::uint64_t random_code(Random& random, unsigned count) {
  unsigned cells[48];
  for (unsigned j = 0; j < 48; ++j) cells[j] = j;
  std::uint64_t code = kCentre;
  for (unsigned j = 0; j < count; ++j) {
    const unsigned pick = j + static_cast<unsigned>(random.below(48 - j));
    std::swap(cells[j], cells[pick]);
    code |= free_cell_bit(cells[j]);
  }
  return code;
}

// Generates codes one at a time in the requested shape.
class CodeSource {
 public:
  CodeSource(bool skewed, std::uint64_t count, std::uint64_t seed)
      : skewed_(skewed), random_(seed) {
    if (skewed_) {
      // No more than half of the arrangements of one cell count go into the pool, so that every
      // code of the stream has unseen arrangements left for its mutants.
      std::uint64_t room[15];
      for (unsigned k = 0; k < 15; ++k) {
        std::uint64_t arrangements = 1;
        for (unsigned i = 0; i < k; ++i) arrangements = arrangements * (48 - i) / (i + 1);
        room[k] = arrangements / 2;
      }
      pool_.resize(count / 2 > 1000 ? count / 2 : 1000);
      for (std::uint64_t& code : pool_) {
        unsigned k = random_cell_count(random_);
        while (room[k] == 0) k = random_cell_count(random_);
        --room[k];
        code = random_code(random_, k);
      }
      log_pool_ = std::log(static_cast<double>(pool_.size()));
    }
  }

  std::uint64_t next() {
    if (skewed_) {
      // Rank r in [1, pool) with probability about proportional to 1 / r.
      const auto rank = static_cast<std::uint64_t>(std::exp(random_.unit() * log_pool_));
      return pool_[rank - 1];
    }
    for (;;) {
      const std::uint64_t code = random_code(random_, random_cell_count(random_));
      if (++seen_[code] == 1) return code;
    }
  }

 private:
  bool skewed_;
  Random random_;
  std::vector<std::uint64_t> pool_;
  double log_pool_ = 0;
  baseline::CountTable seen_;
};

void write_descriptor(baseline::BlockWriter& output, Random& random) {
  static const char* const kResidues[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                          "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                          "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
  static const char* const kAtoms[] = {"CA", "CB", "C", "N", "O"};
  output.text("c<", 2);
  output.character(static_cast<char>('A' + random.below(4)));
  output.text(">r<", 3);
  output.number(1 + random.below(999));
  output.text(">a<", 3);
  output.number(1 + random.below(9999));
  output.text(">R<", 3);
  output.text(kResidues[random.below(20)], 3);
  output.text(">A<", 3);
  output.text(kAtoms[random.below(5)]);
  output.character('>');
}

// Moves a random set cell (not the centre) to a random free neighbouring cell, five times.
std::uint64_t mutant(std::uint64_t code, Random& random) {
  std::uint64_t m = code;
  for (int step = 0; step < 5;) {
    const unsigned p = static_cast<unsigned>(random.below(49));
    if (p == 24 || ((m >> p) & 1) == 0) continue;
    const int offsets[] = {-7, 7, -1, 1};
    const int d = static_cast<int>(random.below(4));
    const int t = static_cast<int>(p) + offsets[d];
    if (t < 0 || t > 48 || ((d >= 2) && (t / 7 != static_cast<int>(p) / 7))) continue;
    if (((m >> t) & 1) != 0) continue;
    m ^= (std::uint64_t{1} << p) | (std::uint64_t{1} << t);
    ++step;
  }
  return m;
}

void write_input_line(baseline::BlockWriter& output, std::uint64_t code) {
  for (unsigned i = 0; i < 49; ++i) {
    if (i > 0) output.character(' ');
    output.text(((code >> i) & 1) != 0 ? "1" : "-1", ((code >> i) & 1) != 0 ? 1 : 2);
  }
  output.character('\n');
}

void write_network(const char* name, std::uint64_t seed) {
  struct fann* network = fann_create_standard(3, 49, 10, 1);
  set_training_configuration(network);
  // The library seeds rand() from the system at creation; reseed so the weights follow the seed.
  srand(static_cast<unsigned>(seed));
  fann_randomize_weights(network, -1.0f, 1.0f);
  if (fann_save(network, name) != 0) baseline::fail("could not save the network");
  fann_destroy(network);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) baseline::fail("usage: bench-generate KIND N SEED (see the source)");
  const std::string kind = argv[1];
  const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  if (kind == "network") {
    write_network(argv[2], seed);
    return 0;
  }
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);

  baseline::BlockWriter output;
  if (kind == "skewed" || kind == "distinct") {
    CodeSource source(kind == "skewed", count, seed);
    for (std::uint64_t i = 0; i < count; ++i) {
      output.number(source.next());
      output.character('\n');
    }
  } else if (kind == "annotated-skewed" || kind == "annotated-distinct") {
    CodeSource source(kind == "annotated-skewed", count, seed);
    Random words(seed + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      write_descriptor(output, words);
      output.character(' ');
      write_descriptor(output, words);
      output.character(' ');
      output.number(source.next());
      output.character('\n');
    }
  } else if (kind == "teaching") {
    CodeSource source(false, count, seed);
    Random moves(seed + 1);
    output.number(2 * count);
    output.text(" 49 1\n", 6);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t code = source.next();
      write_input_line(output, code);
      output.text("1\n", 2);
      write_input_line(output, mutant(code, moves));
      output.text("-1\n", 3);
    }
  } else {
    baseline::fail("unknown kind");
  }
  return 0;
}
