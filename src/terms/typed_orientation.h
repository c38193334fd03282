// The typed orientation term: how natives place two residues of these types against each other,
// the backbone frame of each seen from the other, learned by the pair of residue types.
//
// Each residue has a frame with its origin at CA: z along (N - CA) + (C - CA), y along z x (C - CA)
// and x = y x z. For every pair of residues of known types whose CA atoms lie 3 to 16 A apart, at
// least five apart along their chain (or in different chains), the cell of the pair is
//   - the CA-CA distance, in ten shells of 1.3 A from 3 A;
//   - the direction of the second residue in the frame of the first, in one of 36 cells of equal
//     area on the sphere (rings of 1, 7, 10, 10, 7 and 1 cells from the pole of z);
//   - the direction of the first residue in the frame of the second, the same way;
//   - the dihedral angle of the two z axes about the CA-CA line, in eight bins of 45 degrees;
// and its energy is -ln((N + k) / (N_ab P + k)): N the pairs of natives of these types in the
// cell, N_ab all their pairs of these types, P the share of all pairs (of any types) in the cell
// and k a count that pulls thinly counted cells towards the energy 0. Half of a pair's energy goes
// to each residue.
//
// The table is a binary file of one signed byte per cell (the energy in steps of a fixed size),
// for the 210 unordered pairs of types; the table of types b, a is that of a, b with the two
// directions swapped, since the dihedral is the same seen from either residue.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "terms/geometry.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace terms {

constexpr double kTypedNearest = 3.0;   // CA-CA distance of the first shell, in angstroms
constexpr double kTypedCutoff = 16.0;   // CA-CA distance past the last shell
constexpr double kTypedShellWidth = 1.3;
constexpr int kTypedShells = 10;
constexpr int kSphereCells = 36;
constexpr int kDihedralBins = 8;
constexpr std::int64_t kTypedSeparation = 5;  // fewest residues apart along one chain
constexpr int kTypedBlock = kTypedShells * kSphereCells * kSphereCells * kDihedralBins;
constexpr int kTypedTypePairs = 20 * 21 / 2;
constexpr std::size_t kTypedCells = static_cast<std::size_t>(kTypedTypePairs) * kTypedBlock;
// The count that pulls a cell's energy towards 0, and the step of the stored energies.
constexpr double kTypedShrinkage = 100.0;
constexpr double kTypedStep = 0.05;

// The frame of a residue in the typed orientation term.
struct TypedFrame {
  Vec3 origin{};
  Vec3 x{}, y{}, z{};
};

// The frame of a residue with N, CA and C not on one line.
inline TypedFrame typed_frame_of(const Backbone& b) {
  TypedFrame f;
  f.origin = b[kCA];
  const Vec3 to_c = b[kC] - b[kCA];
  Vec3 z = (b[kN] - b[kCA]) + to_c;
  const double z_length = norm(z);
  f.z = z_length > 0 ? (1.0 / z_length) * z : Vec3{0, 0, 1};
  Vec3 y = cross(f.z, to_c);
  const double y_length = norm(y);
  f.y = y_length > 0 ? (1.0 / y_length) * y : Vec3{0, 1, 0};
  f.x = cross(f.y, f.z);
  return f;
}

// The cell of a unit direction given in a frame's axes (x, y, z components): the ring from the
// pole of z by equal shares of the sphere's area (z bounds 1 - 2c/36 for the cells c before each
// ring), then an equal sector of the ring's azimuth.
inline int sphere_cell(double x, double y, double z) {
  static constexpr std::array<int, 6> kRingCells = {1, 7, 10, 10, 7, 1};
  static constexpr std::array<int, 6> kCellsBefore = {0, 1, 8, 18, 28, 35};
  int ring = 5;
  for (int r = 0; r < 5; ++r) {
    const double bound = 1.0 - 2.0 * (kCellsBefore[r] + kRingCells[r]) / kSphereCells;
    if (z > bound) {
      ring = r;
      break;
    }
  }
  const int cells = kRingCells[ring];
  if (cells == 1) return kCellsBefore[ring];
  constexpr double kPi = 3.14159265358979323846;
  const double turn = (std::atan2(y, x) + kPi) / (2.0 * kPi);  // 0 to 1
  const int sector = std::clamp(static_cast<int>(turn * cells), 0, cells - 1);
  return kCellsBefore[ring] + sector;
}

