#include "patterns/code_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(CodeTable, SetTakenFromMapHoldsTheSameKeysInTheSameOrder) {
  CodeMap<std::int32_t> counts;
  for (std::uint64_t i = 0; i < 5000; ++i) ++counts[(i % 1500) * 0x9E3779B97F4A7C15ULL];
  std::vector<std::uint64_t> map_keys;
  counts.for_each_key([&](std::uint64_t key) { map_keys.push_back(key); });

  const CodeSet set(std::move(counts));
  std::vector<std::uint64_t> set_keys;
  set.for_each_key([&](std::uint64_t key) { set_keys.push_back(key); });

  EXPECT_EQ(1500u, set.size());
  EXPECT_EQ(map_keys, set_keys);
  EXPECT_EQ(1u, set.count(0));
  EXPECT_EQ(1u, set.count(1499 * 0x9E3779B97F4A7C15ULL));
  EXPECT_EQ(0u, set.count(12345));
  EXPECT_TRUE(counts.empty());
  ++counts[7];
  EXPECT_EQ(1u, counts.size());
}
