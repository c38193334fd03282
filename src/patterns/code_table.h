// Hash tables keyed by pattern codes: open addressing over one flat, power-of-two array of slots.
// One template serves every table of the program; a layout says what a slot holds and a growth
// policy says what happens when a key's slot is taken. The hash has no per-process seed, so the
// iteration order depends only on the keys inserted and their order, and runs stay reproducible.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// Layouts.

// A slot of a set: the key alone. Key 0 marks an empty slot; the table keeps the key 0 apart.
struct CodeKeys {
  using Slot = std::uint64_t;
  static constexpr bool kKeyInSlot = true;
  static std::uint64_t key(const Slot& slot) { return slot; }
  static void fill(Slot& slot, std::uint64_t key) { slot = key; }
};

// A slot of a map: the key with its value beside it, so that a lookup touches one cache line.
// The key is kept as bytes so that a 4-byte value makes a 12-byte slot, not a padded 16-byte
// one. Key 0 marks an empty slot; the table keeps the key 0 apart.
template <typename Value>
struct CodeValues {
  struct Slot {
    unsigned char key[8];
    Value value;
  };
  static constexpr bool kKeyInSlot = true;
  static std::uint64_t key(const Slot& slot) {
    std::uint64_t key;
    std::memcpy(&key, slot.key, sizeof key);
    return key;
  }
  static void fill(Slot& slot, std::uint64_t key) {
    std::memcpy(slot.key, &key, sizeof key);
    slot.value = Value{};
  }
};

// The slots index a list of codes kept in the order appended, repeats included: a slot holds the
// position of a code's first occurrence plus one (0 marks an empty slot), so the index costs 4
// bytes per slot instead of the 8 of a second copy of the codes.
class ListedCodes {
 public:
  using Slot = std::uint32_t;
  static constexpr bool kKeyInSlot = false;
  std::uint64_t key(const Slot& slot) const { return list_[slot - 1]; }
  // Called after the code was appended to the list.
  void fill(Slot& slot, std::uint64_t) const { slot = static_cast<Slot>(list_.size()); }

 protected:
  static constexpr std::size_t kMaxPositions = 0xFFFFFFFEu;
  std::vector<std::uint64_t> list_;
};

// A zero-filled array of slots. An array of 2 MiB or more is mapped on its own, starting on a
// 2 MiB boundary, and asks the system for huge pages: the tables are read at random, and with
// 4 KiB pages a table of many megabytes would add a miss of the address translation cache to
// nearly every lookup. Fresh mappings read as zeros, so such an array is not filled.
template <typename Slot>
class SlotArray {
 public:
  static_assert(std::is_trivially_copyable_v<Slot>, "slots are zero-filled and copied as bytes");

