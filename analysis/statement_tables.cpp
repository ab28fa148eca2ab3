// The one list of per-statement tables and the one operation that moves a key's data:
// for every table, what the fold, the two cursor transfers and the merge do with it. A new
// table filed per statement key gets its line in the list, and with it a decision for each
// of the four moves. Records combine only through their own rules (analysis/records.h).
#include "analysis/statement_tables.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quantrel {

namespace {

// What one move does with a table's entry under the source key.
enum class Rule : uint8_t {
  Keep,          // nothing: the entry stays under the source key
  Drop,          // the entry goes; the target gets nothing from it
  Add,           // added to the target's entry by the value's adding rule; the entry goes
  AddKeep,       // added likewise, and the source keeps its entry
  Replace,       // takes the place of the target's entry; the entry goes
  TakeOver,      // becomes the target's entry where the target has none (merge only)
  Earliest,      // the earlier of the two times; the entry goes
  Latest,        // the later of the two times; the entry goes
  AddIfObjStat,  // Add when the object statistics section is chosen, else Keep
  Caller,        // moved by the caller of the move (see the note at the table)
};

enum class How : uint8_t { Fold, CursorCalls, CursorWaits, Merge };

struct Rules {
  Rule fold, cursorCalls, cursorWaits, merge;

  constexpr Rule of(How how) const {
    switch (how) {
      case How::Fold: return fold;
      case How::CursorCalls: return cursorCalls;
      case How::CursorWaits: return cursorWaits;
      case How::Merge: return merge;
    }
    return Rule::Keep;
  }
};

template <auto Table, Rules R>
struct Entry {
  static constexpr auto table = Table;
  static constexpr Rules rules = R;
};

// ---- the list ------------------------------------------------------------------------
// Every table of ResProf keyed by statement key. The order is the merge's: it meets the
// other object's keys table by table, and the first meeting of a key decides its symbol
// and, for a pseudo key, its new number; the other moves do not depend on the order.
template <class Visit>
void forEachStatementTable(Visit&& visit) {
  using enum Rule;
  //                                                   fold      cursor calls  cursor waits  merge
  // The time span of the statement's calls. The waits that follow a statement's last call
  // extend its last time: recalculateWaitStructs does that before the move.
  visit(Entry<&ResProf::firstTimByKey, Rules{Earliest, Replace, Keep, Earliest}>{});
  visit(Entry<&ResProf::lastTimByKey, Rules{Latest, Replace, Keep, Latest}>{});
  // The statement's own attributes: a folded statement keeps its own (they do not add up),
  // a merged one arrives with them.
  visit(Entry<&ResProf::statements, Rules{Keep, Keep, Keep, TakeOver}>{});
  visit(Entry<&ResProf::parseErrors, Rules{Keep, Keep, Keep, TakeOver}>{});
  visit(Entry<&ResProf::stmtOptGoals, Rules{Add, Keep, Keep, Add}>{});
  // A folded statement still reports the depths it was parsed at.
  visit(Entry<&ResProf::stmtDepths, Rules{AddKeep, Add, Keep, Add}>{});
  // A key that gives its data away is no statement of its own any more.
  visit(Entry<&ResProf::stmtKeys, Rules{Drop, Drop, Drop, TakeOver}>{});
  visit(Entry<&ResProf::stmtText, Rules{Drop, Keep, Keep, TakeOver}>{});
  // Waits and their details.
  visit(Entry<&ResProf::waitsByStmt, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::readStat, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::datafileStat, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::spareSomeStat, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::latchStat, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::enqueueStat, Rules{Add, Keep, Add, Add}>{});
  visit(Entry<&ResProf::pxStat, Rules{Add, Keep, Add, Add}>{});
  // Calls. A cursor's interim records replace the statement's: they are the calls made
  // since the cursor was parsed into that statement.
  visit(Entry<&ResProf::parseStat, Rules{Add, Replace, Keep, Add}>{});
  visit(Entry<&ResProf::execStat, Rules{Add, Replace, Keep, Add}>{});
  visit(Entry<&ResProf::fetchStat, Rules{Add, Replace, Keep, Add}>{});
  // Bind names come from the text: the fold works them out anew for the statement it keeps.
  visit(Entry<&ResProf::bindNames, Rules{Keep, Keep, Keep, TakeOver}>{});
  // Adding keeps to the number of distinct sets a statement analyses (--maxbinds): the
  // target's sets, then the first of the added ones while there is room (see apply).
  visit(Entry<&ResProf::stmtBindSets, Rules{Add, Replace, Keep, Add}>{});
  // Without the object statistics section the records stay under the interim keys.
  visit(Entry<&ResProf::objStat, Rules{Add, Keep, AddIfObjStat, Add}>{});
  // Merged by the merge itself: equal plans by their rows, order numbers after the main
  // object's, similar statements translated. A run of plan rows still being read belongs to
  // the key as the trace names it, and the end of the trace has made it a plan.
  visit(Entry<&ResProf::plans, Rules{Keep, Keep, Keep, Caller}>{});
  visit(Entry<&ResProf::stmtOrder, Rules{Keep, Keep, Keep, Caller}>{});
  visit(Entry<&ResProf::similarStmts, Rules{Keep, Keep, Keep, Caller}>{});
  // State of the parse, settled by the end of the trace: the time of the current bind set,
  // and the held-back buckets of SQL*Net-from waits, which recalculateWaitStructs counts
  // as it moves their waits.
  visit(Entry<&ResProf::bindSetCE, Rules{Add, Keep, Keep, Keep}>{});
  visit(Entry<&ResProf::sqlNetBuckets, Rules{Add, Keep, Caller, Keep}>{});
  // State of the parse that belongs to the key as the trace names it: the latest call and
  // its depth, the last error.
  visit(Entry<&ResProf::lastCallByCursor, Rules{Keep, Keep, Keep, Keep}>{});
  visit(Entry<&ResProf::stmtLastError, Rules{Keep, Keep, Keep, Keep}>{});
}

// ---- adding values -------------------------------------------------------------------

void combine(IntSet& to, const IntSet& from) { to.addAll(from); }

// Held-back histogram buckets: the lists follow one another.
void combine(HeldBuckets& to, const HeldBuckets& from) { to.append(from); }

// A record, by its own rule.
template <class R>
requires requires(R& a, const R& b) { a.add(b); }
void combine(R& to, const R& from) { to.add(from); }

// A map of values: each added to the value of the same key (a missing one starts new).
template <class Map>
requires requires { typename Map::mapped_type; }
void combine(Map& to, const Map& from) {
  for (const auto& [k, v] : from) combine(to[k], v);
}

// Values whose entries keep the order they were added in, so that a value added to an empty
// one and the value itself are alike down to their order.
template <class V>
struct Ordered : std::false_type {};
template <class K, class V>
struct Ordered<FlatMap<K, V>> : std::true_type {};
template <class T>
struct Ordered<std::vector<T>> : std::true_type {};
template <>
struct Ordered<HeldBuckets> : std::true_type {};

// combine, where the source is emptied right after: a nested value new to the target takes
// the source's value whole (its storage would be left idle under the source). A target that
// holds nothing still gets a copy by adding: taking the source's storage whole would give
// it the cursor's spare room, and the cursor would allocate afresh.
template <class V>
void combineEmptying(V& to, V& from) {
  if constexpr (requires { typename V::mapped_type; } && Ordered<V>::value) {
    // A target met for the first time (a statement's first execution) gets its exact size
    // at once: it is kept for the whole run.
    if (to.empty()) to.reserve(from.size());
    // A statement run by the same code path waits on the same events (reads the same
    // objects) in the same order: the source's entry at a position finds its key at the
    // same position of the target more often than not, and is added there without a search.
    size_t pos = 0;
    for (auto& [k, v] : from) {
      if (pos < to.size() && to.begin()[pos].first == k) {
        combineEmptying(to.begin()[pos++].second, v);
        continue;
      }
      ++pos;
      auto [it, added] = to.try_emplace(k);
      if constexpr (Ordered<typename V::mapped_type>::value) {
        if (added) {
          it->second.swap(v);
          continue;
        }
      }
      combineEmptying(it->second, v);
    }
  } else {
    combine(to, from);
  }
}

// ---- moving one entry ----------------------------------------------------------------

// A value as the target object holds it: symbols are interned again across objects.
template <class V>
V carried(const ResProf& from, ResProf& to, V& v) {
  if constexpr (std::is_same_v<V, Sym>) {
    return &from == &to ? v : to.sym(from.name(v));
  } else {
    return std::move(v);
  }
}

// Rule R on the target's entry and the source's value; `had` tells whether the target's
// entry was there before the move. What becomes of the source entry is the caller's.
template <Rule R, class V>
void apply(V& target, bool had, V& value, const ResProf& from, ResProf& to) {
  if constexpr (R == Rule::Add) {
    // A statement's bind sets stay within the limit of distinct sets, also after a fold
    // or a merge.
    if constexpr (std::is_same_v<V, BindSetTable>) target.add(value, to.bindSetLimit());
    else if (&from == &to) combineEmptying(target, value);
    else combine(target, value);
  } else if constexpr (R == Rule::AddKeep) {
    combine(target, value);
  } else if constexpr (R == Rule::Replace) {
    target = carried(from, to, value);
  } else if constexpr (R == Rule::TakeOver) {
    if (!had) target = carried(from, to, value);
  } else if constexpr (R == Rule::Earliest) {
    if (!had || value < target) target = value;
  } else if constexpr (R == Rule::Latest) {
    if (!had || value > target) target = value;
  } else {
    static_assert(R == Rule::Add, "a rule that moves nothing");
  }
}

constexpr bool needsHad(Rule r) { return r == Rule::TakeOver || r == Rule::Earliest || r == Rule::Latest; }

// Moves the entry of `fromKey` to `toKey` within one table; the source entry goes as the
// rule says (containers are emptied in place: the key's next entry reuses their storage).
template <Rule R, class V>
inline void moveWithinTable(ResProf& rp, SymMap<V>& table, Sym fromKey, Sym toKey) {
  if constexpr (R == Rule::Drop) {
    table.erase(fromKey);
  } else if constexpr (R == Rule::AddIfObjStat) {
    if (rp.objStatsMoveWithWaits()) moveWithinTable<Rule::Add>(rp, table, fromKey, toKey);
  } else {
    V* source = table.find(fromKey);
    if (!source) return;
    const bool had = needsHad(R) && table.contains(toKey);
    // A value stays where it is while other keys get entries: the source is still valid.
    V& target = table[toKey];
    apply<R>(target, had, *source, rp, rp);
    if constexpr (R != Rule::AddKeep) table.erase(fromKey);
  }
}

// The statement texts are only ever dropped within one object.
template <Rule R>
inline void moveWithinTable(ResProf&, StatementTexts& table, Sym fromKey, Sym) {
  static_assert(R == Rule::Drop, "a statement text moves only across objects");
  table.erase(fromKey);
}

// A value of a table of `other` into the entry of `toKey` in the same table of `main`; the
// other object is left as it is, to be dropped.
template <Rule R, class V>
void moveAcross(ResProf& other, V& value, ResProf& main, SymMap<V>& table, Sym toKey) {
  static_assert(R != Rule::Drop && R != Rule::AddKeep && R != Rule::AddIfObjStat, "a rule of one object");
  const bool had = needsHad(R) && table.contains(toKey);
  apply<R>(table[toKey], had, value, other, main);
}

// A statement text of `other` becomes the text of `toKey` where `main` has none.
template <Rule R>
void moveAcross(ResProf&, std::string_view text, ResProf&, StatementTexts& table, Sym toKey) {
  static_assert(R == Rule::TakeOver, "statement texts are taken over, never added");
  if (!table.contains(toKey)) table.assign(toKey, text);
}

// Each move out of line: inlined together, they would crowd out what the hot moves inline.
template <How H>
[[gnu::noinline]] void moveWithin(ResProf& rp, Sym fromKey, Sym toKey) {
  // The source's row, found once. Once its last entry has moved, the row may go to the
  // target within this same move; a table that then seems to hold the source finds no
  // entry in moveWithinTable, which looks the source up again, and nothing moves.
  const uint32_t* fromCells = rp.stmtRows.cellsOf(fromKey);
  forEachStatementTable([&]<class E>(E) {
    constexpr Rule r = E::rules.of(H);
    if constexpr (r != Rule::Keep && r != Rule::Caller) {
      // Most tables have nothing under the source key (a cursor's waits fill two or three
      // of them): that is found here, without a call, and for a table that holds nothing
      // at all (most traces wait on no latch, enqueue or parallel slave) without a lookup.
      auto& table = rp.*E::table;
      bool has = false;
      if (!table.empty()) {
        if constexpr (requires { table.containsAt(fromKey, fromCells); }) has = table.containsAt(fromKey, fromCells);
        else has = table.contains(fromKey);
      }
      if (has) moveWithinTable<r>(rp, table, fromKey, toKey);
    }
  });
}

}  // namespace

