// The statement texts by key: appended line by line, set, dropped and read back like a map
// of strings, whatever else was written between (texts that interleave, move to a new block
// as they grow, or give their bytes back when dropped as the last one written).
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

// Random appends, sets and drops on a few keys, against a map of strings: short and long
// lines (a text grows past a block), equal, shorter and longer texts set over a key's text,
// and drops of the last text written followed by new texts in the bytes it gave back.
TEST(StatementTexts, AgreesWithAMapOfStringsThroughAppendsSetsAndDrops) {
  StatementTexts texts;
  std::map<Sym, std::string> ref;
  std::mt19937 rng(2024);
  auto someText = [&](size_t maxLen) {
    std::string t(rng() % (maxLen + 1), 'a');
    for (char& c : t) c = static_cast<char>('a' + rng() % 26);
    return t;
  };
  auto agree = [&](int step) {
    ASSERT_EQ(texts.size(), ref.size()) << step;
    for (Sym k = 0; k < 40; ++k) {
      const std::string_view* got = texts.find(k);
      const auto want = ref.find(k);
      ASSERT_EQ(got != nullptr, want != ref.end()) << "key " << k << " step " << step;
      if (got) {
        ASSERT_EQ(*got, want->second) << "key " << k << " step " << step;
      }
    }
  };
  Sym current = 0;  // the statement whose text is being read, as in a trace
  for (int step = 0; step < 20000; ++step) {
    const unsigned what = rng() % 100;
    if (what < 60) {
      // Mostly the current statement's next line, sometimes another key's.
      const Sym k = rng() % 8 == 0 ? static_cast<Sym>(rng() % 40) : current;
      const std::string line = someText(rng() % 50 == 0 ? 40000 : 120);
      texts.appendLine(k, line);
      auto [it, added] = ref.try_emplace(k, line);
      if (!added) it->second += "\n" + line;
    } else if (what < 75) {
      const Sym k = static_cast<Sym>(rng() % 40);
      auto it = ref.find(k);
      std::string t;
      switch (rng() % 4) {
        case 0: t = it != ref.end() ? it->second : "same"; break;                               // equal
        case 1: t = it != ref.end() ? it->second.substr(0, it->second.size() / 2) : ""; break;  // shorter
        default: t = someText(300);
      }
      texts.assign(k, t);
      ref[k] = t;
    } else if (what < 90) {
      // The current statement dropped right after its text (a fold), or any key.
      const Sym k = rng() % 2 ? current : static_cast<Sym>(rng() % 40);
      EXPECT_EQ(texts.erase(k), ref.erase(k) == 1) << step;
    } else {
      current = static_cast<Sym>(rng() % 40);
    }
    if (step % 500 == 0) agree(step);
  }
  agree(-1);
  std::map<Sym, std::string> visited;
  texts.forEach([&](Sym k, std::string_view t) { visited.emplace(k, std::string(t)); });
  EXPECT_EQ(visited, ref);
}

// A view read before others are written stays valid, and its key's lines still join it.
TEST(StatementTexts, ATextReadEarlyStaysValidAndKeepsGrowing) {
  StatementTexts texts;
  texts.appendLine(1, "select a,");
  texts.appendLine(1, "       b");
  const std::string_view early = *texts.find(1);
  for (Sym k = 2; k < 3000; ++k) texts.appendLine(k, std::string(100, 'x'));  // many blocks
  EXPECT_EQ(early, "select a,\n       b");
  texts.appendLine(1, "from t");
  texts.appendLine(1, "");
  EXPECT_EQ(*texts.find(1), "select a,\n       b\nfrom t\n");
  texts.appendLine(3000, "");
  EXPECT_EQ(*texts.find(3000), "");
  texts.appendLine(3000, "");
  EXPECT_EQ(*texts.find(3000), "\n");
  EXPECT_FALSE(texts.contains(0));
  EXPECT_FALSE(texts.erase(0));
}

// Views of no bytes at all (no address either) make or extend texts like empty lines do.
TEST(StatementTexts, ViewsWithoutBytesActLikeEmptyLines) {
  StatementTexts texts;
  texts.appendLine(1, std::string_view());
  EXPECT_EQ(*texts.find(1), "");
  texts.appendLine(1, std::string_view());
  EXPECT_EQ(*texts.find(1), "\n");
  texts.appendLine(2, "x");
  texts.appendLine(1, std::string_view());  // text 1 no longer ends the block: it moves
  EXPECT_EQ(*texts.find(1), "\n\n");
  texts.assign(3, std::string_view());
  EXPECT_EQ(*texts.find(3), "");
  texts.assign(2, std::string_view());
  EXPECT_EQ(*texts.find(2), "");
  texts.appendLine(2, "y");
  EXPECT_EQ(*texts.find(2), "\ny");
}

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

// Only the very text remembered finds its key: not a text with the same hash given, not
// one pushed out of its bucket by a later text, not one too long to be kept.
TEST(RecentTextKeys, FindsOnlyTheTextRememberedLast) {
  RecentTextKeys recent;
  const std::string a = "select * from t where id = 1";
  EXPECT_EQ(recent.find(a, textHash(a)), nullptr);
  recent.remember(a, textHash(a), 7);
  ASSERT_NE(recent.find(a, textHash(a)), nullptr);
  EXPECT_EQ(recent.find(a, textHash(a))->key, 7u);
  EXPECT_EQ(recent.find(a + " ", textHash(a + " ")), nullptr);
  EXPECT_EQ(recent.find("select * from t where id = 2", textHash(a)), nullptr);

  // A text of the same bucket takes its place.
  std::string b;
  for (int i = 0;; ++i) {
    b = "select * from u where id = " + std::to_string(i);
    if ((textHash(b) & 255) == (textHash(a) & 255)) break;
  }
  ASSERT_NE(recent.remember(b, textHash(b), 9), nullptr);
  EXPECT_EQ(recent.find(a, textHash(a)), nullptr);
  ASSERT_NE(recent.find(b, textHash(b)), nullptr);
  EXPECT_EQ(recent.find(b, textHash(b))->key, 9u);

  const std::string longText(RecentTextKeys::kLongest + 1, 'x');
  EXPECT_EQ(recent.remember(longText, textHash(longText), 11), nullptr);
  EXPECT_EQ(recent.find(longText, textHash(longText)), nullptr);
  const std::string longest(RecentTextKeys::kLongest, 'x');
  recent.remember(longest, textHash(longest), 12);
  ASSERT_NE(recent.find(longest, textHash(longest)), nullptr);
  EXPECT_EQ(recent.find(longest, textHash(longest))->key, 12u);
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
