#include "auxiliaries/IOUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;

namespace {

using ContactSet = std::set<ChainResidueAtomDescriptorsPair>;
using ScoreMap = std::map<ChainResidueAtomDescriptorsPair, double>;

// The container as text, one element per line, or the message of the error that stopped the read.
std::string read_set(const std::string& text) {
  std::istringstream input(text);
  ContactSet set;
  const std::string message = thrown_message([&] {
    IOUtilities::read_lines_to_container(input, IOUtilities::read_line_to_set<ContactSet>, set);
  });
  std::string result;
  for (const auto& pair : set) result += pair.str() + "\n";
  return message == "no exception" ? result : result + message;
}

std::string read_map(const std::string& text) {
  std::istringstream input(text);
  ScoreMap map;
  const std::string message = thrown_message([&] {
    IOUtilities::read_lines_to_container(input, IOUtilities::read_line_to_map<ScoreMap>, map);
  });
  std::ostringstream result;
  for (const auto& [pair, score] : map) result << pair.str() << " = " << score << "\n";
  return message == "no exception" ? result.str() : result.str() + message;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

ChainResidueAtomDescriptor descriptor(const std::string& text) {
  ChainResidueAtomDescriptor result;
  ChainResidueAtomDescriptor::from_str(text, result);
  return result;
}

}  // namespace

TEST(IOUtilities, ReadsContactFileIntoSet) {
  const struct {
    const char* text;
    const char* result;  // the elements, then the message of an error
  } cases[] = {
      {"", ""},
      {"# only a comment\n\n#\n# another\n", ""},
      {"  # indented comment\n", "Invalid descriptor string ''."},
      {"c<A>r<1> c<A>r<2>#c<A>r<3>\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<1> c<A>r<2> # comment\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<2> c<A>r<1>\nc<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<1> c<A>r<2> 0.5 extra\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<1>\tc<A>r<2>\r\nc<B>r<1> c<A>r<3>\r\n", "c<A>r<1> c<A>r<2>\nc<A>r<3> c<B>r<1>\n"},
      {"c<A>r<1> c<A>r<2>", "c<A>r<1> c<A>r<2>\n"},
      {"r<2>R<GLY> r<1>R<ALA>\n", "r<1>R<ALA> r<2>R<GLY>\n"},
      {"c<A>r<1> c<A>r<2>\n\r\n", "c<A>r<1> c<A>r<2>\nInvalid descriptor string ''."},
      {"   \n", "Invalid descriptor string ''."},
      {"c<A>r<1>\n", "Invalid descriptor string ''."},
      {"c<A>r<1> c<A>r<2>\nc<A c<B>\nc<C> c<D>\n",
       "c<A>r<1> c<A>r<2>\nInvalid descriptor string 'c<A'."},
      {"c<A>r<05> c<A>r<1>\n", "Invalid descriptor string 'c<A>r<05>'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, read_set(c.text));
  }
}

TEST(IOUtilities, ReadsScoredContactFileIntoMap) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"c<A>r<10>R<LEU> c<A>r<14>R<ALA> 0.25  # evaluated\n",
       "c<A>r<10>R<LEU> c<A>r<14>R<ALA> = 0.25\n"},
      {"c<A>r<1> c<A>r<2> 0.5\nc<A>r<2> c<A>r<1> 0.7\nc<A>r<1> c<A>r<2> 0.9\n",
       "c<A>r<1> c<A>r<2> = 0.5\n"},
      {"c<A>r<1> c<A>r<2> -1.5e-3 extra\nc<A>r<1> c<A>r<3> +2\r\n",
       "c<A>r<1> c<A>r<2> = -0.0015\nc<A>r<1> c<A>r<3> = 2\n"},
      {"c<A>r<1> c<A>r<2> 7\nc<A>r<1> c<A>r<3> abc\n",
       "c<A>r<1> c<A>r<2> = 7\nFailed to read line 'c<A>r<1> c<A>r<3> abc'."},
      {"c<A>r<1> c<A>r<2>\n", "Failed to read line 'c<A>r<1> c<A>r<2>'."},
      {"c<A>r<1> c<A>r<2> #0.5\n", "Failed to read line 'c<A>r<1> c<A>r<2> '."},
      {"c<A>r<1> c<A>r<2> 1e999\n", "Failed to read line 'c<A>r<1> c<A>r<2> 1e999'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, read_map(c.text));
  }
}

TEST(IOUtilities, WritesOneElementPerLine) {
  ScopedTempDir dir;
  const std::string name = (dir.path() / "out.txt").string();
  std::map<ChainResidueAtomDescriptor, std::int32_t> residues;
  std::map<ChainResidueAtomDescriptorsPair, std::int32_t> contacts;
  const auto residue_writer = IOUtilities::write_map_element<decltype(residues)>;
  const auto contact_writer = IOUtilities::write_map_element<decltype(contacts)>;

  {
    std::ofstream(name) << "old content";
    IOUtilities::write_container_to_file(residues, residue_writer, name);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ("", file_text(name));
  }

  residues[descriptor("c<B>r<1>")] = -3;
  residues[descriptor("c<A>r<12>i<B>R<ALA>")] = 2;
  IOUtilities::write_container_to_file(residues, residue_writer, name);
  EXPECT_EQ("c<A>r<12>i<B>R<ALA> 2\nc<B>r<1> -3\n", file_text(name));

  contacts[ChainResidueAtomDescriptorsPair(descriptor("c<B>r<1>"), descriptor("c<A>r<9>"))] = 3;
  IOUtilities::write_container_to_file(contacts, contact_writer, name);
  EXPECT_EQ("c<A>r<9> c<B>r<1> 3\n", file_text(name));
}

TEST(IOUtilities, FileNamesThatFail) {
  ScopedTempDir dir;
  const std::map<ChainResidueAtomDescriptor, std::int32_t> residues{{descriptor("c<A>"), 1}};
  const auto writer = IOUtilities::write_map_element<decltype(residues)>;

  IOUtilities::write_container_to_file(residues, writer, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const std::string unwritable = (dir.path() / "missing" / "out.txt").string();
  EXPECT_EQ("Could not open file '" + unwritable + "' for writing.", thrown_message([&] {
              IOUtilities::write_container_to_file(residues, writer, unwritable);
            }));
  EXPECT_EQ("Could not write file '/dev/full'.", thrown_message([&] {
              IOUtilities::write_container_to_file(residues, writer, "/dev/full");
            }));

  ContactSet set;
  const auto read_set_file = [&](const std::string& name) {
    IOUtilities::read_file_to_container(name, IOUtilities::read_line_to_set<ContactSet>, set);
  };
  const std::string missing = (dir.path() / "missing.txt").string();
  EXPECT_EQ("Could not open file '" + missing + "' for reading.",
            thrown_message([&] { read_set_file(missing); }));
  EXPECT_EQ("Could not read file '" + dir.path().string() + "'.",
            thrown_message([&] { read_set_file(dir.path().string()); }));

  const std::string empty = (dir.path() / "empty.txt").string();
  std::ofstream(empty).close();
  EXPECT_EQ("no exception", thrown_message([&] { read_set_file(empty); }));
  EXPECT_TRUE(set.empty());
}
