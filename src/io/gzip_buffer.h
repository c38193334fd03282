// A stream buffer that compresses what is written through it into another stream as one gzip
// member. The member's header names no file and no time, so one text always gives the same bytes.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

class GzipBuffer : public std::streambuf {
 public:
  // level: zlib's compression level, 1 (fastest) to 9 (smallest); name names the output in
  // errors.
  GzipBuffer(std::ostream& output, int level, const std::string& name)
      : output_(output), name_(name), input_(kCapacity), compressed_(kCapacity) {
    // 15 + 16: the largest window, with the gzip header and trailer.
    if (deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("Could not compress file '" + name_ + "'.");
    }
    setp(input_.data(), input_.data() + kCapacity);
  }

  ~GzipBuffer() override { deflateEnd(&stream_); }

  GzipBuffer(const GzipBuffer&) = delete;
  GzipBuffer& operator=(const GzipBuffer&) = delete;

  // Compresses what is left and writes the end of the member; the output stream is not flushed.
  void finish() {
    if (!deflate_input(Z_FINISH) || !output_.good()) {
      throw std::runtime_error("Could not write file '" + name_ + "'.");
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (!deflate_input(Z_NO_FLUSH)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  // Compresses the text in the buffer (with Z_FINISH, and ends the member) and writes what comes
  // out; false when compressing or writing fails.
  bool deflate_input(int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(pbase());
    stream_.avail_in = static_cast<uInt>(pptr() - pbase());
    int status = Z_OK;
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(compressed_.data());
      stream_.avail_out = static_cast<uInt>(compressed_.size());
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) return false;
      output_.write(compressed_.data(),
                    static_cast<std::streamsize>(compressed_.size() - stream_.avail_out));
      if (!output_.good()) return false;
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    setp(input_.data(), input_.data() + kCapacity);
    return true;
  }

  z_stream stream_{};
  std::ostream& output_;
  std::string name_;
  std::vector<char> input_;
  std::vector<char> compressed_;
};
