// The flat tables of the analysis. Per key: presence kept apart from the value, entries
// visited in key order whatever order they came in, an erased entry reading as absent and
// coming back empty, values that survive the table growing under them. Histograms: buckets
// in value order.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/symbols.h"

namespace quantrel {
namespace {

constexpr int64_t kMinBucket = INT64_MIN;

std::vector<Sym> visited(const SymMap<std::string>& m) {
  std::vector<Sym> keys;
  m.forEach([&](Sym k, const std::string&) { keys.push_back(k); });
  return keys;
}

// A small fixed-seed generator: random runs that repeat exactly from run to run.
struct Steps {
  uint64_t x;
  uint64_t next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x >> 33;
  }
};

// Appends `step` to k's list in `table` and in `want`, its plain-map model: a list the
// model does not have yet must start empty in the table, whatever storage it got.
template <class Table, class Model>
void appendLikeAMap(Table& table, Model& want, Sym k, int step) {
  const bool fresh = !want.count(k);
  std::vector<int64_t>& v = table[k];
  if (fresh) {
    ASSERT_TRUE(v.empty()) << "step " << step << " key " << k;
  }
  v.push_back(step);
  want[k].push_back(step);
}

// Takes k's entry from `table` and from `want`, its plain-map model: both must agree on
// whether there was one and on its value.
template <class Table, class Model>
void takeLikeAMap(Table& table, Model& want, Sym k, int step) {
  auto taken = table.take(k);
  auto it = want.find(k);
  ASSERT_EQ(taken.has_value(), it != want.end()) << "step " << step;
  if (taken) {
    EXPECT_EQ(*taken, it->second);
    want.erase(it);
  }
}

TEST(SymMapTable, EntriesAreVisitedInKeyOrderWhateverTheOrderOfInsertion) {
  SymMap<std::string> m;
  for (Sym k : {Sym{900}, Sym{3}, Sym{70000}, Sym{0}, Sym{41}}) m[k] = "v" + std::to_string(k);
  EXPECT_EQ(visited(m), (std::vector<Sym>{0, 3, 41, 900, 70000}));
  EXPECT_EQ(m.keys(), (std::vector<Sym>{0, 3, 41, 900, 70000}));
  EXPECT_EQ(m.size(), 5u);
  for (Sym k : {Sym{900}, Sym{3}, Sym{70000}, Sym{0}, Sym{41}}) {
    ASSERT_NE(m.find(k), nullptr) << k;
    EXPECT_EQ(*m.find(k), "v" + std::to_string(k));
  }
}

TEST(SymMapTable, KeysWithoutAnEntryAreAbsentAndReadAsDefault) {
  SymMap<int64_t> m;
  m[10] = 0;  // present, with the default value
  EXPECT_TRUE(m.contains(10));
  EXPECT_FALSE(m.contains(9));
  EXPECT_FALSE(m.contains(11));
  EXPECT_FALSE(m.contains(1u << 30));  // far beyond the keys seen
  EXPECT_EQ(m.find(9), nullptr);
  EXPECT_EQ(m[12], 0);  // reading through [] inserts a default entry
  EXPECT_TRUE(m.contains(12));
  EXPECT_EQ(m.size(), 2u);
}

TEST(SymMapTable, AnErasedEntryIsAbsentAndComesBackEmpty) {
  SymMap<std::vector<int>> m;
  m[5] = {1, 2, 3};
  m[6] = {4};
  EXPECT_TRUE(m.erase(5));
  EXPECT_FALSE(m.erase(5));   // already gone
  EXPECT_FALSE(m.erase(77));  // never there
  EXPECT_FALSE(m.contains(5));
  EXPECT_EQ(m.find(5), nullptr);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.keys(), (std::vector<Sym>{6}));
  EXPECT_TRUE(m[5].empty());  // no trace of the values it had
  m[5].push_back(9);
  EXPECT_EQ(*m.find(5), (std::vector<int>{9}));
  EXPECT_EQ(*m.find(6), (std::vector<int>{4}));
  EXPECT_EQ(m.size(), 2u);

  SymMap<int64_t> scalars;
  scalars[3] = 42;
  scalars.erase(3);
  EXPECT_EQ(scalars[3], 0);  // a value without clear() is reset as well
}