void moveKeyData(ResProf& rp, Sym fromKey, Sym toKey, KeyMove how) {
  if (fromKey == toKey) return;
  switch (how) {
    case KeyMove::Fold: moveWithin<How::Fold>(rp, fromKey, toKey); break;
    case KeyMove::CursorCalls: moveWithin<How::CursorCalls>(rp, fromKey, toKey); break;
    case KeyMove::CursorWaits: moveWithin<How::CursorWaits>(rp, fromKey, toKey); break;
  }
}

bool holdsCursorWaitData(const ResProf& rp, Sym key) {
  bool holds = false;
  forEachStatementTable([&]<class E>(E) {
    constexpr Rule r = E::rules.of(How::CursorWaits);
    if constexpr (r == Rule::Add || r == Rule::AddIfObjStat) holds = holds || (rp.*E::table).contains(key);
  });
  return holds;
}

void mergeKeyData(ResProf& main, ResProf& other, const std::function<Sym(Sym)>& keyOf) {
  forEachStatementTable([&]<class E>(E) {
    constexpr Rule r = E::rules.of(How::Merge);
    if constexpr (r != Rule::Keep && r != Rule::Caller) {
      auto& dst = main.*E::table;
      (other.*E::table).forEach([&](Sym k, auto& value) { moveAcross<r>(other, value, main, dst, keyOf(k)); });
    }
  });
}

}  // namespace quantrel
