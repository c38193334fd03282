#include "io/gzip_buffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The text of a gzip member, unzipped with zlib.
std::string gunzipped(const std::string& member) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  std::string text;
  char buffer[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);  // one member, nothing after it
  inflateEnd(&stream);
  return text;
}

std::string zipped(const std::string& text, std::size_t expected_size, bool by_characters) {
  std::ostringstream output;
  GzipBuffer gzip(output, 1, "copy.pdb.gz", expected_size);
  std::ostream stream(&gzip);
  if (by_characters) {
    for (const char c : text) stream.put(c);
  } else {
    stream << text.substr(0, 10) << text.substr(10);
  }
  gzip.finish();
  return output.str();
}

TEST(GzipBuffer, GivesOneMemberOfTheTextWrittenWhateverTheRoomTakenAtFirst) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "ATOM  " + std::to_string(i) + " CA\n";
  // Far less room than the text takes, written by characters and in pieces, about the room it
  // takes, and far more.
  for (const std::size_t expected : {std::size_t{0}, std::size_t{100}, text.size(),
                                     std::size_t{4} << 20}) {
    for (const bool by_characters : {true, false}) {
      const std::string member = zipped(text, expected, by_characters);
      EXPECT_EQ(gunzipped(member), text) << expected << " " << by_characters;
      EXPECT_LT(member.size(), text.size() / 4);
      // The same text gives the same bytes: the header holds no time.
      EXPECT_EQ(member, zipped(text, 0, true));
    }
  }
  EXPECT_EQ(gunzipped(zipped("", 0, true)), "");
}

TEST(GzipBuffer, AFailedWriteIsAnErrorThatNamesTheFile) {
  std::ostringstream output;
  output.setstate(std::ios::badbit);
  GzipBuffer gzip(output, 1, "copy.pdb.gz");
  std::ostream stream(&gzip);
  stream << "ATOM\n";
  try {
    gzip.finish();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not write file 'copy.pdb.gz'.");
  }
}

}  // namespace