TEST(SymMapTable, TakeHandsTheValueOverAndLeavesNoEntry) {
  SymMap<std::string> m;
  m[8] = "plan rows";
  auto taken = m.take(8);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, "plan rows");
  EXPECT_FALSE(m.contains(8));
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.take(8).has_value());
  EXPECT_FALSE(m.take(100).has_value());
}

TEST(SymMapTable, ValuesSurviveManyInsertionsAndAClear) {
  SymMap<std::string> m;
  for (Sym k = 0; k < 5000; k += 3) m[k] = std::to_string(k * 7);
  for (Sym k = 0; k < 5000; ++k) {
    if (k % 3 == 0) {
      ASSERT_NE(m.find(k), nullptr) << k;
      EXPECT_EQ(*m.find(k), std::to_string(k * 7));
    } else {
      EXPECT_FALSE(m.contains(k)) << k;
    }
  }
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.contains(3));
  EXPECT_TRUE(visited(m).empty());
  m[3] = "again";
  EXPECT_EQ(visited(m), (std::vector<Sym>{3}));
}

// Values live in chunks and the storage of erased entries goes to the next new key: over a
// long run of insertions, erasures, takes and re-insertions, across many chunks, the table
// must read exactly like a plain map, every new entry must start empty whatever storage it
// got, and a value must stay where it is while other keys come and go.
TEST(SymMapTable, ReadsLikeAPlainMapThroughInsertionsErasuresAndReuse) {
  SymMap<std::vector<int64_t>> m;
  std::map<Sym, std::vector<int64_t>> want;
  Steps rng{12345};
  m[7].push_back(-7);
  const std::vector<int64_t>* pinned = m.find(7);
  want[7] = {-7};
  for (int step = 0; step < 60000; ++step) {
    const Sym k = static_cast<Sym>(rng.next() % 3000) + 8;  // key 7 stays untouched
    switch (rng.next() % 4) {
      case 0:
      case 1: ASSERT_NO_FATAL_FAILURE(appendLikeAMap(m, want, k, step)); break;
      case 2: ASSERT_EQ(m.erase(k), want.erase(k) == 1) << "step " << step; break;
      default: ASSERT_NO_FATAL_FAILURE(takeLikeAMap(m, want, k, step));
    }
    ASSERT_EQ(m.size(), want.size());
  }
  EXPECT_EQ(m.find(7), pinned);  // never moved by the growth around it
  EXPECT_EQ(*pinned, std::vector<int64_t>{-7});
  std::vector<std::pair<Sym, std::vector<int64_t>>> got;
  m.forEach([&](Sym k, const std::vector<int64_t>& v) { got.emplace_back(k, v); });
  EXPECT_EQ(got, (std::vector<std::pair<Sym, std::vector<int64_t>>>(want.begin(), want.end())));
  for (Sym k = 0; k < 3100; ++k) EXPECT_EQ(m.contains(k), want.count(k) == 1) << k;
}

