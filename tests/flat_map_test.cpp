// The small tables of the analysis (FlatMap) against a plain reference: whatever mix of
// inserts, erases, clears, copies and moves, a table holds exactly the reference's entries,
// in the order they came in, found through the scan of a small block and through the index
// of a large one alike, and its values (texts, nested tables) survive the block moving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/symbols.h"

namespace quantrel {
namespace {

// The reference: entries in insertion order, found by a linear search.
template <class K, class V>
struct Reference {
  std::vector<std::pair<K, V>> items;
  V* find(const K& k) {
    for (auto& e : items)
      if (e.first == k) return &e.second;
    return nullptr;
  }
  V& at(const K& k) {
    if (V* v = find(k)) return *v;
    items.emplace_back(k, V());
    return items.back().second;
  }
  bool erase(const K& k) {
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->first == k) {
        items.erase(it);
        return true;
      }
    return false;
  }
};

template <class K, class V>
void expectSame(const FlatMap<K, V>& m, const Reference<K, V>& ref, const std::vector<K>& probes) {
  ASSERT_EQ(m.size(), ref.items.size());
  EXPECT_EQ(m.empty(), ref.items.empty());
  size_t i = 0;
  for (const auto& [k, v] : m) {
    EXPECT_EQ(k, ref.items[i].first) << "entry " << i;
    EXPECT_EQ(v, ref.items[i].second) << "entry " << i;
    ++i;
  }
  for (const K& k : probes) {
    const bool has = std::find_if(ref.items.begin(), ref.items.end(), [&](const auto& e) { return e.first == k; }) !=
                     ref.items.end();
    EXPECT_EQ(m.contains(k), has) << k;
    EXPECT_EQ(m.count(k), has ? 1u : 0u) << k;
    EXPECT_EQ(m.find(k) != m.end(), has) << k;
  }
}

std::string textKey(uint32_t n) {
  // Short texts (kept in the string itself) and long ones (on the heap) mixed.
  std::string s = std::to_string(n);
  if (n % 3 == 0) s += std::string(40, 'x');
  return s;
}

// Random work on tables of every size the analysis meets: a handful of entries (a statement's
// events), a few dozen and thousands (a cursor that waited on many events, distinct events of
// a session), with erases, clears, copies and moves in between.
TEST(FlatMapTable, HoldsWhatAPlainListHoldsThroughAnyMixOfChanges) {
  struct Case {
    uint32_t keys;  // keys are drawn from [0, keys)
    int steps;
  };
  for (const Case c : {Case{3, 200}, Case{9, 400}, Case{40, 2000}, Case{3000, 20000}}) {
    SCOPED_TRACE(c.keys);
    std::mt19937 rng(c.keys);
    FlatMap<std::string, int64_t> m;
    Reference<std::string, int64_t> ref;
    std::vector<std::string> probes;
    for (uint32_t k = 0; k < c.keys + 5; ++k) probes.push_back(textKey(k));
    for (int step = 0; step < c.steps; ++step) {
      const std::string k = textKey(static_cast<uint32_t>(rng() % c.keys));
      const uint32_t what = rng() % 100;
      if (what < 60) {
        m[k] += step;
        ref.at(k) += step;
      } else if (what < 90) {
        EXPECT_EQ(m.erase(k), ref.erase(k) ? 1u : 0u);
      } else if (what < 93) {
        FlatMap<std::string, int64_t> copy(m);  // a copy, then the copy moved back
        m.clear();
        m = std::move(copy);
      } else if (what < 95) {
        FlatMap<std::string, int64_t> other;
        other = m;  // assigned over the original: the original is untouched
        other["never"] = 1;
        EXPECT_FALSE(m.contains("never"));
      } else if (what < 96) {
        m.clear();
        ref.items.clear();
      } else {
        m.reserve(m.size() + rng() % 20);
      }
    }
    expectSame(m, ref, probes);
  }
}

// A block that moves (growing, reserving, erasing before an entry) carries nested tables and
// long texts with it; an entry that comes back after a clear starts empty.
TEST(FlatMapTable, NestedTablesAndTextsSurviveTheBlockMoving) {
  using Inner = FlatMap<int64_t, std::string>;
  FlatMap<int64_t, Inner> m;
  for (int64_t o = 0; o < 50; ++o)
    for (int64_t e = 0; e <= o % 4; ++e) m[o][e] = std::string(static_cast<size_t>(20 + e), static_cast<char>('a' + e));
  m.erase(int64_t{0});
  m.reserve(200);
  ASSERT_EQ(m.size(), 49u);
  EXPECT_EQ(m.begin()->first, 1);
  for (int64_t o = 1; o < 50; ++o) {
    const Inner& inner = m.at(o);
    ASSERT_EQ(inner.size(), static_cast<size_t>(o % 4 + 1)) << o;
    for (int64_t e = 0; e <= o % 4; ++e)
      EXPECT_EQ(inner.at(e), std::string(static_cast<size_t>(20 + e), static_cast<char>('a' + e)));
  }
  // Swapping hands the blocks over whole.
  Inner a, b;
  a[1] = "one";
  b[2] = "two";
  b[3] = "three";
  a.swap(b);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a.at(3), "three");
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at(1), "one");
  // A value given with the key may be one of the table's own entries, even when the block
  // moves to make room for the new one.
  FlatMap<int64_t, std::string> own;
  own[0] = std::string(30, 'z');
  for (int64_t k = 1; k < 20; ++k) own.emplace(k, own.at(0));
  for (int64_t k = 0; k < 20; ++k) EXPECT_EQ(own.at(k), std::string(30, 'z')) << k;
}

}  // namespace
}  // namespace quantrel
