// Plain building blocks of the baseline programs: a block reader of standard input with
// hand-written decimal parsing, a block writer, and flat open-addressing tables.
// They are written the way a careful programmer would write a one-off loop, independently of
// the program's own readers and tables, so that the benchmark compares against honest code.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace baseline {

inline void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

class BlockReader {
 public:
  explicit BlockReader(int descriptor = 0) : descriptor_(descriptor), buffer_(1 << 16) {}

  // The next unsigned decimal number; false at the end of input or at a token that is not one.
  bool next_number(std::uint64_t& value) {
    int c = skip_spaces();
    if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    do {
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      ++position_;
      c = peek();
    } while (c >= '0' && c <= '9');
    value = v;
    return true;
  }

  // The next whitespace-delimited word; false at the end of input.
  bool next_word(std::string& word) {
    int c = skip_spaces();
    if (c < 0) return false;
    word.clear();
    do {
      word.push_back(static_cast<char>(c));
      ++position_;
      c = peek();
    } while (c > ' ');
    return true;
  }

 private:
  int skip_spaces() {
    int c = peek();
    while (c >= 0 && c <= ' ') {
      ++position_;
      c = peek();
    }
    return c;
  }

  int peek() {
    if (position_ == end_) {
      const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
      if (count < 0) fail("read failed");
      if (count == 0) return -1;
      position_ = 0;
      end_ = static_cast<std::size_t>(count);
    }
    return static_cast<unsigned char>(buffer_[position_]);
  }

  int descriptor_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

class BlockWriter {
 public:
  // Writes to standard output, or to a file created (or truncated) under this name.
  BlockWriter() : descriptor_(1) {}
  explicit BlockWriter(const std::string& name)
      : descriptor_(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (descriptor_ < 0) fail("open failed");
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() {
    flush();
    if (descriptor_ != 1) ::close(descriptor_);
  }

  void number(std::uint64_t value) {
    room(24);
    length_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + length_, buffer_ + kCapacity, value).ptr - buffer_);
  }

  void signed_number(std::int64_t value) {
    room(24);
    length_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + length_, buffer_ + kCapacity, value).ptr - buffer_);
  }

  // A double as "%g" writes it.
  void general(double value) {
    room(32);
    length_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + length_, buffer_ + kCapacity, value, std::chars_format::general, 6)
            .ptr -
        buffer_);
  }

  void text(const char* data, std::size_t size) {
    if (size > kCapacity - length_) flush();
    if (size > kCapacity) {
      write_all(data, size);
      return;
    }
    for (std::size_t i = 0; i < size; ++i) buffer_[length_ + i] = data[i];
    length_ += size;
  }
  void text(const std::string& s) { text(s.data(), s.size()); }

  void character(char c) {
    room(1);
    buffer_[length_++] = c;
  }

  void flush() {
    write_all(buffer_, length_);
    length_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  void room(std::size_t size) {
    if (kCapacity - length_ < size) flush();
  }

  void write_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t count = ::write(descriptor_, data, size);
      if (count <= 0) fail("write failed");
      data += count;
      size -= static_cast<std::size_t>(count);
    }
  }

  int descriptor_;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
};

// Linear probing over a power-of-two array of slots kept at most half full; the top bits of the
// key times 2^64 divided by the golden ratio pick the first slot. Key 0 marks an empty slot, which
// is safe because the readers never yield the code 0. A slot has a member key.
template <typename Slot>
class FlatTable {
 public:
  FlatTable() { resize(1 << 16); }

  // The slot of the key, added with zeros after the key when it is new.
  Slot& add(std::uint64_t key) {
    std::size_t index = find(key);
    if (slots_[index].key == 0) {
      if ((size_ + 1) * 2 > slots_.size()) {
        resize(slots_.size() * 2);
        index = find(key);
      }
      slots_[index].key = key;
      ++size_;
    }
    return slots_[index];
  }

  bool contains(std::uint64_t key) const { return slots_[find(key)].key == key; }

  std::size_t size() const { return size_; }
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  std::size_t find(std::uint64_t key) const {
    std::size_t index = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    const std::size_t mask = slots_.size() - 1;
    while (slots_[index].key != 0 && slots_[index].key != key) index = (index + 1) & mask;
    return index;
  }

  void resize(std::size_t capacity) {
    std::vector<Slot> old(capacity, Slot{});
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (slot.key != 0) slots_[find(slot.key)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

struct CountSlot {
  std::uint64_t key;
  std::int32_t count;
};

struct KeySlot {
  std::uint64_t key;
};

// Code to count.
class CountTable : public FlatTable<CountSlot> {
 public:
  std::int32_t& operator[](std::uint64_t key) { return add(key).count; }
};

// A set of codes.
using KeySet = FlatTable<KeySlot>;

}  // namespace baseline