// Tables that share a row numbering: each must still read exactly like a plain map of its
// own, keyed by symbol and visited in symbol order, while rows are handed out in whatever
// order the keys first get an entry in either table, and keys come and go in both.
TEST(SymMapSharedRows, TablesSharingRowsEachReadLikeAPlainMapInSymbolOrder) {
  SymRows rows;
  SymMap<std::vector<int64_t>> a;
  SymMap<int64_t> b;
  a.shareRows(rows);
  b.shareRows(rows);
  std::map<Sym, std::vector<int64_t>> wantA;
  std::map<Sym, int64_t> wantB;
  Steps rng{777};
  for (int step = 0; step < 40000; ++step) {
    // Keys spread over a wide range, so that rows are far fewer than symbols and are given
    // out of symbol order.
    const Sym k = static_cast<Sym>(rng.next() % 500) * 97;
    switch (rng.next() % 6) {
      case 0:
      case 1: ASSERT_NO_FATAL_FAILURE(appendLikeAMap(a, wantA, k, step)); break;
      case 2:
        b[k] += step;
        wantB[k] += step;
        break;
      case 3: ASSERT_EQ(a.erase(k), wantA.erase(k) == 1) << "step " << step; break;
      case 4: ASSERT_EQ(b.erase(k), wantB.erase(k) == 1) << "step " << step; break;
      default: ASSERT_NO_FATAL_FAILURE(takeLikeAMap(a, wantA, k, step));
    }
    ASSERT_EQ(a.size(), wantA.size());
    ASSERT_EQ(b.size(), wantB.size());
  }
  // A row for each key that has an entry in either table, and for no other.
  std::map<Sym, int> held;
  for (const auto& [k, v] : wantA) ++held[k];
  for (const auto& [k, v] : wantB) ++held[k];
  EXPECT_EQ(rows.size(), held.size());
  std::vector<std::pair<Sym, std::vector<int64_t>>> gotA;
  a.forEach([&](Sym k, const std::vector<int64_t>& v) { gotA.emplace_back(k, v); });
  EXPECT_EQ(gotA, (std::vector<std::pair<Sym, std::vector<int64_t>>>(wantA.begin(), wantA.end())));
  std::vector<std::pair<Sym, int64_t>> gotB;
  b.forEach([&](Sym k, int64_t v) { gotB.emplace_back(k, v); });
  EXPECT_EQ(gotB, (std::vector<std::pair<Sym, int64_t>>(wantB.begin(), wantB.end())));
  std::vector<Sym> keysB;
  for (const auto& [k, v] : wantB) keysB.push_back(k);
  EXPECT_EQ(b.keys(), keysB);
  for (Sym k = 0; k < 500 * 97 + 3; ++k) {
    ASSERT_EQ(a.contains(k), wantA.count(k) == 1) << k;
    ASSERT_EQ(b.find(k) != nullptr, wantB.count(k) == 1) << k;
  }
  EXPECT_FALSE(a.contains(1u << 30));  // far beyond every symbol with a row
  EXPECT_FALSE(b.erase(1u << 30));
}

TEST(SymMapSharedRows, ARowLastsWhileItsKeyHasAnEntryInAnyTable) {
  SymRows rows;
  SymMap<int64_t> a, b;
  a.shareRows(rows);
  b.shareRows(rows);
  a[5000] = 1;  // the first row goes to symbol 5000
  EXPECT_TRUE(a.contains(5000));
  EXPECT_FALSE(b.contains(5000));  // a row of its own is no entry in the other table
  EXPECT_EQ(b.find(5000), nullptr);
  EXPECT_TRUE(b.keys().empty());
  b[3] = 7;
  b[5000] = 8;
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(b.keys(), (std::vector<Sym>{3, 5000}));  // symbol order, not row order
  EXPECT_FALSE(a.contains(3));
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_FALSE(a.contains(5000));
  EXPECT_EQ(rows.size(), 2u);  // b still holds both keys
  a[3] = 9;
  EXPECT_EQ(rows.size(), 2u);  // symbol 3 keeps its row
  EXPECT_EQ(a.keys(), std::vector<Sym>{3});
  EXPECT_EQ(*b.find(3), 7);

  // The last entry of 5000 gone, its row goes to the next key that needs one; the tables
  // must not read the old key's entries under the new one.
  b.erase(5000);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_FALSE(b.contains(5000));
  b[70] = 70;
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_FALSE(a.contains(70));
  EXPECT_EQ(b.keys(), (std::vector<Sym>{3, 70}));
  EXPECT_EQ(*b.find(70), 70);
  EXPECT_FALSE(b.contains(5000));
  a.clear();
  b.clear();
  EXPECT_EQ(rows.size(), 0u);
  a[5000] = 50;
  EXPECT_EQ(a.keys(), std::vector<Sym>{5000});
  EXPECT_FALSE(b.contains(5000));
}

TEST(SymMapSharedRows, OnlyAnEmptyTableTakesARowNumbering) {
  SymRows rows;
  SymMap<int64_t> m;
  m[4] = 1;
  EXPECT_THROW(m.shareRows(rows), std::logic_error);
  m.erase(4);
  m.shareRows(rows);  // empty again: its index by symbol is dropped
  EXPECT_FALSE(m.contains(4));
  m[4] = 2;
  EXPECT_EQ(*m.find(4), 2);
  EXPECT_EQ(rows.size(), 1u);
}

