// The packed store of distinct bind lists and a statement's table of bind-set figures:
// each checked against a plain standard map fed the same operations, across the sizes where
// their storage changes form (a new block, the index built and grown).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/bind_lists.h"

namespace quantrel {
namespace {

std::vector<BindElem> randomList(std::mt19937& rng, size_t maxLen) {
  std::vector<BindElem> list(rng() % 4);
  for (BindElem& e : list) {
    e.dty = static_cast<int32_t>(rng() % 5) - 1;  // -1 (no type) included
    e.value = std::string(rng() % (maxLen + 1), static_cast<char>('a' + rng() % 26));
  }
  return list;
}

void expectSame(const BindListStore& store, const std::map<int64_t, std::vector<BindElem>>& want) {
  ASSERT_EQ(store.size(), want.size());
  for (const auto& [id, list] : want) {
    auto got = store.find(id);
    ASSERT_TRUE(got.has_value()) << id;
    EXPECT_EQ(got->toVector(), list) << id;
    EXPECT_TRUE(got->equals(list)) << id;
  }
}

TEST(BindListStoreTest, KeepsEveryListAsGivenAcrossBlocksAndIndexGrowth) {
  struct Case {
    const char* name;
    int lists;
    size_t maxValue;
    int ids;  // lists are filed under ids 1..ids, so later lists meet earlier ids
  };
  const Case cases[] = {
      {"one list", 1, 10, 1000},
      {"few short lists", 50, 4, 1000000},
      {"many lists over many blocks", 20000, 40, 1000000},
      {"values larger than a block", 30, 200000, 1000},
      {"ids met again and again", 5000, 8, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    BindListStore store;
    std::map<int64_t, std::vector<BindElem>> want;
    std::vector<int64_t> order;
    for (int i = 0; i < c.lists; ++i) {
      const int64_t id = static_cast<int64_t>(rng() % static_cast<uint32_t>(c.ids)) + 1;
      std::vector<BindElem> list = randomList(rng, c.maxValue);
      // An id met again is given its own list or, as often, another one: the later wins.
      if (want.count(id) && rng() % 2) list = want[id];
      if (!want.count(id)) order.push_back(id);
      want[id] = list;
      store.put(id, list);
    }
    expectSame(store, want);
    EXPECT_FALSE(store.contains(0));
    EXPECT_FALSE(store.find(-5).has_value());
    EXPECT_THROW(store.at(-5), std::out_of_range);

    // Listed once per id, in the order the ids were first stored.
    std::vector<int64_t> seen;
    store.forEach([&](int64_t id, BindListView list) {
      seen.push_back(id);
      EXPECT_EQ(list.toVector(), want[id]);
    });
    EXPECT_EQ(seen, order);
  }
}

// The guess that a save's prefetch follows is a stored list, and the id's own one unless
// another id shares its first slot tag; an id not stored finds no list or another one.
TEST(BindListStoreTest, GuessesWhereTheListOfAnIdLiesForAPrefetch) {
  BindListStore empty;
  EXPECT_EQ(empty.likelyPosition(42), 0u);
  EXPECT_EQ(empty.placeOf(0), nullptr);
  EXPECT_EQ(empty.listAt(1), nullptr);  // a position the store does not have
  for (int lists : {1, 100, 30000}) {
    SCOPED_TRACE(lists);
    std::mt19937 rng(3);
    BindListStore store;
    std::map<int64_t, std::vector<BindElem>> want;
    for (int i = 0; i < lists; ++i) {
      const int64_t id = static_cast<int64_t>(rng()) * 977 - 12345;
      want[id] = randomList(rng, 12);
      store.put(id, want[id]);
    }
    size_t own = 0;
    for (const auto& [id, list] : want) {
      const char* guess = store.listAt(store.likelyPosition(id));
      ASSERT_NE(guess, nullptr) << id;
      int64_t guessId;
      std::memcpy(&guessId, guess, sizeof guessId);
      ASSERT_TRUE(want.count(guessId)) << id;
      EXPECT_TRUE(BindListView(guess).equals(want[guessId])) << id;
      own += guessId == id;
    }
    EXPECT_GE(own * 100, want.size() * 99);  // tags of 15 bits and more: a rare miss at most
    for (int64_t absent : {int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
      if (want.count(absent)) continue;
      if (const char* guess = store.listAt(store.likelyPosition(absent))) {
        int64_t guessId;
        std::memcpy(&guessId, guess, sizeof guessId);
        EXPECT_TRUE(want.count(guessId)) << absent;
      }
    }
  }
}

TEST(BindListStoreTest, ViewsStayValidWhileMoreListsArrive) {
  BindListStore store;
  store.put(1, {{1, "\"first\""}, {2, "42"}});
  BindListView first = store.at(1);
  std::mt19937 rng(3);
  for (int64_t id = 2; id < 30000; ++id) store.put(id, randomList(rng, 30));
  EXPECT_EQ(first.toVector(), (std::vector<BindElem>{{1, "\"first\""}, {2, "42"}}));
}

// Types and value lengths at the bounds of their short forms read back as stored, each in
// a list of its own and all of them in one list.
TEST(BindListStoreTest, KeepsTypesAndLengthsAtTheBoundsOfTheirShortForms) {
  const int32_t types[] = {
      -1, 0, 1, 96, 253, 254, 255, -2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  const size_t lengths[] = {0, 1, 127, 128, 16383, 16384, 70000};
  BindListStore store;
  std::map<int64_t, std::vector<BindElem>> want;
  std::vector<BindElem> all;
  int64_t id = 1;
  for (int32_t dty : types) {
    for (size_t len : lengths) {
      const BindElem e{dty, std::string(len, static_cast<char>('a' + len % 26))};
      want[id] = {e, BindElem{2, "7"}};
      store.put(id, want[id]);
      ++id;
      all.push_back(e);
    }
  }
  want[id] = all;
  store.put(id, all);
  expectSame(store, want);
}

TEST(BindListStoreTest, EqualityLooksAtCountOrderTypesAndValues) {
  BindListStore store;
  const std::vector<BindElem> list{{2, "10"}, {1, ""}, {-1, "n/a"}};
  store.put(9, list);
  const BindListView v = store.at(9);
  EXPECT_TRUE(v.equals(list));
  const std::vector<std::vector<BindElem>> others = {
      {{2, "10"}, {1, ""}},                         // shorter
      {{2, "10"}, {1, ""}, {-1, "n/a"}, {2, "1"}},  // longer
      {{1, ""}, {2, "10"}, {-1, "n/a"}},            // reordered
      {{2, "10"}, {96, ""}, {-1, "n/a"}},           // another type
      {{2, "10"}, {1, " "}, {-1, "n/a"}},           // another value
      {{2, "1"}, {1, "0"}, {-1, "n/a"}},            // same bytes, cut elsewhere
  };
  for (const auto& o : others) EXPECT_FALSE(v.equals(o)) << o.size();
  store.put(9, std::vector<BindElem>{});
  EXPECT_TRUE(store.at(9).empty());
  EXPECT_EQ(store.size(), 1u);
}

TEST(BindSetTableTest, FindsAndAddsLikeAMapThroughEveryIndexSize) {
  // 60000: 16-bit slots in an index too large to leave room for a tag; 70000: past 16-bit
  // slots.
  for (int distinct : {1, 8, 9, 12, 13, 100, 5000, 60000, 70000}) {
    SCOPED_TRACE(distinct);
    std::mt19937 rng(11);
    BindSetTable t;
    std::map<int64_t, BindSetData> want;
    std::vector<int64_t> order;
    for (int i = 0; i < distinct * 3; ++i) {
      // Ids spread over the whole range, 0 and negative ones included.
      const int64_t id = static_cast<int64_t>(rng() % static_cast<uint32_t>(distinct)) * 0x9E3779B97F4A7C15LL;
      if (!want.count(id)) order.push_back(id);
      const BindSetData d{1, i, 2 * i};
      want[id].add(d);
      t[id].add(d);
    }
    ASSERT_EQ(t.size(), want.size());
    for (const auto& [id, d] : want) {
      ASSERT_TRUE(t.contains(id));
      EXPECT_EQ(t.at(id).count, d.count);
      EXPECT_EQ(t.at(id).c, d.c);
      EXPECT_EQ(t.at(id).e, d.e);
    }
    EXPECT_EQ(t.count(12345), want.count(12345));
    std::vector<int64_t> seen;
    for (const auto& [id, d] : t) seen.push_back(id);
    EXPECT_EQ(seen, order);  // in the order the sets came
  }
}

// Figures that do not fit an entry's 32 bits are kept whole, before and after they are
// added to, and go with the table through copies, moves and adding one table to another.
TEST(BindSetTableTest, KeepsFiguresOfEveryRangeWhole) {
  constexpr int64_t k32 = int64_t{1} << 32;
  const std::vector<BindSetData> cases = {
      {1, 0, 0},          {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF},  // the largest that fit
      {0xFFFFFFFF, 0, 0},                                        // a count that fits 32 bits but marks a wide entry
      {k32 + 5, 1, 2},    {1, k32, 3},
      {1, 4, k32 * 1000}, {1, -1, 7},
      {-3, 5, -9},        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 0},
  };
  BindSetTable t;
  std::map<int64_t, BindSetData> want;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int64_t id = static_cast<int64_t>(i) - 4;
    t[id] = cases[i];
    want[id] = cases[i];
  }
  // Adding crosses the 32-bit bound both ways: a narrow entry grows wide, a wide one wraps
  // back into range.
  for (const BindSetData& d : {BindSetData{1, 1, 1}, BindSetData{0xFFFFFFFF, 0x7FFFFFFF, 2}}) {
    for (auto& [id, w] : want) {
      w.add(d);
      t[id].add(d);
    }
  }
  auto check = [&](const BindSetTable& got) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [id, d] : want) {
      SCOPED_TRACE(id);
      const BindSetData g = got.at(id);
      EXPECT_EQ(g.count, d.count);
      EXPECT_EQ(g.c, d.c);
      EXPECT_EQ(g.e, d.e);
    }
  };
  check(t);
  BindSetTable copy(t);
  t[-4] = BindSetData{9, 9, 9};  // the copy keeps its own figures
  check(copy);
  t = copy;
  check(t);
  BindSetTable moved(std::move(copy));
  check(moved);
  BindSetTable sum;
  sum.add(moved);
  check(sum);
  sum.add(moved);
  for (auto& [id, w] : want) w.add(BindSetData(w));
  check(sum);
  sum.clear();
  EXPECT_TRUE(sum.empty());
  EXPECT_FALSE(sum.contains(0));
}

}  // namespace
}  // namespace quantrel
