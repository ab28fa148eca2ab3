// The small sorted set of depths and optimizer goals: values kept in the set itself while
// there are few and moved out when it grows. Whatever the order and repetition of the
// values added, it holds each once, in ascending order, across that move and after copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "analysis/resprof.h"

namespace quantrel {
namespace {

std::vector<int32_t> sortedUnique(const std::vector<int32_t>& in) {
  std::set<int32_t> s(in.begin(), in.end());
  return std::vector<int32_t>(s.begin(), s.end());
}

TEST(IntSetValues, HoldsEachValueOnceInAscendingOrder) {
  const std::vector<std::vector<int32_t>> cases = {
      {},
      {0},
      {2, 0},
      {1, 1, 1},
      {4, 1, 3},           // fills the inline room
      {4, 1, 3, 2},        // one past it, inserted in the middle
      {5, 4, 3, 2, 1, 0},  // every value goes first
      {0, 1, 2, 3, 4, 5},  // every value goes last
      {3, 3, 1, 1, 2, 2, 7, 7, 0, -1, -1, 7},
      {INT32_MIN, INT32_MAX, 0, INT32_MAX, INT32_MIN},
  };
  for (const auto& in : cases) {
    IntSet s;
    for (int32_t x : in) s.add(x);
    const std::vector<int32_t> want = sortedUnique(in);
    EXPECT_EQ(s.values(), want);
    EXPECT_EQ(s.size(), want.size());
    for (int32_t x : in) EXPECT_TRUE(s.contains(x));
    EXPECT_FALSE(s.contains(12345));
    IntSet copy = s;  // a copy owns its values: adding to it leaves the original alone
    copy.add(12345);
    EXPECT_EQ(s.values(), want);
    EXPECT_TRUE(copy.contains(12345));
    EXPECT_EQ(copy.size(), want.size() + 1);
  }
}

TEST(IntSetValues, AddAllUnitesTwoSetsOfAnySize) {
  const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> cases = {
      {{}, {1}}, {{0, 2}, {1}}, {{0, 1, 2}, {3, 4, 5}}, {{9, 8, 7, 6, 5}, {1, 5, 9}}, {{1, 2}, {1, 2}},
  };
  for (const auto& [a, b] : cases) {
    IntSet to, from;
    for (int32_t x : a) to.add(x);
    for (int32_t x : b) from.add(x);
    to.addAll(from);
    std::vector<int32_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(to.values(), sortedUnique(both));
  }
}

// A set that moved its values out must hand them over whole when it is moved or assigned,
// and leave the set it came from empty and usable.
TEST(IntSetValues, CopiesMovesAndAssignmentsKeepTheValues) {
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 100u}) {
    SCOPED_TRACE(n);
    IntSet s;
    std::vector<int32_t> want;
    for (size_t i = 0; i < n; ++i) {
      s.add(static_cast<int32_t>(n - i) * 3);
      want.insert(want.begin(), static_cast<int32_t>(n - i) * 3);
    }
    ASSERT_EQ(s.values(), want);
    IntSet moved(std::move(s));
    EXPECT_EQ(moved.values(), want);
    s.add(-1);  // the moved-from set is empty and takes values again
    EXPECT_EQ(s.values(), std::vector<int32_t>{-1});
    IntSet assigned;
    for (int32_t x : {50, 40, 30, 20, 10}) assigned.add(x);
    assigned = moved;
    EXPECT_EQ(assigned.values(), want);
    assigned.add(1);
    EXPECT_EQ(moved.values(), want);
    IntSet target;
    target.add(7);
    target = std::move(assigned);
    EXPECT_EQ(target.size(), want.size() + 1);
    EXPECT_TRUE(target.contains(1));
    EXPECT_FALSE(target.contains(7));
    target.addAll(target);  // uniting a set with itself changes nothing
    EXPECT_EQ(target.size(), want.size() + 1);
  }
}

}  // namespace
}  // namespace quantrel