// Every table holds what its plain map holds, in symbol order.
void expectTablesMatch(std::vector<SymMap<int64_t>>& tables, const std::vector<std::map<Sym, int64_t>>& want,
                       int step) {
  for (size_t t = 0; t < tables.size(); ++t) {
    ASSERT_EQ(tables[t].size(), want[t].size()) << "table " << t << " step " << step;
    std::vector<std::pair<Sym, int64_t>> got;
    tables[t].forEach([&](Sym k, int64_t v) { got.emplace_back(k, v); });
    ASSERT_EQ(got, (std::vector<std::pair<Sym, int64_t>>(want[t].begin(), want[t].end())))
        << "table " << t << " step " << step;
  }
}

// Every sharing table keeps its slots in a column of the shared rows: many rows (over
// several chunks of rows, freed and handed out again), the full set of columns, and a table
// that joins once rows exist must each still read exactly like a plain map of their own.
TEST(SymMapSharedRows, EveryColumnOfManyRowsReadsLikeAPlainMapIncludingALateTable) {
  constexpr uint32_t kTables = SymRows::kColumns;
  SymRows rows;
  std::vector<SymMap<int64_t>> tables(kTables);
  std::vector<std::map<Sym, int64_t>> want(kTables);
  for (uint32_t t = 0; t + 1 < kTables; ++t) tables[t].shareRows(rows);
  Steps rng{4242};
  auto check = [&](int step) { expectTablesMatch(tables, want, step); };
  for (int step = 0; step < 120000; ++step) {
    if (step == 30000) {
      ASSERT_GT(rows.size(), 1024u);  // joins while more than a chunk of rows is in use
      tables[kTables - 1].shareRows(rows);
    }
    const uint32_t t = static_cast<uint32_t>(rng.next() % (step < 30000 ? kTables - 1 : kTables));
    // Early on keys only come, so that rows fill several chunks; later they also go.
    const Sym k = static_cast<Sym>(rng.next() % 6000) * 3;
    if (step < 20000 || rng.next() % 2 == 0) {
      tables[t][k] += step;
      want[t][k] += step;
    } else {
      ASSERT_EQ(tables[t].erase(k), want[t].erase(k) == 1) << "step " << step;
    }
    if (step % 30000 == 29999) {
      ASSERT_NO_FATAL_FAILURE(check(step));
    }
  }
  ASSERT_NO_FATAL_FAILURE(check(-1));
  std::map<Sym, int> held;
  for (const auto& w : want)
    for (const auto& [k, v] : w) ++held[k];
  EXPECT_EQ(rows.size(), held.size());
  // A caller that finds a key's row once reads each table's value from it.
  for (Sym k = 0; k < 6000 * 3; ++k) {
    ASSERT_EQ(rows.find(k) != SymRows::kNone, held.count(k) == 1) << k;
    const uint32_t* cells = rows.cellsOf(k);  // a key without a row reads an empty row
    for (uint32_t t = 0; t < kTables; ++t) {
      const int64_t* v = tables[t].findInRow(cells);
      const auto it = want[t].find(k);
      ASSERT_EQ(v != nullptr, it != want[t].end()) << "table " << t << " key " << k;
      if (v) {
        ASSERT_EQ(*v, it->second);
      }
      ASSERT_EQ(tables[t].find(k), v);
    }
  }
  // Emptied one by one, the tables give every row back.
  for (auto& table : tables) table.clear();
  EXPECT_EQ(rows.size(), 0u);
  tables[2][7] = 1;
  EXPECT_FALSE(tables[0].contains(7));
  EXPECT_EQ(tables[2].keys(), std::vector<Sym>{7});
}

// A row has room for a fixed number of tables: one more is a fault of the program and must
// not go unnoticed by sharing another table's column.
TEST(SymMapSharedRows, ATableBeyondTheRowsColumnsIsRefused) {
  SymRows rows;
  std::vector<SymMap<int64_t>> tables(SymRows::kColumns);
  for (auto& t : tables) t.shareRows(rows);
  SymMap<int64_t> extra;
  EXPECT_THROW(extra.shareRows(rows), std::logic_error);
  tables.back()[9] = 3;
  EXPECT_FALSE(tables.front().contains(9));
  EXPECT_EQ(*tables.back().find(9), 3);
}

