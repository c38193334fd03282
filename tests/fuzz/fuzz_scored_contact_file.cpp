// Fuzz target: the scored-contact-file reader. It must read what the model of the strict rules
// reads, or fail with the model's message; whatever it reads must be written back, each score
// with all its digits, and read again to the same map. A word made malformed must leave the map
// as it was or fail with one line naming the word's line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "auxiliaries/ChainResidueAtomDescriptor.h"
#include "auxiliaries/IOUtilities.h"
#include "contact_file_model.h"
#include "fuzz_support.h"

using auxiliaries::ChainResidueAtomDescriptor;
using auxiliaries::ChainResidueAtomDescriptorsPair;
using auxiliaries::IOUtilities;
using ScoreMap = std::map<ChainResidueAtomDescriptorsPair, double>;

namespace {

std::string read_scores(const std::string& text, ScoreMap& scores, std::string& name) {
  const MemoryFile file(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  name = file.name();
  try {
    IOUtilities::read_file_to_container(name, IOUtilities::read_line_to_map<ScoreMap>, scores);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool same(const ScoreMap& a, const ScoreMap& b) {
  if (a.size() != b.size()) return false;
  auto it = b.begin();
  for (const auto& [contact, score] : a) {
    if (!(contact.first == it->first.first && contact.second == it->first.second)) return false;
    if (std::memcmp(&score, &it->second, sizeof score) != 0) return false;
    ++it;
  }
  return true;
}

ChainResidueAtomDescriptor descriptor_of(const std::string& word) {
  ChainResidueAtomDescriptor descriptor;
  ChainResidueAtomDescriptor::from_str(word, descriptor);
  return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ScoreMap scores;
  std::string name;
  const std::string failure = read_scores(text, scores, name);

  // The model; the first faulty line decides the message. A score at the edge of the range may
  // be read or refused, and the model follows the reader there.
  ScoreMap expected;
  std::string expected_failure;
  const std::vector<contact_file_model::Line> lines = contact_file_model::lines_of(text);
  for (std::size_t i = 0; i < lines.size() && expected_failure.empty(); ++i) {
    const contact_file_model::Line& line = lines[i];
    if (line.empty) continue;
    const std::string at = std::to_string(i + 1) + " of '" + name;
    for (std::size_t k = 0; k < 2 && expected_failure.empty(); ++k) {
      if (k == line.words.size()) {
        expected_failure = "Line " + at + "' does not start with two descriptors.";
      } else if (!contact_file_model::is_descriptor(line.words[k].text)) {
        expected_failure = "Invalid descriptor '" + InputScanner::shown_word(line.words[k].text) +
                           "' on line " + at + "'.";
      }
    }
    if (!expected_failure.empty()) break;
    if (line.words.size() == 2) {
      expected_failure = "Line " + at + "' has no score after its two descriptors.";
      break;
    }
    const std::string invalid =
        "Invalid score '" + InputScanner::shown_word(line.words[2].text) + "' on line " + at + "'.";
    double value = 0;
    const contact_file_model::Score score = contact_file_model::score_of(line.words[2].text, value);
    if (score == contact_file_model::Score::kInvalid ||
        (score == contact_file_model::Score::kEither && failure == invalid)) {
      expected_failure = invalid;
      break;
    }
    if (score == contact_file_model::Score::kEither) {
      // Read by the reader: the value it took, if the contact is new.
      const ChainResidueAtomDescriptorsPair pair(descriptor_of(line.words[0].text),
                                                 descriptor_of(line.words[1].text));
      const auto found = scores.find(pair);
      FUZZ_CHECK(found != scores.end());
      value = found->second;
    }
    expected.emplace(ChainResidueAtomDescriptorsPair(descriptor_of(line.words[0].text),
                                                     descriptor_of(line.words[1].text)),
                     value);
  }
  FUZZ_CHECK(failure == expected_failure);
  FUZZ_CHECK(same(scores, expected));

  std::ostringstream written;
  written.precision(17);
  for (const auto& [contact, score] : scores) {
    FUZZ_CHECK(!(contact.second < contact.first));
    written << contact.str() << ' ' << score << '\n';
  }
  ScoreMap again;
  FUZZ_CHECK(read_scores(written.str(), again, name).empty());
  FUZZ_CHECK(same(again, scores));

  // One word made malformed: the same map, or one line naming the word's line.
  if (failure.empty()) {
    const std::vector<contact_file_model::Word> words = contact_file_model::words_of(text);
    for (std::size_t w = 0; w < words.size() && w < 16; ++w) {
      ScoreMap changed;
      const std::string changed_failure = read_scores(
          contact_file_model::with_malformed_word(text, words[w], (size + w) % 2 == 0), changed,
          name);
      if (changed_failure.empty()) {
        FUZZ_CHECK(same(changed, scores));
      } else {
        FUZZ_CHECK(contact_file_model::names_line(changed_failure, words[w].line));
      }
    }
  }
  return 0;
}
