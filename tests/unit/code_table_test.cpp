/*
 * Checks hash containers for 64-bit codes against standard containers that are filled alongside
 * them. The keys are picked to collide, to force growth and to include 0 and the largest value,
 * which a table could confuse with its own markers. The map and the set must also agree on
 * iteration order, both when filled alike and when a set takes over the storage of a map. The list
 * adds repeats and order, and the cache may forget keys but must not mix up their values.
 */
#include "patterns/code_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr std::uint64_t kLargest = ~std::uint64_t{0};

// Keys that share their low 32 bits, keys one apart, and the two ends of the range.
std::vector<std::uint64_t> awkward_keys() {
  // The three groups do not overlap, which gives 4 + 2999 + 2998 = 6001 distinct keys. The
  // iteration test relies on this when it compares the number of visited keys with keys.size().
  std::vector<std::uint64_t> keys = {0, kLargest, kLargest - 1, 1};
  for (std::uint64_t i = 1; i < 3000; ++i) keys.push_back(i << 32);
  for (std::uint64_t i = 2; i < 3000; ++i) keys.push_back(i);
  return keys;
}

}  // namespace

TEST(CodeTable, MapAndSetHoldEveryKeyThroughGrowing) {
  const std::vector<std::uint64_t> keys = awkward_keys();
  CodeMap<std::int64_t> counts;
  CodeSet set;
  std::map<std::uint64_t, std::int64_t> expected;
  for (std::size_t round = 0; round < 3; ++round) {
    // Round 0 takes each key, round 1 every second from index 1 and round 2 every third from index
    // 2. Index 0 is thus counted once, index 1 twice and index 5 three times, so inserts of new
    // and of known keys are mixed.
    for (std::size_t i = round; i < keys.size(); i += round + 1) {
      ++counts[keys[i]];
      EXPECT_EQ(set.insert(keys[i]), ++expected[keys[i]] == 1);
    }
  }

  EXPECT_EQ(expected.size(), counts.size());
  EXPECT_EQ(expected.size(), set.size());
  for (const auto& [key, count] : expected) {
    SCOPED_TRACE(key);
    EXPECT_EQ(1u, counts.count(key));
    EXPECT_EQ(1u, set.count(key));
    EXPECT_EQ(count, counts[key]);
  }
  for (const std::uint64_t absent :
       {std::uint64_t{3000}, std::uint64_t{3000} << 32, kLargest - 2}) {
    EXPECT_EQ(0u, counts.count(absent));
    EXPECT_EQ(0u, set.count(absent));
  }
  // Looking up absent keys, and reading present ones with the subscript, must not have added
  // entries.
  EXPECT_EQ(expected.size(), counts.size());

  std::map<std::uint64_t, std::int64_t> visited;
  counts.for_each([&](std::uint64_t key, std::int64_t count) {
    // emplace reports false for a key seen before, so a double visit fails here, which the
    // comparison of the maps alone would not show.
    EXPECT_TRUE(visited.emplace(key, count).second) << key;
  });
  EXPECT_EQ(expected, visited);
}

TEST(CodeTable, MapAndSetIterateTheSameKeysInTheSameOrderKeyZeroFirst) {
  const std::vector<std::uint64_t> keys = awkward_keys();
  CodeMap<std::uint32_t> grown;
  CodeSet set;
  for (const std::uint64_t key : keys) {
    grown[key] = 1;
    set.insert(key);
  }
  std::vector<std::uint64_t> map_order;
  std::vector<std::uint64_t> key_order;
  std::vector<std::uint64_t> set_order;
  grown.for_each([&](std::uint64_t key, std::uint32_t) { map_order.push_back(key); });
  grown.for_each_key([&](std::uint64_t key) { key_order.push_back(key); });
  set.for_each_key([&](std::uint64_t key) { set_order.push_back(key); });

  ASSERT_EQ(keys.size(), map_order.size());
  EXPECT_EQ(0u, map_order.front());
  EXPECT_EQ(map_order, key_order);
  EXPECT_EQ(map_order, set_order);
}