// Tables whose slots lie side by side per symbol must each read exactly like a plain map
// of their own: keys that come and go, slots grown while other tables hold entries, a key
// beyond every slot made so far (absent, and nothing written by looking), one table
// emptied while the others keep theirs, and no more tables than there are columns.
TEST(SymMapSharedSlots, EveryColumnReadsLikeAPlainMapAsKeysComeGoAndGrow) {
  constexpr uint32_t kTables = SymSlots::kColumns;
  SymSlots slots;
  std::vector<SymMap<int64_t>> tables(kTables);
  std::vector<std::map<Sym, int64_t>> want(kTables);
  for (auto& t : tables) t.shareSlots(slots);
  SymMap<int64_t> extra;
  EXPECT_THROW(extra.shareSlots(slots), std::logic_error);
  auto check = [&](int step) { expectTablesMatch(tables, want, step); };
  Steps rng{77};
  for (int step = 0; step < 60000; ++step) {
    const uint32_t t = static_cast<uint32_t>(rng.next() % kTables);
    // The range of keys widens as the steps go on, so that the slots grow again and again.
    const Sym k = static_cast<Sym>(rng.next() % (100 + static_cast<uint64_t>(step) / 4));
    if (rng.next() % 3 != 0) {
      tables[t][k] += step;
      want[t][k] += step;
    } else {
      ASSERT_EQ(tables[t].erase(k), want[t].erase(k) == 1) << "step " << step;
    }
    if (step % 20000 == 19999) {
      ASSERT_NO_FATAL_FAILURE(check(step));
    }
  }
  const Sym beyond = static_cast<Sym>(slots.size() + 5);
  for (auto& t : tables) {
    EXPECT_FALSE(t.contains(beyond));
    EXPECT_EQ(t.find(beyond), nullptr);
  }
  EXPECT_LT(slots.size(), size_t{beyond});
  tables[1].clear();
  want[1].clear();
  tables[1][3] = 9;
  want[1][3] = 9;
  ASSERT_NO_FATAL_FAILURE(check(-1));
}

// Erased entries' storage goes to the keys that get an entry next, whichever they are: every
// key must then hold its own value, each coming back empty.
TEST(SymMapTable, KeysThatComeAndGoEachHoldTheirOwnValueStartingEmpty) {
  SymMap<std::vector<int>> m;
  m[1] = {1};
  m.erase(1);
  m[1].push_back(11);  // back at once
  EXPECT_EQ(*m.find(1), std::vector<int>{11});
  m.erase(1);
  EXPECT_TRUE(m[2].empty());  // a new key, maybe given the storage key 1 left
  m[2].push_back(2);
  EXPECT_FALSE(m.contains(1));
  EXPECT_TRUE(m[1].empty());  // key 1 comes back while key 2 holds an entry
  m[1].push_back(1);
  EXPECT_EQ(*m.find(1), std::vector<int>{1});
  EXPECT_EQ(*m.find(2), std::vector<int>{2});
  m.erase(2);
  m.erase(1);
  m[2].push_back(22);
  m[3].push_back(3);
  m[1].push_back(111);
  EXPECT_EQ(*m.find(1), std::vector<int>{111});
  EXPECT_EQ(*m.find(2), std::vector<int>{22});
  EXPECT_EQ(*m.find(3), std::vector<int>{3});
  EXPECT_EQ(m.size(), 3u);
}

// Large values (a few per chunk) and scalar ones (thousands per chunk) alike: an erased
// scalar comes back as zero, and every key's value is its own across chunk boundaries.
TEST(SymMapTable, ValuesOfAnySizeKeepTheirOwnKeysAcrossChunks) {
  struct Big {
    int64_t figures[300] = {};
  };
  SymMap<Big> big;
  SymMap<int32_t> small;
  for (Sym k = 0; k < 20000; ++k) {
    if (k < 200) big[k * 5].figures[299] = k + 1;
    small[k * 2] = static_cast<int32_t>(k) + 1;
  }
  for (Sym k = 0; k < 200; ++k) {
    ASSERT_NE(big.find(k * 5), nullptr);
    EXPECT_EQ(big.find(k * 5)->figures[299], k + 1);
    EXPECT_EQ(big.find(k * 5)->figures[0], 0);
  }
  for (Sym k = 0; k < 20000; k += 2) small.erase(k * 2);
  for (Sym k = 0; k < 20000; ++k) {
    if (k % 2 == 0) {
      EXPECT_FALSE(small.contains(k * 2));
      EXPECT_EQ(small[k * 2 + 1], 0) << k;  // a new key given an erased entry's storage
    } else {
      EXPECT_EQ(*small.find(k * 2), static_cast<int32_t>(k) + 1) << k;
    }
  }
  EXPECT_EQ(small.size(), 20000u);
}

