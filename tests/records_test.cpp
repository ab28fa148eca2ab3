// The combining rules of the accumulated records: sums wrap at the width of their field,
// extremes keep the smallest minimum and the largest maximum, and a record that never
// received anything changes nothing it is added to (so a target that lacks a record ends
// with a copy of the added one, which every transfer and merge relies on).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/records.h"

namespace quantrel {
namespace {

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// Every field of a record, for comparing whole records.
auto fields(const PEFRecord& r) {
  return std::tuple(r.c, r.e, r.p, r.cr, r.cu, r.selfC, r.selfE, r.selfP, r.selfCr, r.selfCu, r.mis, r.r, r.count,
                    r.minSelfC, r.maxSelfC);
}
auto fields(const LOBRecord& r) { return std::tuple(r.c, r.e, r.p, r.cr, r.cu, r.count, r.minC, r.maxC); }
auto fields(const WRecord& r) { return std::tuple(r.ela, r.count, r.minEla, r.maxEla); }
auto fields(const CGDataValue& r) { return std::tuple(r.totalEla, r.selfEla, r.calls); }
auto fields(const BindSetData& r) { return std::tuple(r.count, r.c, r.e); }
auto fields(const CE4BindSet& r) { return std::tuple(r.c, r.e); }
auto fields(const FlatProfile& r) { return std::tuple(r.ela, r.calls, r.minEla, r.maxEla); }
auto fields(const HvStat& r) { return std::tuple(r.ela, r.count, r.min, r.max); }

PEFRecord pef() {
  PEFRecord r;
  r.c = -5;
  r.e = 9'000'000'000;
  r.p = 3;
  r.cr = kMax32;
  r.cu = kMin32;
  r.selfC = -1;
  r.selfE = 7;
  r.selfP = 2;
  r.selfCr = 4;
  r.selfCu = 6;
  r.mis = 1;
  r.r = 12;
  r.count = 2;
  r.minSelfC = -3;
  r.maxSelfC = 0;
  return r;
}

// Adding to a new record gives the added record; adding a new record changes nothing.
template <class R>
void expectNewIsNeutral(const R& sample) {
  R target;
  target.add(sample);
  EXPECT_EQ(fields(target), fields(sample));
  R same = sample;
  same.add(R{});
  EXPECT_EQ(fields(same), fields(sample));
}

TEST(RecordRules, NewRecordIsNeutralForEveryRule) {
  {
    SCOPED_TRACE("PEFRecord");
    expectNewIsNeutral(pef());
  }
  {
    SCOPED_TRACE("LOBRecord");
    expectNewIsNeutral(LOBRecord{1, 2, 3, 4, 5, 6, -7, 8});
  }
  {
    SCOPED_TRACE("WRecord");
    expectNewIsNeutral(WRecord{40, 3, 0, 30});
  }
  {
    SCOPED_TRACE("CGDataValue");
    expectNewIsNeutral(CGDataValue{90, -10, 4});
  }
  {
    SCOPED_TRACE("BindSetData");
    expectNewIsNeutral(BindSetData{3, 20, 30});
  }
  {
    SCOPED_TRACE("CE4BindSet");
    expectNewIsNeutral(CE4BindSet{20, 30});
  }
  {
    SCOPED_TRACE("FlatProfile");
    expectNewIsNeutral(FlatProfile{100, 4, 1, 60});
  }
  {
    SCOPED_TRACE("HvStat");
    expectNewIsNeutral(HvStat{100, 4, 1, 60});
  }
}

TEST(RecordRules, SumsWrapAtTheWidthOfTheirField) {
  // 32-bit counters wrap; 64-bit times and the 64-bit counts of bind sets and profile rows
  // carry on past the 32-bit range.
  PEFRecord a, b;
  a.p = a.cr = a.cu = a.selfP = a.selfCr = a.selfCu = a.mis = a.r = a.count = kMax32;
  b.p = b.cr = b.cu = b.selfP = b.selfCr = b.selfCu = b.mis = b.r = b.count = 1;
  a.c = a.e = a.selfC = a.selfE = kMax32;
  b.c = b.e = b.selfC = b.selfE = 1;
  a.add(b);
  for (int32_t v : {a.p, a.cr, a.cu, a.selfP, a.selfCr, a.selfCu, a.mis, a.r, a.count}) EXPECT_EQ(v, kMin32);
  for (int64_t v : {a.c, a.e, a.selfC, a.selfE}) EXPECT_EQ(v, int64_t{kMax32} + 1);

  PEFRecord big;
  big.c = kMax64;
  big.add(pef());  // c of -5
  EXPECT_EQ(big.c, kMax64 - 5);
  big.add(PEFRecord{.c = 10});
  EXPECT_EQ(big.c, kMin64 + 4);

  LOBRecord lob{0, 0, kMax32, 0, 0, kMax32};
  lob.add(LOBRecord{kMax32, 0, 1, 0, 0, 1});
  EXPECT_EQ(lob.p, kMin32);
  EXPECT_EQ(lob.count, kMin32);
  EXPECT_EQ(lob.c, int64_t{kMax32});

  WRecord w{0, kMax32};
  w.add(WRecord{kMax64, 1});
  EXPECT_EQ(w.count, kMin32);
  w.add(WRecord{1, 0});
  EXPECT_EQ(w.ela, kMin64);

  CGDataValue cg{0, 0, kMax32};
  cg.add(CGDataValue{kMax32, kMax32, 1});
  EXPECT_EQ(cg.calls, kMin32);
  EXPECT_EQ(cg.totalEla, int64_t{kMax32});

  BindSetData bs{kMax32, 0, 0};
  bs.add(BindSetData{1, 0, 0});
  EXPECT_EQ(bs.count, int64_t{kMax32} + 1);

  FlatProfile row{0, kMax32};
  row.add(FlatProfile{0, 1});
  EXPECT_EQ(row.calls, int64_t{kMax32} + 1);

  HvStat hv{0, kMax32};
  hv.add(HvStat{0, 1});
  EXPECT_EQ(hv.count, int64_t{kMax32} + 1);
}

TEST(RecordRules, ExtremesKeepTheSmallestMinimumAndTheLargestMaximum) {
  struct Case {
    int64_t min1, max1, min2, max2, min, max;
  };
  const Case cases[] = {
      {5, 9, 1, 7, 1, 9},      // the other's minimum is smaller
      {5, 9, 6, 12, 5, 12},    // the other's maximum is larger
      {5, 9, 2, 20, 2, 20},    // both widen
      {-4, 0, -2, -1, -4, 0},  // negative values (self CPU can go below 0)
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.min1 << ".." << t.max1 << " + " << t.min2 << ".." << t.max2);
    PEFRecord p1, p2;
    p1.minSelfC = t.min1, p1.maxSelfC = t.max1, p2.minSelfC = t.min2, p2.maxSelfC = t.max2;
    p1.add(p2);
    EXPECT_EQ(std::pair(p1.minSelfC, p1.maxSelfC), std::pair(t.min, t.max));
    LOBRecord l1{.minC = t.min1, .maxC = t.max1};
    l1.add(LOBRecord{.minC = t.min2, .maxC = t.max2});
    EXPECT_EQ(std::pair(l1.minC, l1.maxC), std::pair(t.min, t.max));
    WRecord w1{0, 0, t.min1, t.max1};
    w1.add(WRecord{0, 0, t.min2, t.max2});
    EXPECT_EQ(std::pair(w1.minEla, w1.maxEla), std::pair(t.min, t.max));
    FlatProfile f1{0, 0, t.min1, t.max1};
    f1.add(FlatProfile{0, 0, t.min2, t.max2});
    EXPECT_EQ(std::pair(f1.minEla, f1.maxEla), std::pair(t.min, t.max));
    HvStat h1{0, 0, t.min1, t.max1};
    h1.add(HvStat{0, 0, t.min2, t.max2});
    EXPECT_EQ(std::pair(h1.min, h1.max), std::pair(t.min, t.max));
  }
}

TEST(RecordRules, OneCallCountsInFullAndItsChildrenLeaveOnlyTheSelfPart) {
  PEFLine call;
  call.c = 100;
  call.e = 250;
  call.p = 4;
  call.cr = 40;
  call.cu = 2;
  call.mis = 1;
  call.r = 7;
  DepthStatRecord children;
  children.c = 30;
  children.e = 80;
  children.p = 1;
  children.cr = 15;
  children.cu = 2;

  PEFRecord r;
  r.addCall(call);
  r.subSelf(children);
  r.keepSelfExtremes(call.c - children.c);
  EXPECT_EQ(std::tuple(r.c, r.e, r.p, r.cr, r.cu), std::tuple(100, 250, 4, 40, 2));
  EXPECT_EQ(std::tuple(r.selfC, r.selfE, r.selfP, r.selfCr, r.selfCu), std::tuple(70, 170, 3, 25, 0));
  EXPECT_EQ(std::tuple(r.mis, r.r, r.count), std::tuple(1, 7, 1));
  EXPECT_EQ(std::pair(r.minSelfC, r.maxSelfC), std::pair(int64_t{70}, int64_t{70}));

  // A call whose self CPU is 0 has both extremes 0.
  PEFRecord zero;
  zero.addCall(PEFLine{});
  zero.keepSelfExtremes(0);
  EXPECT_EQ(std::pair(zero.minSelfC, zero.maxSelfC), std::pair(int64_t{0}, int64_t{0}));

  // The bind-set time of the statement follows the same self rule.
  CE4BindSet ce;
  ce.add(call);
  ce.sub(children);
  EXPECT_EQ(fields(ce), std::tuple(int64_t{70}, int64_t{170}));
}

// A statement header's SQL id lies inline up to 15 bytes and on the heap beyond: both
// forms, and the edge between them, read back as they were set through copies, moves and
// assignments between the two forms.
TEST(ShortText, KeepsTextsInlineAndOnTheHeapThroughCopiesAndMoves) {
  const std::vector<std::string> cases = {"",
                                          "s",
                                          "0k8522rmdzg4k",
                                          std::string(15, 'a'),
                                          std::string(16, 'b'),
                                          std::string("a\0b", 3),
                                          std::string(1000, 'c')};
  for (const std::string& a : cases) {
    ShortText t(a);
    EXPECT_EQ(t.view(), a);
    EXPECT_EQ(t.size(), a.size());
    EXPECT_EQ(t.empty(), a.empty());
    ShortText copy(t);
    EXPECT_EQ(copy.view(), a);
    ShortText moved(std::move(copy));
    EXPECT_EQ(moved.view(), a);
    for (const std::string& b : cases) {
      ShortText u(b);
      u = t;
      EXPECT_EQ(u.view(), a) << b;
      EXPECT_EQ(t.view(), a) << b;
      ShortText w(b);
      w = ShortText(a);
      EXPECT_EQ(w.view(), a) << b;
    }
    t = t;  // NOLINT: a self-assignment leaves the text as it was
    EXPECT_EQ(t.view(), a);
  }
  // A header without an SQL id leaves a view of no bytes at all, not even an address.
  const ShortText none{std::string_view()};
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ShortText(none).view(), "");
}

