// The call graph's pending table: the same answers as an ordinary map under any mix of
// insertions and erasures (erased slots, growth, shrinking), and values that stay where
// they are while other entries are erased.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "analysis/call_graph_pending.h"

namespace quantrel {
namespace {

using Model = std::map<std::pair<int32_t, Sym>, CGDataValue>;

// Checks the size first, then probes every (depth, key) pair of the grid from 0 up to the bounds
// and requires the table and the map to agree on presence and on each field; callers pass bounds
// one past the drawn ranges, so one row and one column of never-made keys must all miss.
void expectSame(CGPendingTable& t, const Model& m, int32_t maxDep, Sym maxKey) {
  ASSERT_EQ(t.size(), m.size());
  EXPECT_EQ(t.empty(), m.empty());
  for (int32_t d = 0; d <= maxDep; ++d) {
    for (Sym k = 0; k <= maxKey; ++k) {
      const CGDataValue* v = t.find(CGChildrenKey{d, k});
      auto it = m.find({d, k});
      // An assertion rather than an expectation, so a disagreement stops here before the missing
      // side's value is read.
      ASSERT_EQ(v != nullptr, it != m.end()) << d << "/" << k;
      if (v) {
        EXPECT_EQ(v->totalEla, it->second.totalEla);
        EXPECT_EQ(v->selfEla, it->second.selfEla);
        EXPECT_EQ(v->calls, it->second.calls);
      }
    }
  }
}

struct Mix {
  const char* name;
  // A draw of rng() % 10 below this share erases, otherwise it emplaces; 5 gives about half
  // erasures, 0 gives pure growth.
  int eraseShare;  // of 10 operations
  int32_t maxDep;
  Sym maxKey;
};

TEST(CallGraphPendingTest, AnswersLikeAMapUnderInsertionsAndErasures) {
  const Mix mixes[] = {
      {"insertions only: growth", 0, 2, 3000},
      {"as many erasures as insertions: erased slots pile up", 5, 3, 200},
      {"mostly erasures: the table empties and shrinks", 8, 1, 500},
      {"one depth, neighbouring statements", 3, 0, 5000},
  };
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.name);
    // The fixed seed replays the same operations on each run, so a failure reproduces.
    std::mt19937 rng(7);
    CGPendingTable t;
    Model m;
    for (int i = 0; i < 20000; ++i) {
      // Both parts are drawn uniformly; maxDep 2 gives depths 0, 1 and 2.
      const CGChildrenKey k{static_cast<int32_t>(rng() % (mix.maxDep + 1)), static_cast<Sym>(rng() % (mix.maxKey + 1))};
      if (static_cast<int>(rng() % 10) < mix.eraseShare) {
        // The table reports a removal exactly when the map removed its one entry for the key.
        EXPECT_EQ(t.erase(k), m.erase({k.dep, k.stmtKey}) == 1);
      } else {
        auto [v, made] = t.tryEmplace(k);
        auto [it, inserted] = m.try_emplace({k.dep, k.stmtKey});
        ASSERT_EQ(made, inserted);
        if (made) {
          EXPECT_EQ(v->totalEla + v->selfEla + v->calls, 0);  // a new value starts from zero
        }
        // Adding the loop counter makes values differ between keys, so a value returned under the
        // wrong key shows up.
        v->totalEla += i;
        v->selfEla += 1;
        v->calls += 1;
        it->second.totalEla += i;
        it->second.selfEla += 1;
        it->second.calls += 1;
      }
    }
    expectSame(t, m, mix.maxDep + 1, mix.maxKey + 1);
  }
}

TEST(CallGraphPendingTest, ValueOutlivesErasureOfOthers) {
  CGPendingTable t;
  for (Sym k = 0; k < 100; ++k) t.tryEmplace(CGChildrenKey{1, k}).first->calls = static_cast<int32_t>(k);
  // The address is taken before the 100 other entries are erased and compared afterwards, so
  // erasure must not move surviving values.
  CGDataValue* kept = t.tryEmplace(CGChildrenKey{0, 7}).first;
  kept->totalEla = 42;
  for (Sym k = 0; k < 100; ++k) EXPECT_TRUE(t.erase(CGChildrenKey{1, k}));
  EXPECT_EQ(t.find(CGChildrenKey{0, 7}), kept);
  EXPECT_EQ(kept->totalEla, 42);
  EXPECT_EQ(t.size(), 1u);
  // A key erased and made again starts from zero.
  EXPECT_FALSE(t.erase(CGChildrenKey{1, 3}));
  auto [v, made] = t.tryEmplace(CGChildrenKey{1, 3});
  EXPECT_TRUE(made);
  EXPECT_EQ(v->calls, 0);
}

TEST(CallGraphPendingTest, EmptyTableFindsNothing) {
  CGPendingTable t;
  EXPECT_EQ(t.find(CGChildrenKey{0, 0}), nullptr);
  EXPECT_FALSE(t.erase(CGChildrenKey{0, 0}));
  // A prefetch on the empty table must leave it empty.
  t.prefetch(CGChildrenKey{0, 0});
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace quantrel