// A cursor's waits are emptied after each transfer and filled again: small and large tables
// alike must then hold exactly the new entries, in their order, found through a fresh index.
TEST(FlatMapTable, AClearedTableHoldsOnlyWhatIsAddedAfterwards) {
  for (int64_t n : {3, 8, 9, 300, 5000}) {
    FlatMap<int64_t, int64_t> m;
    for (int64_t k = 0; k < n; ++k) m[k * 11] = k;
    m.clear();
    EXPECT_TRUE(m.empty()) << n;
    EXPECT_EQ(m.find(0), m.end()) << n;
    for (int64_t k = n; k > 0; --k) m[k * 7 + 1] = -k;
    EXPECT_EQ(m.size(), static_cast<size_t>(n)) << n;
    EXPECT_EQ(m.begin()->first, n * 7 + 1) << n;  // insertion order
    for (int64_t k = 1; k <= n; ++k) {
      auto it = m.find(k * 7 + 1);
      ASSERT_NE(it, m.end()) << n << " " << k;
      EXPECT_EQ(it->second, -k);
    }
    EXPECT_FALSE(m.contains(11)) << n;  // an old key that is not a new one
  }
}

// A key that comes in after an erase or a clear must read as new (an empty value, whatever
// an earlier entry held), and the entries given up must stay out of lookups, counts and
// iteration.
TEST(FlatMapTable, EntriesAddedAfterAnEraseOrAClearStartEmpty) {
  using Inner = FlatMap<int64_t, int64_t>;
  for (int64_t n : {3, 8, 9, 40}) {
    SCOPED_TRACE(n);
    FlatMap<std::string, Inner> m;
    for (int64_t k = 0; k < n; ++k)
      m["key" + std::to_string(k) + std::string(static_cast<size_t>(k % 3) * 20, 'x')][k] = k;
    const std::string second = "key1" + std::string(20, 'x');

    // Erasing the second entry keeps the order of the others and makes it absent.
    m.erase(second);
    EXPECT_EQ(m.size(), static_cast<size_t>(n - 1));
    EXPECT_EQ(m.find(second), m.end());
    EXPECT_FALSE(m.contains(second));
    std::vector<std::string> order;
    for (const auto& [k, v] : m) order.push_back(k);
    ASSERT_EQ(order.size(), static_cast<size_t>(n - 1));
    EXPECT_EQ(order[0], "key0");
    EXPECT_EQ(order[1], "key2" + std::string(40, 'x'));

    // A new key comes in at the end, empty.
    EXPECT_TRUE(m["new"].empty());
    EXPECT_EQ(m.size(), static_cast<size_t>(n));
    EXPECT_EQ((m.end() - 1)->first, "new");
    m["new"][99] = 1;

    // After a clear every key is new, and the nested tables start empty too.
    m.clear();
    EXPECT_EQ(m.begin(), m.end());
    EXPECT_EQ(m.find("key0"), m.end());
    for (int64_t k = 0; k < n; ++k) {
      const std::string key = "again" + std::to_string(k);
      EXPECT_TRUE(m[key].empty()) << key;
      m[key][-k] = k;
    }
    EXPECT_EQ(m.size(), static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
      const Inner& inner = m.at("again" + std::to_string(k));
      ASSERT_EQ(inner.size(), 1u);
      EXPECT_EQ(inner.begin()->first, -k);
    }
    EXPECT_FALSE(m.contains("key0"));
    EXPECT_FALSE(m.contains("new"));

    // A value given with the key is the one kept.
    FlatMap<int64_t, int64_t> plain;
    for (int64_t k = 0; k < n; ++k) plain.emplace(k, k + 100);
    plain.clear();
    plain.emplace(7, 1);
    plain.try_emplace(8);
    EXPECT_EQ(plain.at(7), 1);
    EXPECT_EQ(plain.at(8), 0);
    EXPECT_EQ(plain.size(), 2u);
  }
}

