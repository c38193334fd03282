// Hash tables keyed by pattern codes: open addressing with linear probing over flat arrays.
// The hash has no per-process seed, so the iteration order depends only on the keys inserted
// and their order, and runs stay reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The hash of a code: a fixed mix of all 64 bits, the same in every run.
inline std::uint64_t code_hash(std::uint64_t key) {
  std::uint64_t h = key;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The slot of a power-of-two key array that holds the key, or the empty slot where it would go.
// Key 0 marks an empty slot; the tables keep the key 0 apart.
inline std::size_t find_code_slot(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
  const std::size_t mask = keys.size() - 1;
  std::size_t slot = static_cast<std::size_t>(code_hash(key)) & mask;
  while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & mask;
  return slot;
}

class CodeSet;

template <typename Value>
class CodeMap {
 public:
  CodeMap() { rehash(16); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Number of entries with this key: 0 or 1.
  std::size_t count(std::uint64_t key) const {
    if (key == 0) return has_zero_ ? 1 : 0;
    return keys_[find_slot(key)] == key ? 1 : 0;
  }

  // The value of the key, value-initialised when the key is new.
  Value& operator[](std::uint64_t key) {
    if (key == 0) {
      if (!has_zero_) {
        has_zero_ = true;
        ++size_;
      }
      return zero_value_;
    }
    std::size_t slot = find_slot(key);
    if (keys_[slot] != key) {
      if ((size_ + 1) * 4 > keys_.size() * 3) {
        rehash(keys_.size() * 2);
        slot = find_slot(key);
      }
      keys_[slot] = key;
      values_[slot] = Value{};
      ++size_;
    }
    return values_[slot];
  }

  // Calls f(key, value) for every entry, in table order.
  template <typename F>
  void for_each(F f) const {
    if (has_zero_) f(std::uint64_t{0}, zero_value_);
    for (std::size_t slot = 0; slot < keys_.size(); ++slot) {
      if (keys_[slot] != 0) f(keys_[slot], values_[slot]);
    }
  }

  // Calls f(key) for every entry, in table order.
  template <typename F>
  void for_each_key(F f) const {
    if (has_zero_) f(std::uint64_t{0});
    for (const std::uint64_t key : keys_) {
      if (key != 0) f(key);
    }
  }

  // Makes room for this many entries without growing again.
  void reserve(std::size_t entries) {
    std::size_t capacity = keys_.size();
    while (entries * 4 > capacity * 3) capacity *= 2;
    if (capacity != keys_.size()) rehash(capacity);
  }

 private:
  friend class CodeSet;

  std::size_t find_slot(std::uint64_t key) const { return find_code_slot(keys_, key); }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old_keys(capacity, 0);
    std::vector<Value> old_values(capacity);
    old_keys.swap(keys_);
    old_values.swap(values_);
    for (std::size_t slot = 0; slot < old_keys.size(); ++slot) {
      if (old_keys[slot] == 0) continue;
      const std::size_t target = find_slot(old_keys[slot]);
      keys_[target] = old_keys[slot];
      values_[target] = old_values[slot];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<Value> values_;
  std::size_t size_ = 0;
  bool has_zero_ = false;
  Value zero_value_{};
};

// A set of pattern codes with the same layout and order as CodeMap, without values.
class CodeSet {
 public:
  CodeSet() { rehash(16); }

  // The keys of a map, taken over without copying them; the map is left empty and its values
  // are released.
  template <typename Value>
  explicit CodeSet(CodeMap<Value>&& map)
      : keys_(std::move(map.keys_)), size_(map.size_), has_zero_(map.has_zero_) {
    map = CodeMap<Value>();
  }

  std::size_t size() const { return size_; }

  std::size_t count(std::uint64_t key) const {
    if (key == 0) return has_zero_ ? 1 : 0;
    return keys_[find_slot(key)] == key ? 1 : 0;
  }

  // Returns true when the key was new.
  bool insert(std::uint64_t key) {
    if (key == 0) {
      if (has_zero_) return false;
      has_zero_ = true;
      ++size_;
      return true;
    }
    std::size_t slot = find_slot(key);
    if (keys_[slot] == key) return false;
    if ((size_ + 1) * 4 > keys_.size() * 3) {
      rehash(keys_.size() * 2);
      slot = find_slot(key);
    }
    keys_[slot] = key;
    ++size_;
    return true;
  }

  void reserve(std::size_t entries) {
    std::size_t capacity = keys_.size();
    while (entries * 4 > capacity * 3) capacity *= 2;
    if (capacity != keys_.size()) rehash(capacity);
  }

  // Calls f(key) for every entry, in table order.
  template <typename F>
  void for_each_key(F f) const {
    if (has_zero_) f(std::uint64_t{0});
    for (const std::uint64_t key : keys_) {
      if (key != 0) f(key);
    }
  }

 private:

  std::size_t find_slot(std::uint64_t key) const { return find_code_slot(keys_, key); }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old_keys(capacity, 0);
    old_keys.swap(keys_);
    for (const std::uint64_t key : old_keys) {
      if (key != 0) keys_[find_slot(key)] = key;
    }
  }

  std::vector<std::uint64_t> keys_;
  std::size_t size_ = 0;
  bool has_zero_ = false;
};