// The cells within a type pair's block of residue j seen with i first and with j first, CA-CA
// distance d (from kTypedNearest, below kTypedCutoff): shell, the direction of the second residue
// in the frame of the first, that of the first in the frame of the second, and the dihedral.
inline std::array<int, 2> typed_cells(const TypedFrame& i, const TypedFrame& j, double d) {
  const Vec3 along = j.origin - i.origin;
  const Vec3 u = (1.0 / d) * along;
  const int shell = std::min(static_cast<int>((d - kTypedNearest) / kTypedShellWidth), kTypedShells - 1);
  const int seen_from_i = sphere_cell(dot(u, i.x), dot(u, i.y), dot(u, i.z));
  const int seen_from_j = sphere_cell(-dot(u, j.x), -dot(u, j.y), -dot(u, j.z));
  // The dihedral of z(i) and z(j) about the CA-CA line.
  const Vec3 v = i.z - dot(i.z, u) * u;
  const Vec3 w = j.z - dot(j.z, u) * u;
  constexpr double kPi = 3.14159265358979323846;
  const double angle = std::atan2(dot(u, cross(v, w)), dot(v, w));  // -pi to pi
  const int dihedral = std::clamp(static_cast<int>((angle + kPi) / (2.0 * kPi) * kDihedralBins), 0,
                                  kDihedralBins - 1);
  return {((shell * kSphereCells + seen_from_i) * kSphereCells + seen_from_j) * kDihedralBins + dihedral,
          ((shell * kSphereCells + seen_from_j) * kSphereCells + seen_from_i) * kDihedralBins + dihedral};
}

// The index of a pair of types a <= b among the 210.
inline int typed_type_pair(int a, int b) { return a * 20 - a * (a - 1) / 2 + (b - a); }

// The stored cell of a pair of residues of types a and b whose cells are forward (a first) and
// backward (b first).
inline std::size_t typed_stored_cell(int a, int b, const std::array<int, 2>& cells) {
  if (a <= b) return static_cast<std::size_t>(typed_type_pair(a, b)) * kTypedBlock + cells[0];
  return static_cast<std::size_t>(typed_type_pair(b, a)) * kTypedBlock + cells[1];
}

// Whether the CA-CA distance d of two residues falls in a shell of the term.
inline bool typed_distance(double d) { return d >= kTypedNearest && d < kTypedCutoff; }

// The counts of the term, by ordered pair of types (400 blocks), each pair counted both ways.
struct TypedCounts {
  std::vector<std::uint32_t> cells =
      std::vector<std::uint32_t>(static_cast<std::size_t>(400) * kTypedBlock, 0);

  void add(int a, int b, const std::array<int, 2>& c) {
    ++cells[static_cast<std::size_t>(a * 20 + b) * kTypedBlock + c[0]];
    ++cells[static_cast<std::size_t>(b * 20 + a) * kTypedBlock + c[1]];
  }
};

// The stored energy of a value: the nearest step, within a signed byte.
inline std::int8_t typed_stored_value(double energy) {
  const double steps = std::round(energy / kTypedStep);
  return static_cast<std::int8_t>(std::clamp(steps, -127.0, 127.0));
}

inline double typed_energy_of(std::int8_t stored) { return kTypedStep * stored; }