// Histogram buckets are signed powers of two (and 0, and the smallest value); whatever order
// the waits bring them in, the buckets come out in value order with their counts.
TEST(SortedIntMapTable, BucketsComeOutInValueOrderWithTheirCounts) {
  SortedIntMap h;
  for (int64_t b : std::vector<int64_t>{64, -16, 0, 1024, 64, 1, kMinBucket, -16, 64}) ++h[b];
  const std::vector<std::pair<int64_t, int64_t>> expected = {{kMinBucket, 1}, {-16, 2}, {0, 1},
                                                             {1, 1},          {64, 3},  {1024, 1}};
  const std::vector<std::pair<int64_t, int64_t>> got(h.begin(), h.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(h, SortedIntMap(expected.begin(), expected.end()));
  EXPECT_EQ(h.size(), 6u);
  EXPECT_EQ(h.at(64), 3);
  EXPECT_EQ(h.count(2), 0u);
  EXPECT_EQ(h.find(2), h.end());
  EXPECT_THROW(h.at(2), std::out_of_range);
  EXPECT_FALSE(h == (SortedIntMap{{-16, 2}, {0, 1}}));
  EXPECT_EQ(h.erase(0), 1u);
  EXPECT_EQ(h.erase(0), 0u);
  EXPECT_EQ(h.find(1)->second, 1);
}

// The text hash reads the last bytes of a text in a few wide loads: it must give the value
// of the byte-at-a-time reading, wherever the text lies and whatever its length, and every
// byte of the tail must count.
uint64_t textHashByteByByte(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xFF51AFD7ED558CCDULL);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w = 0;
    for (size_t i = 0; i < 8; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  if (n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ w) * 0x94D049BB133111EBULL;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

TEST(TextHash, EqualsTheByteByByteReadingForEveryLengthAndPlace) {
  std::string buffer;
  for (int i = 0; i < 64; ++i) buffer += static_cast<char>(i * 37 + 200);  // bytes above 127 too
  for (size_t start = 0; start < 8; ++start) {
    for (size_t len = 0; start + len <= buffer.size(); ++len) {
      const std::string_view s(buffer.data() + start, len);
      EXPECT_EQ(textHash(s), textHashByteByByte(s)) << "start " << start << " length " << len;
    }
  }
}

TEST(TextHash, EveryByteOfAShortTextCounts) {
  for (size_t len = 1; len <= 24; ++len) {
    const std::string base(len, 'a');
    for (size_t i = 0; i < len; ++i) {
      std::string other = base;
      other[i] = 'b';
      EXPECT_NE(textHash(base), textHash(other)) << "length " << len << " byte " << i;
    }
  }
}

// Interns every text twice over, as a trace meets its texts again: the same text always
// gets the same id, a new text the next id in order. Then every id reads back its text and
// every text finds its id.
void expectInternsLikeAMap(SymTable& table, const std::vector<std::string>& texts) {
  std::unordered_map<std::string, Sym> want;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : texts) {
      const Sym id = table.intern(t);
      auto [it, inserted] = want.emplace(t, id);
      EXPECT_EQ(it->second, id) << t;
      if (inserted) {
        EXPECT_EQ(id, want.size() - 1) << t;
      }
    }
  }
  ASSERT_EQ(table.size(), want.size());
  for (const auto& [t, id] : want) {
    EXPECT_EQ(table.name(id), t);
    ASSERT_TRUE(table.find(t).has_value()) << t;
    EXPECT_EQ(*table.find(t), id) << t;
  }
}

TEST(SymTableInterning, EachTextGetsOneIdAndReadsBackWhateverItsLength) {
  // Lengths around the short texts kept in the table's slots (up to 16 bytes), texts that
  // differ only in their last byte or only in length, the empty text, and texts long enough
  // to be kept apart from the shared blocks.
  std::vector<std::string> texts = {"", "a", "ab", std::string(1, '\0'), std::string(2, '\0')};
  for (size_t len : {7u, 8u, 15u, 16u, 17u, 24u, 100u, 16383u, 16385u, 70000u}) {
    std::string t(len, 'x');
    texts.push_back(t);
    t.back() = 'y';
    texts.push_back(t);
  }
  for (int i = 0; i < 5000; ++i) texts.push_back("Cursor #" + std::to_string(1400000000000LL + i * 7919LL));
  for (int i = 0; i < 300; ++i) texts.push_back(std::string(200 + i, static_cast<char>('a' + i % 26)));

  SymTable table;
  expectInternsLikeAMap(table, texts);
  EXPECT_FALSE(table.find("never interned").has_value());
  EXPECT_FALSE(table.find(std::string(16, 'z')).has_value());
  EXPECT_FALSE(table.find(std::string(17, 'x') + "x").has_value());
}

