// The statement texts by key, and the two lookups that identify a statement by its text:
// the key of each distinct (normalised) statement or RPC text, and the (first key, folded
// key) pairs already listed as similar statements. The lookups are open-addressing tables
// with the hash kept in the slot, so that a miss costs one probe of a flat array and a hit
// compares the bytes once; all texts lie in large shared blocks instead of one heap string
// each. Nothing in the lookups is ever erased.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/symbols.h"

namespace quantrel {

// Sym -> text. A text is read as a string_view that stays valid until that key's text
// changes or goes. A statement's text arrives line by line: its lines are appended where it
// ends, at the end of the block being filled, so each line is copied once (a text moves, at
// most once per block, only when the block is full). A text that goes while it is the last
// one written (a statement folded into another one as soon as its text ended) gives its
// bytes back. Blocks are never freed before the table.
class StatementTexts {
 public:
  // Keeps the texts' slots in a column of `slots` (see SymMap::shareSlots).
  void shareSlots(SymSlots& slots) { views_.shareSlots(slots); }
  bool contains(Sym k) const { return views_.contains(k); }
  const std::string_view* find(Sym k) const { return views_.find(k); }
  void prefetch(Sym k) const { views_.prefetch(k); }
  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  // Visits the texts in key order: f(Sym, const std::string_view&).
  template <class F>
  void forEach(F&& f) const {
    views_.forEach(f);
  }