// The stored table of counts: -ln((N + k) / (N_ab P + k)) per cell, rounded to steps.
inline std::vector<std::int8_t> typed_potentials(const TypedCounts& counts,
                                                 double shrinkage = kTypedShrinkage) {
  std::vector<double> by_cell(kTypedBlock, 0.0);
  std::vector<double> by_types(400, 0.0);
  double all = 0.0;
  for (int ab = 0; ab < 400; ++ab) {
    const std::uint32_t* block = counts.cells.data() + static_cast<std::size_t>(ab) * kTypedBlock;
    for (int c = 0; c < kTypedBlock; ++c) {
      by_cell[c] += block[c];
      by_types[ab] += block[c];
    }
    all += by_types[ab];
  }
  std::vector<std::int8_t> table(kTypedCells, 0);
  if (all <= 0) return table;
  for (int a = 0; a < 20; ++a) {
    for (int b = a; b < 20; ++b) {
      const std::uint32_t* block =
          counts.cells.data() + static_cast<std::size_t>(a * 20 + b) * kTypedBlock;
      std::int8_t* row = table.data() + static_cast<std::size_t>(typed_type_pair(a, b)) * kTypedBlock;
      const double of_types = by_types[a * 20 + b];
      for (int c = 0; c < kTypedBlock; ++c) {
        const double expected = of_types * by_cell[c] / all;
        row[c] = typed_stored_value(-std::log((block[c] + shrinkage) / (expected + shrinkage)));
      }
    }
  }
  return table;
}

// The 128-bit checksum of a stored table, as 32 lower-case hex digits.
inline std::string typed_table_checksum(const std::int8_t* cells) {
  const XXH128_hash_t hash = XXH3_128bits(cells, kTypedCells);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return text;
}

// A stored table, read whole from its file or made in memory.
class TypedTable {
 public:
  TypedTable() = default;
  explicit TypedTable(std::vector<std::int8_t> cells) : owned_(std::move(cells)) {
    if (owned_.size() != kTypedCells) throw std::logic_error("typed orientation table of wrong size");
    data_ = owned_.data();
  }
  TypedTable(const TypedTable&) = delete;
  TypedTable& operator=(const TypedTable&) = delete;
  TypedTable(TypedTable&& other) noexcept { *this = std::move(other); }
  TypedTable& operator=(TypedTable&& other) noexcept {
    if (this != &other) {
      release();
      owned_ = std::move(other.owned_);
      mapped_ = other.mapped_;
      data_ = mapped_ ? other.data_ : owned_.data();
      if (owned_.empty() && !mapped_) data_ = nullptr;
      other.mapped_ = nullptr;
      other.data_ = nullptr;
    }
    return *this;
  }
  ~TypedTable() { release(); }

  // The table file at path, mapped into memory; it must hold exactly the table's cells.
  static TypedTable map_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Typed orientation table '" + path + "' cannot be read.");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(fd);
      throw std::runtime_error("Typed orientation table '" + path + "' is not a file.");
    }
    if (static_cast<std::uint64_t>(status.st_size) != kTypedCells) {
      ::close(fd);
      throw std::runtime_error("Typed orientation table '" + path + "' holds " +
                               std::to_string(status.st_size) + " bytes instead of " +
                               std::to_string(kTypedCells) + ".");
    }
    // Every page is read at once for the checksum: mapped in one call rather than page by page.
    void* at = ::mmap(nullptr, kTypedCells, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) throw std::runtime_error("Typed orientation table '" + path + "' cannot be mapped.");
    TypedTable table;
    table.mapped_ = at;
    table.data_ = static_cast<const std::int8_t*>(at);
    return table;
  }

  bool empty() const { return data_ == nullptr; }
  const std::int8_t* data() const { return data_; }
  double energy(std::size_t cell) const { return typed_energy_of(data_[cell]); }

 private:
  void release() {
    if (mapped_) ::munmap(mapped_, kTypedCells);
    mapped_ = nullptr;
  }

  std::vector<std::int8_t> owned_;
  void* mapped_ = nullptr;
  const std::int8_t* data_ = nullptr;
};

}  // namespace terms
