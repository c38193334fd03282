/*
 * Reads contact and score files into sets and maps, writes maps back as text, and checks the exact
 * error messages. Text goes through a descriptor and an InputScanner, where a line function
 * handles one line at a time and fills the container. An error stops the reading but leaves the
 * elements of earlier lines in place, so the helpers return those elements followed by the
 * message. Writing and failing file names are tested with real files.
 */
#include "auxiliaries/IOUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  const TextDescriptor file(text);
  InputScanner input(file.descriptor());
  // The set lives outside the lambda so that the elements read before an exception can still be
  // listed.
  ContactSet set;
  const std::string message = thrown_message([&] {
    IOUtilities::read_lines_to_container(input, "contacts",
                                         IOUtilities::read_line_to_set<ContactSet>, set);
  });
  std::string result;
  for (const auto& pair : set) result += pair.str() + "\n";
  // thrown_message gives "no exception" when nothing was thrown; that text is left out, so a clean
  // read shows only its elements.
  return message == "no exception" ? result : result + message;
}

std::string read_map(const std::string& text) {
  const TextDescriptor file(text);
  InputScanner input(file.descriptor());
  ScoreMap map;
  const std::string message = thrown_message([&] {
    IOUtilities::read_lines_to_container(input, "scores", IOUtilities::read_line_to_map<ScoreMap>,
                                         map);
  });
  std::ostringstream result;
  for (const auto& [pair, score] : map) result << pair.str() << " = " << score << "\n";
  return message == "no exception" ? result.str() : result.str() + message;
}

// A file that cannot be opened also gives an empty string, so a test that expects empty content
// has to check separately that the file exists.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

// Nothing here checks that the parse succeeded, so pass only well-formed descriptors.
ChainResidueAtomDescriptor descriptor(const std::string& text) {
  ChainResidueAtomDescriptor result;
  ChainResidueAtomDescriptor::from_str(text, result);
  return result;
}

}  // namespace

