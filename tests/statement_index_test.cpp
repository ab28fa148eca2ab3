// The lookups behind statement folding: a text finds the key it was first added with,
// whatever was added after it (the table grows, texts move to new blocks, long texts get
// blocks of their own); texts that differ in one byte, in length only, or that are empty
// stay apart. The pair set answers like a std::set, the all-ones value included.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/statement_index.h"

namespace quantrel {
namespace {

TEST(TextKeyIndex, TextsThatDifferSlightlyKeepTheirOwnKeys) {
  TextKeyIndex idx;
  const std::string longText(300000, 'x');  // beyond a block's quarter: stored apart
  const std::vector<std::string> texts = {"",
                                          "select 1 from dual",
                                          "select 1 from dual ",
                                          "select 1 from duaL",
                                          "select 1 from dua",
                                          "a",
                                          std::string("a\0b", 3),
                                          std::string("a\0c", 3),
                                          longText,
                                          longText + "y"};
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(idx.emplace(texts[i], static_cast<Sym>(i + 10))) << i;
  EXPECT_EQ(idx.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const Sym* k = idx.find(texts[i]);
    ASSERT_NE(k, nullptr) << i;
    EXPECT_EQ(*k, static_cast<Sym>(i + 10)) << i;
  }
  EXPECT_EQ(idx.find("select 1 from du"), nullptr);
  EXPECT_EQ(idx.count("b"), 0u);
}

TEST(TextKeyIndex, ATextAddedAgainKeepsItsFirstKey) {
  TextKeyIndex idx;
  EXPECT_TRUE(idx.emplace("select :b1 from t", 7));
  EXPECT_FALSE(idx.emplace("select :b1 from t", 8));
  EXPECT_EQ(*idx.find("select :b1 from t"), 7u);
  EXPECT_EQ(idx.size(), 1u);
}

// Many texts of statement length, in many blocks and through many growths of the table,
// against std::map: the keys of the early texts survive everything added after them.
TEST(TextKeyIndex, AgreesWithAnOrderedMapThroughGrowth) {
  TextKeyIndex idx;
  std::map<std::string, Sym> ref;
  std::mt19937 rng(12345);
  for (Sym k = 0; k < 20000; ++k) {
    std::string t = "select c" + std::to_string(rng() % 30000) + " from t where x = :b";
    t.append(rng() % 400, static_cast<char>('a' + rng() % 26));
    const bool added = idx.emplace(t, k);
    EXPECT_EQ(added, ref.emplace(t, k).second) << t;
  }
  EXPECT_EQ(idx.size(), ref.size());
  for (const auto& [t, k] : ref) {
    const Sym* found = idx.find(t);
    ASSERT_NE(found, nullptr) << t;
    EXPECT_EQ(*found, k);
    EXPECT_EQ(idx.find(t + "!"), nullptr);
  }
}

TEST(PairSet, AnswersLikeASetThroughGrowth) {
  PairSet s;
  std::set<uint64_t> ref;
  std::mt19937_64 rng(99);
  // Pairs of small keys as the fold makes them, repeated often, and the edge values.
  std::vector<uint64_t> values = {0, 1, ~uint64_t{0}, ~uint64_t{0} - 1, uint64_t{1} << 32};
  for (int i = 0; i < 50000; ++i) values.push_back((rng() % 3000) << 32 | (rng() % 3000));
  for (uint64_t v : values) EXPECT_EQ(s.insert(v), ref.insert(v).second) << v;
  EXPECT_EQ(s.size(), ref.size());
  for (int i = 0; i < 20000; ++i) {
    const uint64_t v = (rng() % 3100) << 32 | (rng() % 3100);
    EXPECT_EQ(s.contains(v), ref.count(v) == 1) << v;
  }
  EXPECT_TRUE(s.contains(~uint64_t{0}));
  EXPECT_FALSE(s.insert(~uint64_t{0}));
}

TEST(PairSet, TheAllOnesValueIsAbsentUntilAdded) {
  PairSet s;
  EXPECT_FALSE(s.contains(~uint64_t{0}));
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(s.insert(~uint64_t{0}));
  EXPECT_TRUE(s.contains(~uint64_t{0}));
  EXPECT_FALSE(s.contains(0));
  EXPECT_EQ(s.size(), 1u);
}

}  // namespace
}  // namespace quantrel