// Cursor tokens, hash values and numbers are most of what a trace interns: texts that differ
// only in leading zeros, in length, in one digit, or in one byte that is no digit, each keep
// an id and a name of their own.
TEST(SymTableInterning, DigitStringsKeepTheirOwnIdsAndNames) {
  std::vector<std::string> texts = {"0",  "00", "000", "1",  "01",  "10",  "001", "100",
                                    "-1", "+1", " 1",  "1 ", "1.0", "0x1", "9",   std::string("1\0", 2),
                                    "1/", "1:", "/",   ":"};
  for (size_t len = 1; len <= 17; ++len) {
    texts.push_back(std::string(len, '9'));
    texts.push_back(std::string(len, '0'));
    std::string t;
    for (size_t i = 0; i < len; ++i) t += static_cast<char>('0' + (i * 7 + 3) % 10);
    texts.push_back(t);
    t.back() = 'a';  // a letter where the last digit was
    texts.push_back(t);
  }
  // Cursor tokens and hash values as traces write them, with their neighbours.
  for (long long v = 140687640847163LL; v < 140687640847163LL + 2000; v += 3) texts.push_back(std::to_string(v));
  for (long long v = 4294967290LL; v < 4294967300LL; ++v) texts.push_back(std::to_string(v));

  SymTable table;
  expectInternsLikeAMap(table, texts);
  for (const char* absent : {"0001", "2", "010", "140687640847164", "99999999999999999999", "1\n"})
    EXPECT_FALSE(table.find(absent).has_value()) << absent;
}

// Hash values (numbers below 2^32) and every other text are looked up in indexes of their
// own, yet share one numbering: ids follow the order of first appearance whichever index a
// text lands in, and a number just past 32 bits or written with a sign or a leading zero
// is a text like any other, distinct from the number it reads as. The run is long enough
// for both indexes to grow many times between lookups of earlier entries.
TEST(SymTableInterning, NumbersAndOtherTextsShareOneNumberingInOrderOfFirstAppearance) {
  const std::vector<std::string> edges = {"0",          "4294967295", "4294967296", "04294967295", "9999999999",
                                          "1000000000", "00",         "+0",         "-0",          "42",
                                          "042",        "42 ",        "4294967294", "99999999999", "1"};
  Steps rnd{7};
  std::vector<std::string> texts = edges;
  for (int i = 0; i < 40000; ++i) {
    const uint64_t r = rnd.next();
    switch (r % 4) {
      case 0:  // a hash value, most of them met again
        texts.push_back(std::to_string(static_cast<uint32_t>(rnd.next() % 3000 * 1431655765u)));
        break;
      case 1: texts.push_back("Cursor #" + std::to_string(r % 500)); break;
      case 2:  // a cursor token: more than 32 bits
        texts.push_back(std::to_string(140687640847163ULL + r % 700));
        break;
      default:  // a number with a leading zero, and the number itself
        texts.push_back("0" + std::to_string(r % 200));
        texts.push_back(std::to_string(r % 200));
    }
  }
  SymTable table;
  std::unordered_map<std::string, Sym> want;
  for (const std::string& t : texts) {
    const auto known = table.find(t);
    const auto it = want.find(t);
    ASSERT_EQ(known.has_value(), it != want.end()) << t;
    if (known) {
      EXPECT_EQ(*known, it->second) << t;
    }
    const Sym id = table.intern(t);
    if (it == want.end()) {
      ASSERT_EQ(id, want.size()) << t;  // the next id, whichever index holds it
      want.emplace(t, id);
    } else {
      ASSERT_EQ(id, it->second) << t;
    }
  }
  ASSERT_EQ(table.size(), want.size());
  for (const auto& [t, id] : want) EXPECT_EQ(table.name(id), t);
  for (const std::string& e : edges) EXPECT_EQ(table.name(*table.find(e)), e);
}

}  // namespace
}  // namespace quantrel
