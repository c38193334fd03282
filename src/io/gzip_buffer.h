// A stream buffer that gathers what is written through it and, at finish(), compresses it into
// another stream as one gzip member. The member's header names no file and no time, so one text
// always gives the same bytes. The text is compressed whole, which is faster and smaller than
// compressing it piece by piece; it is held in memory until then.
#pragma once

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

class GzipBuffer : public std::streambuf {
 public:
  // level: the compression level, 1 (fastest) to 12 (smallest); name names the output in errors;
  // expected_size: about how many bytes will be written, room taken at once.
  GzipBuffer(std::ostream& output, int level, const std::string& name,
             std::size_t expected_size = 0)
      : output_(output),
        name_(name),
        compressor_(libdeflate_alloc_compressor(level), &libdeflate_free_compressor) {
    if (!compressor_) throw std::runtime_error("Could not compress file '" + name_ + "'.");
    grow(std::max<std::size_t>(expected_size, kSmallest));
  }

  GzipBuffer(const GzipBuffer&) = delete;
  GzipBuffer& operator=(const GzipBuffer&) = delete;

  // Compresses the text and writes the member; the output stream is not flushed.
  void finish() {
    const std::size_t size = used();
    const std::size_t bound = libdeflate_gzip_compress_bound(compressor_.get(), size);
    std::unique_ptr<char[]> compressed(new char[bound]);
    const std::size_t written =
        libdeflate_gzip_compress(compressor_.get(), text_.get(), size, compressed.get(), bound);
    text_.reset();
    setp(nullptr, nullptr);
    if (written == 0) throw std::runtime_error("Could not compress file '" + name_ + "'.");
    output_.write(compressed.get(), static_cast<std::streamsize>(written));
    if (!output_.good()) throw std::runtime_error("Could not write file '" + name_ + "'.");
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!text_) return traits_type::eof();  // finished
    grow(2 * capacity_);
    *pptr() = traits_type::to_char_type(c);
    advance(1);
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (!text_) return 0;  // finished
    const std::size_t needed = used() + static_cast<std::size_t>(count);
    if (needed > capacity_) grow(std::max(needed, 2 * capacity_));
    std::copy(text, text + count, pptr());
    advance(static_cast<std::size_t>(count));
    return count;
  }

 private:
  static constexpr std::size_t kSmallest = 1 << 16;

  std::size_t used() const { return static_cast<std::size_t>(pptr() - pbase()); }

  // Moves the put pointer on by count bytes, in steps that pbump's int holds.
  void advance(std::size_t count) {
    while (count > 0) {
      const std::size_t step = std::min<std::size_t>(count, std::size_t{1} << 30);
      pbump(static_cast<int>(step));
      count -= step;
    }
  }

  // Room for capacity bytes, keeping the text written so far.
  void grow(std::size_t capacity) {
    const std::size_t size = text_ ? used() : 0;
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (size > 0) std::copy(text_.get(), text_.get() + size, larger.get());
    text_ = std::move(larger);
    capacity_ = capacity;
    setp(text_.get(), text_.get() + capacity_);
    advance(size);
  }

  std::ostream& output_;
  std::string name_;
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor_;
  std::unique_ptr<char[]> text_;
  std::size_t capacity_ = 0;
};
