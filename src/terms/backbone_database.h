// Reading a backbone database: culled experimental protein chains, each with its sequence in one
// letter codes and the N, CA, C and O coordinates of every residue. The file is a little-endian
// binary: a fixed header that states its layout, a bit field of the data it stores, the table of
// chains (PDB id, chain name, first residue, residue count, first residue number and a shift of
// the coordinates), then one array per kind of data, each a 64-bit count and its elements: the
// sequence letters, the backbone coordinates (twelve unsigned 16-bit hundredths of an angstrom per
// residue, N, CA, C, O, with the chain's shift taken away), the torsion angles and further arrays
// that scoring does not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "terms/geometry.h"

namespace terms {

// One chain of a backbone database.
struct DatabaseChain {
  std::string id;     // PDB id, as the table gives it
  std::string chain;  // chain name
  std::string sequence;
  std::vector<Backbone> residues;  // one per letter of the sequence
  // The chain's name in the form "1ABC_A".
  std::string full_name() const { return id + "_" + chain; }
};

namespace database_detail {

// The header of the one layout read: a magic number, the layout's version, the widths of the
// types it was written with and a few values written to check the byte order.
constexpr std::array<unsigned char, 73> kHeader = {
    0xd2, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f,
    0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
// Bytes of the coordinates of one residue.
constexpr std::size_t kBackboneBytes = 24;
// No chain is longer than a 16-bit residue count allows, so no table can hold more residues than
// this per chain; a count above it is a damaged file.
constexpr std::uint64_t kMostChains = 100'000'000;
// The fewest bytes of an entry of the table of chains: two empty names with their lengths, the
// first residue, the residue count, the first residue number and the shift.
constexpr std::uint64_t kSmallestTableEntry = 4 + 4 + 4 + 2 + 2 + 3 * 4;

class Reader {
 public:
  Reader(std::ifstream& input, const std::string& path) : input_(input), path_(path) {}

  void bytes(void* into, std::size_t count) {
    input_.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(input_.gcount()) != count) {
      throw std::runtime_error("Backbone database '" + path_ + "' ends too early.");
    }
  }
  template <typename T>
  T number() {
    unsigned char raw[sizeof(T)];
    bytes(raw, sizeof raw);
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) value = (value << 8) | raw[i];
    T result;
    if constexpr (sizeof(T) == 8) {
      std::memcpy(&result, &value, sizeof result);
    } else {
      const auto narrow = static_cast<std::uint32_t>(value);
      if constexpr (sizeof(T) == 4) {
        std::memcpy(&result, &narrow, sizeof result);
      } else {
        result = static_cast<T>(narrow);
      }
    }
    return result;
  }
  std::string text() {
    const auto length = number<std::uint32_t>();
    if (length > 64) throw damaged("a chain name longer than 64 characters");
    std::string value(length, '\0');
    bytes(value.data(), length);
    return value;
  }
  // The bytes of the file after the place read.
  std::uint64_t remaining() {
    const std::streamoff here = input_.tellg();
    input_.seekg(0, std::ios::end);
    const std::streamoff end = input_.tellg();
    input_.seekg(here);
    if (here < 0 || end < here) throw std::runtime_error("Could not read backbone database '" + path_ + "'.");
    return static_cast<std::uint64_t>(end - here);
  }
  void skip(std::uint64_t count) {
    input_.seekg(static_cast<std::streamoff>(count), std::ios::cur);
    if (!input_) throw std::runtime_error("Backbone database '" + path_ + "' ends too early.");
  }
  std::runtime_error damaged(const std::string& what) const {
    return std::runtime_error("Backbone database '" + path_ + "' is damaged: " + what + ".");
  }

 private:
  std::ifstream& input_;
  const std::string& path_;
};

struct TableEntry {
  std::string id;
  std::string chain;
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
};

}  // namespace database_detail

// Reads the backbone database at path and hands each chain to visit, in the order of its table.
inline void read_backbone_database(const std::string& path,
                                   const std::function<void(const DatabaseChain&)>& visit) {
  using database_detail::Reader;
  std::ifstream input(path, std::ios::binary);
  if (!input.is_open()) throw std::runtime_error("Could not read backbone database '" + path + "'.");
  Reader reader(input, path);
  std::array<unsigned char, database_detail::kHeader.size()> header{};
  reader.bytes(header.data(), header.size());
  if (header != database_detail::kHeader) {
    throw std::runtime_error("'" + path + "' is not a backbone database of the layout read here.");
  }
  reader.number<std::int32_t>();  // which further arrays the file holds
  const auto chains = reader.number<std::uint64_t>();
  if (chains > database_detail::kMostChains) throw reader.damaged("an impossible chain count");
  // The sizes the file claims are checked against its size before anything is allocated.
  if (chains > reader.remaining() / database_detail::kSmallestTableEntry) {
    throw reader.damaged("its table claims " + std::to_string(chains) +
                         " chains, more than the file can hold");
  }
  std::vector<database_detail::TableEntry> table(chains);
  std::uint64_t residues = 0;
  for (auto& entry : table) {
    entry.id = reader.text();
    entry.chain = reader.text();
    entry.offset = reader.number<std::uint32_t>();
    entry.size = reader.number<std::uint16_t>();
    reader.number<std::uint16_t>();  // first residue number
    for (int axis = 0; axis < 3; ++axis) reader.number<float>();  // shift
    if (entry.offset != residues) {
      throw reader.damaged("chain " + entry.id + "_" + entry.chain +
                           " does not start where the one before it ends");
    }
    residues += entry.size;
  }
  const auto sequence_count = reader.number<std::uint64_t>();
  if (sequence_count != residues) throw reader.damaged("the sequence does not fit the table");
  // The sequence, a letter per residue, is read at once; the coordinates chain by chain.
  if (residues > reader.remaining()) {
    throw reader.damaged("its table claims " + std::to_string(residues) +
                         " residues, more than the file can hold");
  }
  std::string sequence(residues, '\0');
  reader.bytes(sequence.data(), sequence.size());
  const auto coordinate_count = reader.number<std::uint64_t>();
  if (coordinate_count != residues) throw reader.damaged("the coordinates do not fit the table");
  std::vector<std::uint16_t> raw;
  DatabaseChain chain;
  for (const auto& entry : table) {
    raw.resize(static_cast<std::size_t>(entry.size) * 12);
    reader.bytes(raw.data(), raw.size() * 2);
    chain.id = entry.id;
    chain.chain = entry.chain;
    chain.sequence = sequence.substr(entry.offset, entry.size);
    chain.residues.resize(entry.size);
    for (std::size_t r = 0; r < entry.size; ++r) {
      for (int atom = 0; atom < 4; ++atom) {
        Vec3 point;
        for (int axis = 0; axis < 3; ++axis) {
          const unsigned char* at =
              reinterpret_cast<const unsigned char*>(&raw[r * 12 + atom * 3 + axis]);
          point[axis] = static_cast<double>(at[0] | (at[1] << 8)) * 0.01;
        }
        chain.residues[r][atom] = point;
      }
    }
    visit(chain);
  }
}

}  // namespace terms