// Held-back buckets lie inline up to two and on the heap beyond: lists on both sides of
// that edge keep their buckets in order through copies, moves, assignments and swaps
// between the two forms, and a list appended to another follows it.
TEST(HeldBuckets, KeepTheirOrderInlineAndOnTheHeap) {
  using List = std::vector<int64_t>;
  const std::vector<List> cases = {{}, {7}, {7, -1}, {7, -1, 4096}, {1, 2, 3, 4, 5}, List(40, 9)};
  auto make = [](const List& l) {
    HeldBuckets h;
    for (int64_t b : l) h.push_back(b);
    return h;
  };
  auto list = [](const HeldBuckets& h) { return List(h.begin(), h.end()); };
  for (const List& a : cases) {
    HeldBuckets h = make(a);
    EXPECT_EQ(list(h), a);
    EXPECT_EQ(h.size(), a.size());
    EXPECT_EQ(h.empty(), a.empty());
    HeldBuckets copy(h);
    EXPECT_EQ(list(copy), a);
    HeldBuckets moved(std::move(copy));
    EXPECT_EQ(list(moved), a);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list is left empty
    for (const List& b : cases) {
      HeldBuckets u = make(b);
      u = h;
      EXPECT_EQ(list(u), a);
      HeldBuckets w = make(b);
      w = make(a);
      EXPECT_EQ(list(w), a);
      HeldBuckets x = make(a), y = make(b);
      x.swap(y);
      EXPECT_EQ(list(x), b);
      EXPECT_EQ(list(y), a);
      HeldBuckets joined = make(a);
      joined.append(make(b));
      List expected = a;
      expected.insert(expected.end(), b.begin(), b.end());
      EXPECT_EQ(list(joined), expected);
      joined.push_back(11);
      expected.push_back(11);
      EXPECT_EQ(list(joined), expected);
    }
    h = h;  // NOLINT: a self-assignment leaves the list as it was
    EXPECT_EQ(list(h), a);
    h.clear();
    EXPECT_TRUE(h.empty());
    h.push_back(3);
    EXPECT_EQ(list(h), List{3});
  }
  EXPECT_EQ(list(HeldBuckets{5, 6, 7}), (List{5, 6, 7}));
}

}  // namespace
}  // namespace quantrel