TEST(CodeTable, ListKeepsOrderAndRepeatsAndFindsEveryCodeAfterGrowing) {
  CodeList list;
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    // Multiplying by an odd constant modulo 2^64 maps different factors to different codes. A
    // cycle of 1700 steps gives 1699 products and kLargest; 5000 steps repeat the cycle almost
    // three times.
    const std::uint64_t code = i % 1700 == 1699 ? kLargest : (i % 1700) * 0x9E3779B97F4A7C15ULL;
    list.append(code);
    expected.push_back(code);
  }
  EXPECT_EQ(1700u, list.size());
  for (std::uint64_t i = 0; i < 1699; ++i) {
    EXPECT_EQ(1u, list.count(i * 0x9E3779B97F4A7C15ULL)) << i;
  }
  EXPECT_EQ(1u, list.count(0));
  EXPECT_EQ(1u, list.count(kLargest));
  EXPECT_EQ(0u, list.count(1700 * 0x9E3779B97F4A7C15ULL));
  EXPECT_EQ(0u, list.count(12345));
  // The list returns all 5000 codes with their repeats, although size() counts the 1700 distinct
  // ones. Taking it also empties the lookup side.
  EXPECT_EQ(expected, list.take_list());
  EXPECT_EQ(0u, list.size());
  EXPECT_EQ(0u, list.count(0));
}

TEST(CodeTable, CacheKeepsItsSlotsAndNewKeysTakeThemOver) {
  CodeCache<std::uint64_t> cache(4);
  const auto [zero_value, zero_added] = cache.find_or_add(0);
  EXPECT_TRUE(zero_added);
  *zero_value = 99;
  for (std::uint64_t key = 1; key <= 1000; ++key) {
    const auto [value, added] = cache.find_or_add(key);
    ASSERT_TRUE(added) << key;
    // A new key must start at zero even when it takes a slot in which an older key left its value.
    EXPECT_EQ(0u, *value) << key;
    *value = key;
  }
  std::size_t present = 0;
  for (std::uint64_t key = 1; key <= 1000; ++key) {
    present += cache.count(key);
    // A key that lost its slot is not found; one that kept it is found with its own value.
    const std::uint64_t* const found = cache.find_value(key);
    EXPECT_EQ(cache.count(key) != 0, found != nullptr) << key;
    if (found != nullptr) {
      EXPECT_EQ(key, *found);
    }
  }
  ASSERT_NE(nullptr, cache.find_value(0));
  EXPECT_EQ(99u, *cache.find_value(0));
  // In a fresh cache key 0 must be absent, so an unused slot may not pass for it.
  EXPECT_EQ(nullptr, CodeCache<std::uint64_t>(4).find_value(0));
  // At most four slots, and the key 0 beside them.
  EXPECT_LE(present, 4u);
  EXPECT_EQ(present + 1, cache.size());
  // Key 1000 was the last one added, so no later key can have taken its slot.
  const auto [last_value, last_added] = cache.find_or_add(1000);
  EXPECT_FALSE(last_added);
  EXPECT_EQ(1000u, *last_value);
  const auto [kept_zero, zero_again] = cache.find_or_add(0);
  EXPECT_FALSE(zero_again);
  EXPECT_EQ(99u, *kept_zero);
}

TEST(CodeTable, SetTakenFromMapHoldsTheSameKeysInTheSameOrder) {
  // Large enough for the slots to span several huge pages, whose tail is given back.
  for (const std::uint64_t distinct : {std::uint64_t{1500}, std::uint64_t{600000}}) {
    SCOPED_TRACE(distinct);
    CodeMap<std::uint32_t> counts;
    for (std::uint64_t i = 0; i < distinct + 3500; ++i) {
      // The first 3500 steps past the distinct keys only raise counts: with 1500 keys each is
      // counted at least three times, with 600000 only the first 3500 are counted twice.
      ++counts[i % distinct == distinct - 1 ? kLargest : (i % distinct) * 0x9E3779B97F4A7C15ULL];
    }
    std::vector<std::uint64_t> map_keys;
    counts.for_each_key([&](std::uint64_t key) { map_keys.push_back(key); });

    const CodeSet set(std::move(counts));
    std::vector<std::uint64_t> set_keys;
    set.for_each_key([&](std::uint64_t key) { set_keys.push_back(key); });

    EXPECT_EQ(distinct, set.size());
    EXPECT_EQ(map_keys, set_keys);
    for (const std::uint64_t key : map_keys) ASSERT_EQ(1u, set.count(key)) << key;
    EXPECT_EQ(0u, set.count(12345));
    // The map that was moved from must be empty and still usable for new keys.
    EXPECT_TRUE(counts.empty());
    ++counts[7];
    EXPECT_EQ(1u, counts.size());
  }
}
