// The tables that the analysis object files per statement key, listed once (in
// statement_tables.cpp) with what each way of moving a key's data does to each of them, and
// the one operation that moves the data. The fold of similar statements, the cursor
// transfer and the merge of sessions all go through it, so a table added to the list is
// moved by all three, and a table missing from it is missed by all three alike.
#pragma once

#include <functional>

#include "analysis/resprof.h"

namespace quantrel {

// The moves of one key's data to another key of the same object.
enum class KeyMove : uint8_t {
  // A statement folded into the first statement of the same normalised text (aggregate
  // option): everything that can be added is added, the time span widened.
  Fold,
  // The call data of a cursor's interim key to its statement, by replacement.
  CursorCalls,
  // The waits of a cursor's interim key to its statement, by adding them. The caller deals
  // first with what only it knows: the time extension and the held-back buckets.
  CursorWaits,
};

// Moves what `rp` files under `fromKey` to `toKey`; nothing when the two are one key.
void moveKeyData(ResProf& rp, Sym fromKey, Sym toKey, KeyMove how);

// Whether `key` holds an entry in a table that a cursor's waits are added to (the waits
// and their details): a key without any can take a cursor's waits as the first thing added.
bool holdsCursorWaitData(const ResProf& rp, Sym key);

// Moves every key's data of `other` (a finished analysis of another session) into `main`
// under the key that `keyOf` gives for it: records added, time spans widened, sets united,
// and the statement's texts and attributes taken over where `main` has none. The tables
// go in the order of the list, and each table's keys in id order, so the keys of `other`
// are met (and pseudo keys numbered by `keyOf`) in a fixed order. Plans, order numbers and
// similar statements are left to the caller.
void mergeKeyData(ResProf& main, ResProf& other, const std::function<Sym(Sym)>& keyOf);

}  // namespace quantrel