  SlotArray() = default;
  explicit SlotArray(std::size_t size) : size_(size) {
    const std::size_t bytes = size * sizeof(Slot);
    if (bytes < kHugePage) {
      slots_ = static_cast<Slot*>(std::calloc(size, sizeof(Slot)));
      if (slots_ == nullptr) throw std::bad_alloc();
      return;
    }
    mapped_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* mapping = ::mmap(nullptr, mapped_ + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    char* const start = static_cast<char*>(mapping);
    const std::size_t head =
        (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
    if (head > 0) ::munmap(start, head);
    ::munmap(start + head + mapped_, kHugePage - head);
    ::madvise(start + head, mapped_, MADV_HUGEPAGE);
    slots_ = reinterpret_cast<Slot*>(start + head);
  }
  SlotArray(SlotArray&& other) noexcept
      : slots_(std::exchange(other.slots_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  SlotArray& operator=(SlotArray&& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
    return *this;
  }
  ~SlotArray() {
    if (mapped_ > 0) {
      ::munmap(slots_, mapped_);
    } else {
      std::free(slots_);
    }
  }

  // The slots turned in place into slots of a type no larger, slot by slot with convert; the
  // array is left empty. The whole pages past the new slots are given back to the system.
  template <typename Other, typename Convert>
  SlotArray<Other> convert(Convert convert) {
    static_assert(sizeof(Other) <= sizeof(Slot), "slots are converted in place");
    Other* const others = reinterpret_cast<Other*>(slots_);
    for (std::size_t i = 0; i < size_; ++i) {
      const Other other = convert(slots_[i]);
      std::memcpy(static_cast<void*>(others + i), &other, sizeof other);
    }
    SlotArray<Other> converted;
    converted.slots_ = others;
    converted.size_ = std::exchange(size_, 0);
    converted.mapped_ = std::exchange(mapped_, 0);
    slots_ = nullptr;
    const std::size_t used =
        (converted.size_ * sizeof(Other) + kHugePage - 1) / kHugePage * kHugePage;
    if (converted.mapped_ > used) {
      ::munmap(reinterpret_cast<char*>(others) + used, converted.mapped_ - used);
      converted.mapped_ = used;
    }
    return converted;
  }

  std::size_t size() const { return size_; }
  Slot& operator[](std::size_t index) { return slots_[index]; }
  const Slot& operator[](std::size_t index) const { return slots_[index]; }
  const Slot* begin() const { return slots_; }
  const Slot* end() const { return slots_ + size_; }

 private:
  template <typename Other>
  friend class SlotArray;

  static constexpr std::size_t kHugePage = std::size_t{1} << 21;

  Slot* slots_ = nullptr;
  std::size_t size_ = 0;
  // Bytes of the array's own mapping; 0 when it came from the heap.
  std::size_t mapped_ = 0;
};

enum class TableGrowth {
  // Probes linearly from a key's slot to the next free one; the slots double when they would be
  // more than half full.
  kDoubles,
  // The number of slots is fixed; a key has one slot and takes it over from whatever held it.
  kReplaces,
};

template <typename Layout, TableGrowth growth = TableGrowth::kDoubles>
class CodeTable : private Layout {
 public:
  using Slot = typename Layout::Slot;

  // With kReplaces the table keeps this many slots (rounded up to a power of two) for good.
  explicit CodeTable(std::size_t slots = 16) { reset(slots); }

  // The keys of a table with values, in the same slots and so in the same order, taken over
  // without copying them; the other table is left empty and the memory of its values released.
  template <typename Value>
  explicit CodeTable(CodeTable<CodeValues<Value>, growth>&& other)
      : slots_(
            other.slots_.template convert<Slot>([](const typename CodeValues<Value>::Slot& slot) {
              return CodeValues<Value>::key(slot);
            })),
        shift_(other.shift_),
        size_(other.size_),
        has_zero_(other.has_zero_) {
    static_assert(std::is_same_v<Layout, CodeKeys>, "only the keys are taken over");
    other.reset(16);
  }

  // Number of keys held.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Number of entries with this key: 0 or 1.
  std::size_t count(std::uint64_t key) const {
    if (Layout::kKeyInSlot && key == 0) return has_zero_ ? 1 : 0;
    return holds(slots_[find(key)], key) ? 1 : 0;
  }

  // Starts loading the slot where a lookup of the key begins, so that a lookup soon after waits
  // less for memory; other work, or a lookup in another table, can go on meanwhile.
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[home(key)]); }

  // Adds the key; returns true when it was new.
  bool insert(std::uint64_t key) { return emplace(key).second; }

  // The value of the key, value-initialised when the key is new.
  template <typename L = Layout>
  auto& operator[](std::uint64_t key) {
    return emplace(key).first->value;
  }

  // The value of the key, and whether the key was new and its value value-initialised.
  template <typename L = Layout>
  std::pair<decltype(L::Slot::value)*, bool> find_or_add(std::uint64_t key) {
    const std::pair<Slot*, bool> found = emplace(key);
    return {&found.first->value, found.second};
  }

  // The value of the key, or nullptr when the table does not hold the key.
  template <typename L = Layout>
  const decltype(L::Slot::value)* find_value(std::uint64_t key) const {
    if (key == 0) return has_zero_ ? &zero_.value : nullptr;
    const Slot& slot = slots_[find(key)];
    return holds(slot, key) ? &slot.value : nullptr;
  }

  // Appends a code to the list, and to the index when it is new.
  void append(std::uint64_t key) {
    if (this->list_.size() >= Layout::kMaxPositions) throw std::length_error("Too many codes.");
    this->list_.push_back(key);
    emplace(key);
  }

  // The list of codes in the order appended; the table is left empty.
  std::vector<std::uint64_t> take_list() {
    std::vector<std::uint64_t> list = std::move(this->list_);
    reset(16);
    return list;
  }

  // Calls f(key, value) for every entry, in table order.
  template <typename F>
  void for_each(F f) const {
    if (has_zero_) f(std::uint64_t{0}, zero_.value);
    for (const Slot& slot : slots_) {
      if (!is_free(slot)) f(Layout::key(slot), slot.value);
    }
  }

  // Calls f(key) for every entry, in table order.
  template <typename F>
  void for_each_key(F f) const {
    if (has_zero_) f(std::uint64_t{0});
    for (const Slot& slot : slots_) {
      if (!is_free(slot)) f(this->key(slot));
    }
  }

  // Makes room for this many entries without growing again.
  void reserve(std::size_t entries) {
    if constexpr (!Layout::kKeyInSlot) this->list_.reserve(entries);
    std::size_t capacity = slots_.size();
    while (entries > limit(capacity)) capacity *= 2;
    if (capacity != slots_.size()) rehash(capacity);
  }

 private:
  template <typename OtherLayout, TableGrowth>
  friend class CodeTable;

  // Keys that a table of this many slots holds before it grows.
  static std::size_t limit(std::size_t capacity) { return capacity / 2; }

  static bool is_free(const Slot& slot) {
    if constexpr (Layout::kKeyInSlot) {
      return Layout::key(slot) == 0;
    } else {
      return slot == 0;
    }
  }

  bool holds(const Slot& slot, std::uint64_t key) const {
    return !is_free(slot) && this->key(slot) == key;
  }

  // The first slot to try for a key: the top bits of the key times 2^64 divided by the golden
  // ratio, which spreads nearby and regularly spaced keys over the whole array.
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  // The slot that holds the key, or else the slot where it goes.
  std::size_t find(std::uint64_t key) const {
    std::size_t slot = home(key);
    if constexpr (growth == TableGrowth::kDoubles) {
      const std::size_t mask = slots_.size() - 1;
      while (!is_free(slots_[slot]) && this->key(slots_[slot]) != key) slot = (slot + 1) & mask;
    }
    return slot;
  }

  // The slot of the key and whether the key is new; a new key's slot holds an empty value.
  std::pair<Slot*, bool> emplace(std::uint64_t key) {
    if (Layout::kKeyInSlot && key == 0) {
      if (has_zero_) return {&zero_, false};
      has_zero_ = true;
      ++size_;
      zero_ = Slot{};
      return {&zero_, true};
    }
    std::size_t slot = find(key);
    if (holds(slots_[slot], key)) return {&slots_[slot], false};
    if constexpr (growth == TableGrowth::kDoubles) {
      if (size_ + 1 > limit(slots_.size())) {
        rehash(slots_.size() * 2);
        slot = find(key);
      }
    }
    if (is_free(slots_[slot])) ++size_;
    this->fill(slots_[slot], key);
    return {&slots_[slot], true};
  }

  void reset(std::size_t capacity) {
    std::size_t rounded = 2;
    while (rounded < capacity) rounded *= 2;
    slots_ = SlotArray<Slot>(rounded);
    shift_ = 64;
    for (std::size_t c = rounded; c > 1; c /= 2) --shift_;
    size_ = 0;
    has_zero_ = false;
  }

  void rehash(std::size_t capacity) {
    const SlotArray<Slot> old_slots = std::move(slots_);
    const std::size_t size = size_;
    const bool has_zero = has_zero_;
    reset(capacity);
    for (const Slot& slot : old_slots) {
      if (!is_free(slot)) slots_[find(this->key(slot))] = slot;
    }
    size_ = size;
    has_zero_ = has_zero;
  }

  SlotArray<Slot> slots_;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
  bool has_zero_ = false;
  Slot zero_{};
};

// A set of codes.
using CodeSet = CodeTable<CodeKeys>;
// A map from codes to values.
template <typename Value>
using CodeMap = CodeTable<CodeValues<Value>>;
// A list of codes in the order appended, with an index of the distinct ones.
using CodeList = CodeTable<ListedCodes>;
// A fixed number of slots that remember the values of recently seen codes.
template <typename Value>
using CodeCache = CodeTable<CodeValues<Value>, TableGrowth::kReplaces>;