TEST(IOUtilities, ReadsContactFileIntoSet) {
  // Only an empty line or one with # in its first column is skipped; spaces or a lone carriage
  // return make it a faulty line. Skipped lines still count, so the number in a message is that of
  // the file. The first word is checked before the second is missed: a lone "c<A>r<1>" lacks a
  // descriptor, while a lone "316693725323265" is an invalid one. Within a pair the smaller
  // descriptor comes first, so both orders of a contact give one element. Control bytes are
  // escaped in messages.
  const struct {
    const char* text;
    const char* result;  // the elements, then the message of an error
  } cases[] = {
      {"", ""},
      {"# only a comment\n\n#\n# another\n", ""},
      {"  # indented comment\n", "Line 1 of 'contacts' does not start with two descriptors."},
      {"c<A>r<1> c<A>r<2>#c<A>r<3>\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<1> c<A>r<2>#c<A>r<3>\nc<A>r<4>#\n",
       "c<A>r<1> c<A>r<2>\nLine 2 of 'contacts' does not start with two descriptors."},
      {"c<A>r<1> c<A>r<2> # comment\n", "c<A>r<1> c<A>r<2>\n"},
      {"c<A>r<2> c<A>r<1>\nc<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2>\n"},
      // Whole words after the two descriptors are ignored, whatever they are.
      {"c<A>r<1> c<A>r<2> 0.5 extra\nc<A>r<1> c<A>r<3> 0x5 c<\n",
       "c<A>r<1> c<A>r<2>\nc<A>r<1> c<A>r<3>\n"},
      {"c<A>r<1>\tc<A>r<2>\r\nc<B>r<1> c<A>r<3>\r\n", "c<A>r<1> c<A>r<2>\nc<A>r<3> c<B>r<1>\n"},
      {"c<A>r<1> c<A>r<2>", "c<A>r<1> c<A>r<2>\n"},
      {"r<2>R<GLY> r<1>R<ALA>\n", "r<1>R<ALA> r<2>R<GLY>\n"},
      {"c<A>r<1> c<A>r<2>\n\r\n",
       "c<A>r<1> c<A>r<2>\nLine 2 of 'contacts' does not start with two descriptors."},
      {"\n\n   \n", "Line 3 of 'contacts' does not start with two descriptors."},
      {"c<A>r<1>\n", "Line 1 of 'contacts' does not start with two descriptors."},
      {"c<A>r<1> c<A>r<2>\nc<A c<B>\nc<C> c<D>\n",
       "c<A>r<1> c<A>r<2>\nInvalid descriptor 'c<A' on line 2 of 'contacts'."},
      {"c<A>r<05> c<A>r<1>\n", "Invalid descriptor 'c<A>r<05>' on line 1 of 'contacts'."},
      // A pattern stream given as a contact file.
      {"\n316693725323265\n16777217\n",
       "Invalid descriptor '316693725323265' on line 2 of 'contacts'."},
      {"c<A>r<1> \x1b[2J\n", "Invalid descriptor '\\x1b[2J' on line 1 of 'contacts'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, read_set(c.text));
  }
}

TEST(IOUtilities, ReadsScoredContactFileIntoMap) {
  // The first score of a contact stays: 0.5 is kept although 0.7 and 0.9 follow, also when the
  // descriptors are swapped. A score must be a whole word that is a finite decimal number, so a
  // leading plus is accepted but hexadecimal, nan, two signs and overflow are not. A # ends the
  // score, and one in its place means that there is none.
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
      {"c<A>r<1> c<A>r<2> 0.5#comment\n", "c<A>r<1> c<A>r<2> = 0.5\n"},
      // A second line for one contact is read as strictly as the first.
      {"c<A>r<1> c<A>r<2> 0.5\nc<A>r<2> c<A>r<1> 0.7junk\n",
       "c<A>r<1> c<A>r<2> = 0.5\nInvalid score '0.7junk' on line 2 of 'scores'."},
      {"c<A>r<1> c<A>r<2> 7\nc<A>r<1> c<A>r<3> abc\n",
       "c<A>r<1> c<A>r<2> = 7\nInvalid score 'abc' on line 2 of 'scores'."},
      {"c<A>r<1> c<A>r<2> 0x5\n", "Invalid score '0x5' on line 1 of 'scores'."},
      {"c<A>r<1> c<A>r<2> 0.7junk\n", "Invalid score '0.7junk' on line 1 of 'scores'."},
      {"c<A>r<1> c<A>r<2> nan\n", "Invalid score 'nan' on line 1 of 'scores'."},
      {"c<A>r<1> c<A>r<2> +-1\n", "Invalid score '+-1' on line 1 of 'scores'."},
      {"c<A>r<1> c<A>r<2> 1e999\n", "Invalid score '1e999' on line 1 of 'scores'."},
      {"c<A>r<1> c<A>r<2>\n", "Line 1 of 'scores' has no score after its two descriptors."},
      {"c<A>r<1> c<A>r<2> #0.5\n", "Line 1 of 'scores' has no score after its two descriptors."},
      {"16777217\n", "Invalid descriptor '16777217' on line 1 of 'scores'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, read_map(c.text));
  }
}

TEST(IOUtilities, ReadsWordsAndLinesAcrossBlocks) {
  // Lines and words that straddle the scanner's 64 KiB blocks, a long comment among them.
  std::string text;
  std::string expected;
  for (int i = 1; i <= 3000; ++i) {
    const std::string line = "c<A>r<" + std::to_string(i) + "> c<B>r<" + std::to_string(i) + ">";
    // Every seventh line gets a comment, which shifts the block boundaries to different places
    // within the lines.
    text += line + (i % 7 == 0 ? " # " + std::string(100, 'x') : "") + "\n";
  }
  text += "# " + std::string(70000, 'y') + "\nc<C>r<1> c<C>r<" + std::string(70000, '2') + ">\n";
  const std::string failed = read_set(text);
  // The message has no line break of its own, so the count is that of the elements.
  EXPECT_EQ(3000, std::count(failed.begin(), failed.end(), '\n'));
  // The message cuts the long word to 80 characters, the 6 of "c<C>r<" and 74 digits, before the
  // dots.
  EXPECT_EQ("Invalid descriptor 'c<C>r<" + std::string(74, '2') + "...' on line 3002 of "
            "'contacts'.",
            failed.substr(failed.find("Invalid")));
  // Cutting at the only line with c<C> removes the faulty one. The same 3000 elements must then be
  // read without an error.
  text.resize(text.find("c<C>"));
  const std::string read = read_set(text);
  EXPECT_EQ(3000, std::count(read.begin(), read.end(), '\n'));
  EXPECT_EQ(read, failed.substr(0, failed.find("Invalid")));
}

TEST(IOUtilities, WritesOneElementPerLine) {
  ScopedTempDir dir;
  const std::string name = (dir.path() / "out.txt").string();
  std::map<ChainResidueAtomDescriptor, std::int32_t> residues;
  std::map<ChainResidueAtomDescriptorsPair, std::int32_t> contacts;
  const auto residue_writer = IOUtilities::write_map_element<decltype(residues)>;
  const auto contact_writer = IOUtilities::write_map_element<decltype(contacts)>;

  {
    // Old content shows that the file is truncated: an empty container must leave an empty file,
    // neither the old text nor no file.
    std::ofstream(name) << "old content";
    IOUtilities::write_container_to_file(residues, residue_writer, name);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ("", file_text(name));
  }

  // The keys go in with chain B first, and the output must follow the order of the map.
  residues[descriptor("c<B>r<1>")] = -3;
  residues[descriptor("c<A>r<12>i<B>R<ALA>")] = 2;
  IOUtilities::write_container_to_file(residues, residue_writer, name);
  EXPECT_EQ("c<A>r<12>i<B>R<ALA> 2\nc<B>r<1> -3\n", file_text(name));

  // The pair is built in descending order and is written with the smaller descriptor first.
  contacts[ChainResidueAtomDescriptorsPair(descriptor("c<B>r<1>"), descriptor("c<A>r<9>"))] = 3;
  IOUtilities::write_container_to_file(contacts, contact_writer, name);
  EXPECT_EQ("c<A>r<9> c<B>r<1> 3\n", file_text(name));
}

TEST(IOUtilities, FileNamesThatFail) {
  ScopedTempDir dir;
  const std::map<ChainResidueAtomDescriptor, std::int32_t> residues{{descriptor("c<A>"), 1}};
  const auto writer = IOUtilities::write_map_element<decltype(residues)>;

  // An empty name is no error; the call returns without writing to the directory.
  IOUtilities::write_container_to_file(residues, writer, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The parent directory does not exist and is not created, so opening fails.
  const std::string unwritable = (dir.path() / "missing" / "out.txt").string();
  EXPECT_EQ("Could not open file '" + unwritable + "' for writing.", thrown_message([&] {
              IOUtilities::write_container_to_file(residues, writer, unwritable);
            }));
  // On Linux /dev/full opens normally and refuses the data, which tells a write error from an open
  // error. A text this short may sit in a buffer until it is flushed, so the result has to be
  // checked after that.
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
  // Opening a directory for reading succeeds on Linux and only the read fails, hence the different
  // message.
  EXPECT_EQ("Could not read file '" + dir.path().string() + "'.",
            thrown_message([&] { read_set_file(dir.path().string()); }));

  const std::string empty = (dir.path() / "empty.txt").string();
  std::ofstream(empty).close();
  EXPECT_EQ("no exception", thrown_message([&] { read_set_file(empty); }));
  // The set was shared by the failing reads as well, so they left nothing in it either.
  EXPECT_TRUE(set.empty());
}