  // Makes `text` the text of `k`.
  void assign(Sym k, std::string_view text) {
    if (std::string_view* v = views_.find(k)) {
      if (*v == text) return;  // an RPC's text, set again at each of its calls
      if (v->size() >= text.size() && !text.empty()) {
        char* at = const_cast<char*>(v->data());  // a block's bytes, written here only
        std::memmove(at, text.data(), text.size());
        *v = std::string_view(at, text.size());
        return;
      }
    }
    views_[k] = copy(text);
    tail_ = k;
  }
  // Appends "\n" and `line` to the text of `k`, or makes `line` its text when it has none.
  void appendLine(Sym k, std::string_view line) {
    std::string_view* v = views_.find(k);
    if (v == nullptr) {
      views_[k] = copy(line);
      tail_ = k;
      return;
    }
    const size_t need = 1 + line.size();
    if (endsBlock(k, *v) && cap_ - used_ >= need) {
      char* at = cur_ + used_;
      at[0] = '\n';
      if (!line.empty()) std::memcpy(at + 1, line.data(), line.size());
      used_ += need;
      *v = std::string_view(v->data(), v->size() + need);
      return;
    }
    // The text moves to where it can grow; its old bytes stay where they are, unused.
    const std::string_view old = *v;
    char* at = room(old.size() + need, old.size() + need);
    // (an empty view may have no address, and copying from none is not allowed even for
    // no bytes)
    if (!old.empty()) std::memcpy(at, old.data(), old.size());
    at[old.size()] = '\n';
    if (!line.empty()) std::memcpy(at + old.size() + 1, line.data(), line.size());
    *v = std::string_view(at, old.size() + need);
    tail_ = k;
  }
  bool erase(Sym k) {
    const std::string_view* v = views_.find(k);
    if (v == nullptr) return false;
    if (endsBlock(k, *v)) {
      used_ -= v->size();
      tail_ = kNoSym;
    }
    views_.erase(k);
    return true;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr char kEmpty[1] = "";

  // True when the text `v` of `k` is the last one written and ends the block's used bytes.
  bool endsBlock(Sym k, std::string_view v) const {
    return k == tail_ && !v.empty() && v.data() + v.size() == cur_ + used_;
  }
  // A stable copy of `s` at the end of the block being filled.
  std::string_view copy(std::string_view s) {
    if (s.empty()) return std::string_view(kEmpty, 0);
    char* at = room(s.size(), 0);
    std::memcpy(at, s.data(), s.size());
    return std::string_view(at, s.size());
  }
  // `n` bytes at the end of the block being filled. A block that lacks them is left for a
  // new one, twice as large as `growing` (a text that keeps growing) when that exceeds a
  // block, so that a long text moves a logarithmic number of times.
  char* room(size_t n, size_t growing) {
    if (cap_ - used_ < n) {
      const size_t size = std::max({kBlock, n, 2 * growing});
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      cur_ = blocks_.back().get();
      used_ = 0;
      cap_ = size;
    }
    char* at = cur_ + used_;
    used_ += n;
    return at;
  }

  SymMap<std::string_view> views_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;  // the block being filled
  size_t used_ = 0, cap_ = 0;
  Sym tail_ = kNoSym;  // the key whose text was written last
};

// Text -> Sym; a text once added keeps its key. A slot is 16 bytes: 32 bits of the text's
// hash (also where the probe starts), the key, and where the text lies after its length.
class TextKeyIndex {
 public:
  // The key of `text`, or nullptr.
  const Sym* find(std::string_view text) const {
    size_t slot;
    return lookup(text, static_cast<uint32_t>(textHash(text)), slot) ? &slots_[slot].key : nullptr;
  }
  size_t count(std::string_view text) const { return find(text) ? 1 : 0; }
  // Adds `text` with `key` unless it is there already; true when added.
  bool emplace(std::string_view text, Sym key) {
    const uint32_t tag = static_cast<uint32_t>(textHash(text));
    size_t slot;
    if (lookup(text, tag, slot)) return false;
    slots_[slot] = Slot{tag, key, texts_.keepWithLength(text)};
    ++size_;
    if ((size_ + 1) * 2 > slots_.size()) grow();
    return true;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  using Store = TextStore<256 * 1024>;
  struct Slot {
    uint32_t tag = 0;  // the hash's low 32 bits
    Sym key = kNoSym;
    const char* text = nullptr;  // the text after its length; nullptr: free
  };

  bool lookup(std::string_view s, uint32_t tag, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& e = slots_[i];
      if (e.text == nullptr) {
        slot = i;
        return false;
      }
      if (e.tag == tag && Store::lengthAt(e.text) == s) {
        slot = i;
        return true;
      }
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
      if (e.text == nullptr) continue;
      size_t i = e.tag & mask;
      while (slots_[i].text != nullptr) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(64);
  size_t size_ = 0;
  Store texts_;
};

// Raw statement text -> the key its normalised form has in a TextKeyIndex, for the texts
// read last: one entry per hash bucket, each holding its whole text, so that a hit is exact.
// An entry never goes stale as long as it is remembered only once the index holds the
// text's normalised form (or is about to), since the index never changes a key. Texts
// longer than kLongest are not kept, so that the cache stays small.
class RecentTextKeys {
 public:
  static constexpr size_t kLongest = 2048;
  struct Entry {
    uint64_t hash = 0;
    Sym key = kNoSym;  // kNoSym: empty
    std::string text;
  };
  // The entry of `raw` (whose textHash() is `h`), or nullptr.
  Entry* find(std::string_view raw, uint64_t h) {
    if (entries_.empty()) return nullptr;
    Entry& e = entries_[h & (kEntries - 1)];
    return e.key != kNoSym && e.hash == h && e.text == raw ? &e : nullptr;
  }
  // The entry now kept for `raw`, or nullptr for a text too long to keep.
  Entry* remember(std::string_view raw, uint64_t h, Sym key) {
    if (raw.size() > kLongest) return nullptr;
    if (entries_.empty()) entries_.resize(kEntries);
    Entry& e = entries_[h & (kEntries - 1)];
    e.hash = h;
    e.key = key;
    e.text.assign(raw);
    return &e;
  }

 private:
  static constexpr size_t kEntries = 256;
  std::vector<Entry> entries_;
};

// Where a statement key's text folded the last time: the first statement of its normalised
// form, and the raw text's hash and length. The key met again with a text of that hash and
// length folds there again without its text being normalised and looked up: literal SQL
// parses the same statements over and over, with more distinct ones between two parses of
// one than a cache of the texts read last can hold. The pair is listed among the similar
// statements already.
struct FoldMemo {
  static constexpr uint32_t kNoLength = UINT32_MAX;  // a text too long to be matched again
  uint64_t hash = 0;
  uint32_t length = kNoLength;
  Sym first = kNoSym;

  // The text the key folded with the last time is the one of this hash and length.
  bool matches(uint64_t rawHash, size_t rawLength) const {
    return length != kNoLength && length == rawLength && hash == rawHash;
  }
  // Notes the text the key folded with now.
  void noteText(uint64_t rawHash, size_t rawLength) {
    hash = rawHash;
    length = rawLength < kNoLength ? static_cast<uint32_t>(rawLength) : kNoLength;
  }
};

// A set of 64-bit values.
class PairSet {
 public:
  // Adds `v`; true when it was not there yet.
  bool insert(uint64_t v) {
    if (v == kEmpty) {
      const bool added = !hasEmptyValue_;
      hasEmptyValue_ = true;
      return added;
    }
    const size_t mask = slots_.size() - 1;
    size_t i = intHash(v) & mask;
    for (; slots_[i] != kEmpty; i = (i + 1) & mask)
      if (slots_[i] == v) return false;
    slots_[i] = v;
    if ((++size_ + 1) * 2 > slots_.size()) grow();
    return true;
  }
  bool contains(uint64_t v) const {
    if (v == kEmpty) return hasEmptyValue_;
    const size_t mask = slots_.size() - 1;
    for (size_t i = intHash(v) & mask; slots_[i] != kEmpty; i = (i + 1) & mask)
      if (slots_[i] == v) return true;
    return false;
  }
  size_t size() const { return size_ + (hasEmptyValue_ ? 1 : 0); }

 private:
  // The value that marks a free slot; kept aside when it is itself added.
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  void grow() {
    std::vector<uint64_t> old(slots_.size() * 2, kEmpty);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t v : old) {
      if (v == kEmpty) continue;
      size_t i = intHash(v) & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = v;
    }
  }

  std::vector<uint64_t> slots_ = std::vector<uint64_t>(64, kEmpty);
  size_t size_ = 0;
  bool hasEmptyValue_ = false;
};

}  // namespace quantrel
