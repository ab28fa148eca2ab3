// Interned texts and the dense maps keyed by them.
// Statement keys, cursor tokens and similar texts are interned once per trace line into a
// small integer (Sym); every per-statement table is then indexed by that integer,
// so a call line costs one hash lookup instead of a dozen. Iteration order is id order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quantrel {

// A fast hash for the short texts of a trace (cursor tokens, hash values, event names,
// detail keys): eight bytes per step, a byte-wise tail, never a byte outside the text.
inline uint64_t textHash(std::string_view s) noexcept {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xFF51AFD7ED558CCDULL);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  if (n) {
    // The last n bytes as one little-endian word, read in at most two loads that stay
    // inside the text (a byte at a time cost more than all the rest of a short text's hash).
    uint64_t w = 0;
    if (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    } else if (s.size() >= 8) {
      std::memcpy(&w, p + n - 8, 8);
      w >>= 8 * (8 - n);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      w = lo | (static_cast<uint64_t>(hi) << (8 * (n - 4)));
    } else {
      w = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
          static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
          static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
    }
    h = (h ^ w) * 0x94D049BB133111EBULL;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

inline uint64_t intHash(uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  return x;
}

// How a FlatMap looks up and hashes its keys: integers by value, texts by string_view
// (no std::string is made for a lookup).
template <class K>
struct FlatKeyTraits {
  using Lookup = K;
  static uint64_t hash(K k) noexcept { return intHash(static_cast<uint64_t>(k)); }
};
template <>
struct FlatKeyTraits<std::string> {
  using Lookup = std::string_view;
  static uint64_t hash(std::string_view k) noexcept { return textHash(k); }
};

// A map for the small per-statement tables (events of a statement, detail keys, objects):
// the entries lie in one block in insertion order, found by a linear scan while the block
// is small and through an open-addressing index behind the entries beyond that. Its
// interface is the part of std::unordered_map that the analysis and the report use
// (iteration over pairs with .first/.second, find/end, operator[], at, count/contains,
// emplace, erase, size, empty). Unlike std::unordered_map, inserting may move the other
// entries: do not keep a reference to one entry across an insertion into the same map.
// There are tens of thousands of these per trace, most with a handful of entries, so a map
// is one pointer and two counts (an empty one allocates nothing), and a small block grows
// an entry at a time: no half-empty buffer is kept for the trace's whole life. clear()
// keeps the block of a small table, so a table that is emptied and filled again (a
// cursor's waits) allocates nothing.
template <class K, class V>
class FlatMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using Lookup = typename FlatKeyTraits<K>::Lookup;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  FlatMap() noexcept = default;
  FlatMap(const FlatMap& o) {
    if (o.size_ == 0) return;
    reallocate(o.size_);
    try {
      for (const value_type& e : o) {
        ::new (static_cast<void*>(items() + size_)) value_type(e);
        ++size_;
      }
    } catch (...) {
      release();
      throw;
    }
    if (hasIndex()) rebuild();
  }
  FlatMap(FlatMap&& o) noexcept : block_(o.block_), size_(o.size_), cap_(o.cap_) {
    o.block_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  FlatMap& operator=(const FlatMap& o) {
    if (this != &o) {
      FlatMap copy(o);
      swap(copy);
    }
    return *this;
  }
  FlatMap& operator=(FlatMap&& o) noexcept {
    if (this != &o) {
      release();
      swap(o);
    }
    return *this;
  }
  ~FlatMap() { release(); }

  iterator begin() { return items(); }
  iterator end() { return items() + size_; }
  const_iterator begin() const { return items(); }
  const_iterator end() const { return items() + size_; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    if (cap_ > kKeepOnClear) {
      // A table that grew large (a cursor that waited on thousands of events) gives its
      // storage back: kept, it would stay allocated for every key that ever had it.
      release();
      return;
    }
    destroyAll();
    if (hasIndex()) std::fill(index(), index() + slots(), 0u);
  }
  void reserve(size_t n) {
    if (n > cap_) reallocate(n);
  }
  // Asks for the first entries ahead of their use (the map's own fields are read now: best
  // when they are already at hand). A map without entries asks for nothing that matters.
  void prefetchEntries() const {
    __builtin_prefetch(block_);
    __builtin_prefetch(static_cast<const char*>(block_) + 64);
  }
  void swap(FlatMap& o) noexcept {
    std::swap(block_, o.block_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
  }

  iterator find(Lookup k) {
    size_t i = locate(k);
    return i == kNone ? end() : items() + i;
  }
  const_iterator find(Lookup k) const {
    size_t i = locate(k);
    return i == kNone ? end() : items() + i;
  }
  size_t count(Lookup k) const { return locate(k) == kNone ? 0 : 1; }
  bool contains(Lookup k) const { return locate(k) != kNone; }
  V& at(Lookup k) {
    size_t i = locate(k);
    if (i == kNone) throw std::out_of_range("FlatMap::at");
    return items()[i].second;
  }
  const V& at(Lookup k) const {
    size_t i = locate(k);
    if (i == kNone) throw std::out_of_range("FlatMap::at");
    return items()[i].second;
  }
  // Inserts a default V when absent.
  V& operator[](Lookup k) { return try_emplace(k).first->second; }

  template <class... A>
  std::pair<iterator, bool> try_emplace(Lookup k, A&&... args) {
    size_t i = locate(k);
    if (i != kNone) return {items() + i, false};
    if (size_ == cap_) {
      // The new entry is made in the new block before the old entries move there: the
      // arguments may refer to one of them.
      grow(k, std::forward<A>(args)...);
    } else {
      ::new (static_cast<void*>(items() + size_)) value_type(std::piecewise_construct, std::forward_as_tuple(K(k)),
                                                             std::forward_as_tuple(std::forward<A>(args)...));
      ++size_;
      if (hasIndex()) place(size_ - 1);
    }
    return {items() + (size_ - 1), true};
  }
  template <class A>
  std::pair<iterator, bool> emplace(Lookup k, A&& v) {
    return try_emplace(k, std::forward<A>(v));
  }
  std::pair<iterator, bool> insert(const value_type& kv) { return try_emplace(kv.first, kv.second); }

  // Erasing keeps the order of the other entries.
  size_t erase(Lookup k) {
    size_t i = locate(k);
    if (i == kNone) return 0;
    erase(const_iterator(items() + i));
    return 1;
  }
  iterator erase(const_iterator it) {
    const size_t pos = static_cast<size_t>(it - items());
    value_type* e = items();
    for (size_t i = pos; i + 1 < size_; ++i) {
      e[i].first = std::move(e[i + 1].first);
      e[i].second = std::move(e[i + 1].second);
    }
    --size_;
    e[size_].~value_type();
    if (hasIndex()) rebuild();
    return items() + pos;
  }
  iterator erase(iterator it) { return erase(const_iterator(it)); }

  friend bool operator==(const FlatMap& a, const FlatMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || !(it->second == v)) return false;
    }
    return true;
  }

 private:
  static_assert(alignof(value_type) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  static_assert(sizeof(value_type) % alignof(uint32_t) == 0);
  static_assert(std::is_nothrow_move_constructible_v<value_type>);
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kLinear = 8;         // a block of up to this many entries has no index
  static constexpr size_t kKeepOnClear = 256;  // capacity that clear() keeps for reuse

  value_type* items() const { return static_cast<value_type*>(block_); }
  bool hasIndex() const { return cap_ > kLinear; }
  // Index slots for a block of `cap` entries: at least twice as many, so that the index
  // is never more than half full.
  static size_t slotsFor(size_t cap) { return cap > kLinear ? std::bit_ceil(cap * 2) : 0; }
  size_t slots() const { return slotsFor(cap_); }
  uint32_t* index() const {
    return reinterpret_cast<uint32_t*>(static_cast<char*>(block_) + cap_ * sizeof(value_type));
  }

  size_t locate(Lookup k) const {
    const value_type* e = items();
    if (!hasIndex()) {
      for (size_t i = 0; i < size_; ++i)
        if (e[i].first == k) return i;
      return kNone;
    }
    const uint32_t* idx = index();
    const size_t mask = slots() - 1;
    for (size_t s = FlatKeyTraits<K>::hash(k) & mask;; s = (s + 1) & mask) {
      const uint32_t v = idx[s];
      if (v == 0) return kNone;
      if (e[v - 1].first == k) return v - 1;
    }
  }
  void place(size_t pos) {
    uint32_t* idx = index();
    const size_t mask = slots() - 1;
    size_t s = FlatKeyTraits<K>::hash(Lookup(items()[pos].first)) & mask;
    while (idx[s] != 0) s = (s + 1) & mask;
    idx[s] = static_cast<uint32_t>(pos + 1);
  }
  void rebuild() {
    std::fill(index(), index() + slots(), 0u);
    for (size_t i = 0; i < size_; ++i) place(i);
  }
  // One entry at a time while the block is small (a statement's events, its objects: a
  // few each, filled once), then by half again; a large table (the session's event names)
  // doubles to powers of two, so that its index is never more than twice its entries.
  size_t nextCap() const {
    if (cap_ < 4) return cap_ + 1;
    if (cap_ < 64) return cap_ + cap_ / 2;
    return std::bit_ceil(static_cast<size_t>(cap_) + 1);
  }
  static void* allocate(size_t cap) {
    return ::operator new(cap * sizeof(value_type) + slotsFor(cap) * sizeof(uint32_t));
  }
  // Moves the entries into a block of `cap` entries (at least size_), indexed anew.
  void moveTo(void* block, size_t cap) {
    value_type* from = items();
    value_type* to = static_cast<value_type*>(block);
    for (size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(to + i)) value_type(std::move(from[i]));
      from[i].~value_type();
    }
    if (block_) ::operator delete(block_);
    block_ = block;
    cap_ = static_cast<uint32_t>(cap);
    if (hasIndex()) rebuild();
  }
  void reallocate(size_t cap) { moveTo(allocate(cap), cap); }
  template <class... A>
  void grow(Lookup k, A&&... args) {
    const size_t cap = nextCap();
    void* block = allocate(cap);
    try {
      ::new (static_cast<void*>(static_cast<value_type*>(block) + size_)) value_type(
          std::piecewise_construct, std::forward_as_tuple(K(k)), std::forward_as_tuple(std::forward<A>(args)...));
    } catch (...) {
      ::operator delete(block);
      throw;
    }
    moveTo(block, cap);  // indexes the entries, the new one not yet counted
    ++size_;
    if (hasIndex()) place(size_ - 1);
  }
  void destroyAll() {
    value_type* e = items();
    for (size_t i = 0; i < size_; ++i) e[i].~value_type();
    size_ = 0;
  }
  void release() {
    destroyAll();
    if (block_) ::operator delete(block_);
    block_ = nullptr;
    cap_ = 0;
  }

  void* block_ = nullptr;  // cap_ entries, then slotsFor(cap_) index slots
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
  // (index slots hold an entry's position + 1; 0 is a free slot)
};

// A map of integer keys kept as one sorted vector: the histograms (bucket -> count), with a
// few dozen buckets per event at most. Iteration is in key order, like std::map, at a third
// of its memory per entry and without an allocation per entry. Inserting moves the
// entries after the new one: do not keep a reference across an insertion.
class SortedIntMap {
 public:
  using key_type = int64_t;
  using mapped_type = int64_t;
  using value_type = std::pair<int64_t, int64_t>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  SortedIntMap() = default;
  SortedIntMap(std::initializer_list<value_type> kv) : SortedIntMap(kv.begin(), kv.end()) {}
  template <class It>
  SortedIntMap(It first, It last) {
    for (; first != last; ++first) try_emplace(first->first, first->second);
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  iterator find(int64_t k) {
    auto it = lower(k);
    return it != items_.end() && it->first == k ? it : items_.end();
  }
  const_iterator find(int64_t k) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), k,
                               [](const value_type& e, int64_t key) { return e.first < key; });
    return it != items_.end() && it->first == k ? it : items_.end();
  }
  size_t count(int64_t k) const { return find(k) != end() ? 1 : 0; }
  bool contains(int64_t k) const { return find(k) != end(); }
  int64_t& at(int64_t k) {
    auto it = find(k);
    if (it == end()) throw std::out_of_range("SortedIntMap::at");
    return it->second;
  }
  const int64_t& at(int64_t k) const {
    auto it = find(k);
    if (it == end()) throw std::out_of_range("SortedIntMap::at");
    return it->second;
  }
  // Inserts 0 when absent.
  int64_t& operator[](int64_t k) { return try_emplace(k, 0).first->second; }
  std::pair<iterator, bool> try_emplace(int64_t k, int64_t v) {
    auto it = lower(k);
    if (it != items_.end() && it->first == k) return {it, false};
    return {items_.insert(it, value_type(k, v)), true};
  }
  std::pair<iterator, bool> emplace(int64_t k, int64_t v) { return try_emplace(k, v); }
  size_t erase(int64_t k) {
    auto it = find(k);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }

  friend bool operator==(const SortedIntMap& a, const SortedIntMap& b) { return a.items_ == b.items_; }

 private:
  iterator lower(int64_t k) {
    return std::lower_bound(items_.begin(), items_.end(), k,
                            [](const value_type& e, int64_t key) { return e.first < key; });
  }
  std::vector<value_type> items_;
};

using Sym = uint32_t;
inline constexpr Sym kNoSym = UINT32_MAX;

struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  size_t operator()(const std::string& s) const noexcept { return std::hash<std::string_view>{}(s); }
  size_t operator()(const char* s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Unordered map keyed by std::string that can be looked up with a string_view without
// allocating.
template <class V>
using TextMap = std::unordered_map<std::string, V, SvHash, SvEq>;

// Stable copies of texts in large blocks that never move, one allocation per block instead
// of one string per text; a text longer than a quarter block gets a block of its own, so
// that little of a block is left unused. Nothing is freed before the store itself.
template <size_t BlockSize>
class TextStore {
 public:
  // A copy of `s` that stays where it is for the store's life (never nullptr, "" for an
  // empty text).
  const char* keep(std::string_view s) {
    if (s.empty()) return "";
    char* at = room(s.size(), 1);
    std::memcpy(at, s.data(), s.size());
    return at;
  }
  // A copy of `s` after its length (four bytes, native order), at an address that is a
  // multiple of four: a lookup table reads the length and the bytes behind one pointer.
  // lengthAt() reads them back.
  const char* keepWithLength(std::string_view s) {
    const uint32_t len = static_cast<uint32_t>(s.size());
    char* at = room(sizeof len + s.size(), alignof(uint32_t));
    std::memcpy(at, &len, sizeof len);
    if (!s.empty()) std::memcpy(at + sizeof len, s.data(), s.size());
    return at;
  }
  static std::string_view lengthAt(const char* rec) {
    uint32_t len;
    std::memcpy(&len, rec, sizeof len);
    return std::string_view(rec + sizeof len, len);
  }

 private:
  // `n` bytes at a multiple of `align` (a power of two that divides the blocks' own
  // alignment).
  char* room(size_t n, size_t align) {
    if (n > BlockSize / 4) {
      big_.push_back(std::make_unique_for_overwrite<char[]>(n));
      return big_.back().get();
    }
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || BlockSize < at + n) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
      at = 0;
    }
    used_ = at + n;
    return blocks_.back().get() + at;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> big_;
  size_t used_ = 0;
};

// Owns the bytes of every interned text; names stay valid for the table's life.
// The index is an open-addressing table of 16-byte slots: 32 bits of the text's hash (also
// where the probe starts), the id, and where the text lies after its length, so that a
// lookup reads a text only when the 32 bits agree, and a hit reads the slot and its text
// and never the list of names in between.
// Texts that are a decimal number below 2^32 written without leading zeros (the hash values
// of statements, most numbers of a trace) have an index of their own, of 8-byte slots that
// hold the number itself: such a number and its text determine each other, so a lookup
// compares the slot and never reads the text, one cache miss instead of two. (Longer
// numbers, the cursor tokens, are few and looked up again and again: 16-byte slots for all
// numbers would cost more misses than they save.)
class SymTable {
 public:
  Sym intern(std::string_view s) {
    size_t slot;
    uint32_t number;
    if (smallNumber(s, number)) {
      if (lookupNumber(number, slot)) return numbers_[slot].id;
      return addNumber(s, number, slot);
    }
    const uint32_t tag = static_cast<uint32_t>(textHash(s));
    if (lookup(s, tag, slot)) return slots_[slot].id;
    return addText(s, tag, slot);
  }
  std::optional<Sym> find(std::string_view s) const {
    size_t slot;
    uint32_t number;
    if (smallNumber(s, number)) {
      if (lookupNumber(number, slot)) return numbers_[slot].id;
      return std::nullopt;
    }
    if (lookup(s, static_cast<uint32_t>(textHash(s)), slot)) return slots_[slot].id;
    return std::nullopt;
  }
  std::string_view name(Sym id) const { return Store::lengthAt(names_[id]); }
  size_t size() const { return names_.size(); }

 private:
  using Store = TextStore<64 * 1024>;
  struct Slot {
    uint32_t tag = 0;           // the hash's low 32 bits
    Sym id = kNoSym;            // kNoSym: free
    const char* rec = nullptr;  // where keepWithLength() put the text
  };
  static_assert(sizeof(Slot) <= 16);
  struct NumberSlot {
    uint32_t number = 0;
    Sym id = kNoSym;  // kNoSym: free
  };
  static_assert(sizeof(NumberSlot) == 8);

  // True with the value of `s` when it is "0" or 1 to 10 digits without a leading zero
  // whose value fits 32 bits: the texts that their value gives back.
  static bool smallNumber(std::string_view s, uint32_t& number) {
    const size_t n = s.size();
    if (n == 0 || n > 10 || (s[0] == '0' && n > 1)) return false;
    uint64_t v = 0;
    for (char c : s) {
      const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
      if (d > 9) return false;
      v = v * 10 + d;
    }
    if (v > UINT32_MAX) return false;
    number = static_cast<uint32_t>(v);
    return true;
  }
  // A new id for `s`, its text kept. The additions are kept out of line, so that the
  // lookup of a known text (nearly every call) stays short where it is inlined.
  Sym add(std::string_view s) {
    const Sym id = static_cast<Sym>(names_.size());
    names_.push_back(texts_.keepWithLength(s));
    return id;
  }
  [[gnu::noinline]] Sym addText(std::string_view s, uint32_t tag, size_t slot) {
    const Sym id = add(s);
    slots_[slot] = Slot{tag, id, names_.back()};
    if ((++textIds_ + 1) * 2 > slots_.size()) grow();
    return id;
  }
  [[gnu::noinline]] Sym addNumber(std::string_view s, uint32_t number, size_t slot) {
    const Sym id = add(s);
    numbers_[slot] = NumberSlot{number, id};
    if ((++numberIds_ + 1) * 2 > numbers_.size()) growNumbers();
    return id;
  }
  // True with the slot of `s`, or false with the free slot where it would go.
  bool lookup(std::string_view s, uint32_t tag, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& e = slots_[i];
      if (e.id == kNoSym) {
        slot = i;
        return false;
      }
      if (e.tag == tag && Store::lengthAt(e.rec) == s) {
        slot = i;
        return true;
      }
    }
  }
  bool lookupNumber(uint32_t number, size_t& slot) const {
    const size_t mask = numbers_.size() - 1;
    for (size_t i = intHash(number) & mask;; i = (i + 1) & mask) {
      const NumberSlot& e = numbers_[i];
      if (e.id == kNoSym || e.number == number) {
        slot = i;
        return e.id != kNoSym;
      }
    }
  }
  // Doubles an index and places its entries again, each from where `home` says its probe
  // starts.
  template <class S, class Home>
  static void doubleIndex(std::vector<S>& slots, Home home) {
    std::vector<S> old(slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const S& e : old) {
      if (e.id == kNoSym) continue;
      size_t i = home(e) & mask;
      while (slots[i].id != kNoSym) i = (i + 1) & mask;
      slots[i] = e;
    }
  }
  void grow() {
    doubleIndex(slots_, [](const Slot& e) { return size_t{e.tag}; });
  }
  void growNumbers() {
    doubleIndex(numbers_, [](const NumberSlot& e) { return static_cast<size_t>(intHash(e.number)); });
  }

  // The names and the slots point into it.
  Store texts_;
  std::vector<const char*> names_;  // by id: where the text lies after its length
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::vector<NumberSlot> numbers_ = std::vector<NumberSlot>(64);
  size_t textIds_ = 0, numberIds_ = 0;  // ids in each index
};

// A second, dense numbering of symbols, shared by the tables that index by it: a symbol
// has a row while one of those tables holds an entry for it, and the row of a symbol whose
// last entry is gone goes to the next symbol that needs one. Tables whose keys are a small
// part of all symbols (the statements that ran, among the many statement texts that
// folded into them) then cost four bytes per row in use instead of four bytes per symbol
// each, and the one numbering costs four bytes per symbol once.
// Each sharing table owns a column of the rows: a row holds, side by side, the count of
// its symbol's entries and every table's slot for that symbol. A statement's call reads
// a dozen of those tables, and the first lookup brings the others' slots into the cache
// with it (one or two cache lines in place of a miss per table). Rows lie in fixed chunks
// that never move, so giving a new row copies nothing.
class SymRows {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Tables a row has room for: the statement tables (ResProf's constructor lists them)
  // fill it, and the row with its count takes 96 bytes. A fixed width keeps the lookup a
  // multiply by a constant; a table beyond it is refused (raise it with the list).
  static constexpr uint32_t kColumns = 23;
  SymRows() { newChunk(); }          // with row 0, the empty row
  SymRows(const SymRows&) = delete;  // the tables that share it point to it
  SymRows& operator=(const SymRows&) = delete;
  // A column for one more table (its cells read 0, no entry, in every row).
  uint32_t attach() {
    if (attached_ == kColumns) throw std::logic_error("SymRows: every column is taken");
    return 1 + attached_++;
  }
  // The row of k, or kNone.
  [[gnu::always_inline]] uint32_t find(Sym k) const {
    const uint32_t r = k < symbols_ ? rowOf_[k] : 0;
    return r == 0 ? kNone : r;
  }
  // The cells of row r: its entry count, then a slot per column.
  [[gnu::always_inline]] uint32_t* cells(uint32_t r) const {
    return chunks_[r >> kRowShift].get() + size_t{r & kRowMask} * kStride;
  }
  // The cells of k's row; those of the empty row, all 0 and never written, when k has none
  // (so that a lookup needs no test for it).
  [[gnu::always_inline]] uint32_t* cellsOf(Sym k) const { return cells(k < symbols_ ? rowOf_[k] : 0); }
  // Asks for the cells of k's row ahead of their use.
  [[gnu::always_inline]] void prefetch(Sym k) const {
    const uint32_t* c = cellsOf(k);
    __builtin_prefetch(c);
    __builtin_prefetch(c + kStride - 1);
  }
  // The row of k for a new entry of k in one of the tables.
  uint32_t enter(Sym k) {
    uint32_t r = find(k);
    if (r == kNone) r = give(k);
    ++cells(r)[0];
    return r;
  }
  // An entry of k, in row r, is gone; the row is free once the last one is.
  void leave(Sym k, uint32_t r) {
    if (--cells(r)[0] != 0) return;
    row_[k] = 0;
    free_.push_back(r);
  }
  // Rows in use.
  size_t size() const { return given_ - 1 - free_.size(); }
  // Visits the symbols that have a row, in symbol order: f(Sym, row).
  template <class F>
  void forEach(F&& f) const {
    for (size_t i = 0; i < row_.size(); ++i)
      if (row_[i] != 0) f(static_cast<Sym>(i), row_[i]);
  }

 private:
  static constexpr uint32_t kStride = kColumns + 1;
  static constexpr uint32_t kRowShift = 10;  // rows per chunk: 1024
  static constexpr uint32_t kRowMask = (1u << kRowShift) - 1;
  struct AlignedFree {
    void operator()(uint32_t* p) const { ::operator delete (p, std::align_val_t{64}); }
  };

  [[gnu::noinline]] uint32_t give(Sym k) {
    if (k >= row_.size()) {
      const size_t n = std::max<size_t>(size_t{k} + 1, row_.size() * 3 / 2 + 8);
      row_.reserve(n);
      row_.resize(n, 0u);
      rowOf_ = row_.data();
      symbols_ = row_.size();
    }
    uint32_t r;
    if (!free_.empty()) {
      r = free_.back();
      free_.pop_back();
    } else {
      r = given_++;
      if ((r & kRowMask) == 0) newChunk();
    }
    row_[k] = r;
    return r;
  }
  void newChunk() {
    // Aligned to a cache line, so that a row lies on two lines.
    const size_t bytes = (size_t{1} << kRowShift) * kStride * sizeof(uint32_t);
    auto* p = static_cast<uint32_t*>(::operator new (bytes, std::align_val_t{64}));
    std::memset(p, 0, bytes);
    chunks_.emplace_back(p);
  }

  std::vector<uint32_t> row_;  // per symbol: its row, 0 (the empty row) when it has none
  // row_'s data and size, read by every lookup without computing them from its ends
  const uint32_t* rowOf_ = nullptr;
  size_t symbols_ = 0;
  // Rows of kStride cells: the count of the symbol's entries in the tables, then one slot
  // per column (0: no entry; else the position of the entry's value in its table + 1).
  std::vector<std::unique_ptr<uint32_t[], AlignedFree>> chunks_;
  uint32_t attached_ = 0;       // columns taken
  uint32_t given_ = 1;          // rows handed out so far, and the empty row
  std::vector<uint32_t> free_;  // rows without a symbol
};

// The slots of a few tables that hold an entry for nearly every statement key met, side by
// side per symbol: a statement header reads or writes all of them for its key, and one
// cache line then holds what were as many misses in an index per table. Same contents as
// those indexes (0: no entry; else the position of the entry's value + 1).
class SymSlots {
 public:
  static constexpr uint32_t kColumns = 5;
  SymSlots() = default;
  SymSlots(const SymSlots&) = delete;  // the tables that share it point to it
  SymSlots& operator=(const SymSlots&) = delete;
  // A column for one more table.
  uint32_t attach() {
    if (attached_ == kColumns) throw std::logic_error("SymSlots: every column is taken");
    return attached_++;
  }
  // k's slot in column `col`; a cell that reads 0 and is never written when k lies beyond.
  [[gnu::always_inline]] uint32_t* slotOf(Sym k, uint32_t col) const {
    return k < symbols_ ? data_.get() + size_t{k} * kColumns + col : &noSlot_;
  }
  // k's slot in column `col`, made room for.
  uint32_t* slotFor(Sym k, uint32_t col) {
    if (k >= symbols_) grow(k);
    return data_.get() + size_t{k} * kColumns + col;
  }
  // Asks for k's slots ahead of their use.
  [[gnu::always_inline]] void prefetch(Sym k) const {
    if (k >= symbols_) return;
    const uint32_t* c = data_.get() + size_t{k} * kColumns;
    __builtin_prefetch(c);
    __builtin_prefetch(c + kColumns - 1);
  }
  // Symbols that have room.
  size_t size() const { return symbols_; }

 private:
  [[gnu::noinline]] void grow(Sym k) {
    // Grown by half, like an index of its own.
    const size_t n = std::max<size_t>(size_t{k} + 1, symbols_ * 3 / 2 + 8);
    auto grown = std::make_unique<uint32_t[]>(n * kColumns);  // zeroed
    if (symbols_ != 0) std::memcpy(grown.get(), data_.get(), symbols_ * kColumns * sizeof(uint32_t));
    data_ = std::move(grown);
    symbols_ = n;
  }

  std::unique_ptr<uint32_t[]> data_;
  size_t symbols_ = 0;
  uint32_t attached_ = 0;
  static inline uint32_t noSlot_ = 0;
};

// Map Sym -> V. "Has no entry" matters to the analysis, so presence is explicit; a missing
// entry reads as a default-constructed V. Symbols number every interned text (statement
// keys, cursor tokens, numbers, ...), and most tables hold an entry for few of them: each
// symbol costs a table four bytes of index, and a value is stored only for a symbol that
// has an entry, so a table grows with what its keys really have.
// The values lie in fixed-size chunks that never move: growing the table copies nothing,
// leaves at most one chunk partly unused, and a reference to a value stays valid until its
// own entry is erased (the other entries may come and go). The value of an erased entry is
// emptied in place and given to the next key that gets an entry, so a table whose keys come
// and go (a cursor's waits, its plan rows) reuses their storage instead of allocating it.
// A table that shares a row numbering (shareRows) keeps its slots in a column of the shared
// rows instead of an index of its own: same contents, same order of visits.
template <class V>
class SymMap {
 public:
  // Indexes this table by the rows of `rows` from now on; only while it is empty, and
  // `rows` must outlive it.
  void shareRows(SymRows& rows) {
    if (count_ != 0) throw std::logic_error("SymMap::shareRows on a table with entries");
    col_ = rows.attach();
    slot_ = Index();
    rows_ = &rows;
  }
  // Keeps this table's slots in a column of `slots` from now on; only while it is empty,
  // and `slots` must outlive it.
  void shareSlots(SymSlots& slots) {
    if (count_ != 0) throw std::logic_error("SymMap::shareSlots on a table with entries");
    col_ = slots.attach();
    slot_ = Index();
    slots_ = &slots;
  }
  [[gnu::always_inline]] bool contains(Sym k) const { return *slotOf(k) != 0; }
  [[gnu::always_inline]] V* find(Sym k) {
    const uint32_t s = *slotOf(k);
    return s != 0 ? &at(s - 1) : nullptr;
  }
  [[gnu::always_inline]] const V* find(Sym k) const {
    const uint32_t s = *slotOf(k);
    return s != 0 ? &at(s - 1) : nullptr;
  }
  // contains(k), with `cells` the cells of k's row in the rows this table may share (as
  // SymRows::cellsOf gave them): read from there when the table shares them.
  [[gnu::always_inline]] bool containsAt(Sym k, const uint32_t* cells) const {
    if (rows_) return cells[col_] != 0;
    return contains(k);
  }
  // The value in a row's cells (SymRows::cellsOf of the table's own rows), for a caller
  // that reads several tables of one key and finds its row once.
  [[gnu::always_inline]] V* findInRow(const uint32_t* cells) {
    return cells[col_] != 0 ? &at(cells[col_] - 1) : nullptr;
  }
  [[gnu::always_inline]] const V* findInRow(const uint32_t* cells) const {
    return cells[col_] != 0 ? &at(cells[col_] - 1) : nullptr;
  }
  // k's value, a default V inserted when absent, for a caller that found k's row once
  // (`cells`: SymRows::cellsOf(k) of the table's own rows); an insertion that gives k a
  // row sets `cells` to it. Only for a table that shares rows.
  [[gnu::always_inline]] V& inRow(Sym k, uint32_t*& cells) {
    const uint32_t s = cells[col_];
    if (s != 0) [[likely]]
      return at(s - 1);
    V& v = insert(k);
    cells = rows_->cellsOf(k);
    return v;
  }
  // Asks for k's value ahead of its use (its slot is read now), so that the misses of
  // several tables overlap instead of coming one after another.
  [[gnu::always_inline]] void prefetch(Sym k) const {
    const uint32_t s = *slotOf(k);
    if (s != 0) __builtin_prefetch(&at(s - 1));
  }
  // Inserts a default V when absent.
  [[gnu::always_inline]] V& operator[](Sym k) {
    const uint32_t s = *slotOf(k);
    if (s != 0) [[likely]]
      return at(s - 1);
    return insert(k);
  }
  bool erase(Sym k) {
    uint32_t* s = slotOf(k);
    if (*s == 0) return false;
    const uint32_t pos = *s - 1;
    *s = 0;
    if (rows_) rows_->leave(k, rows_->find(k));
    // Emptied in place: containers keep their storage for the key that gets it next.
    V& v = at(pos);
    if constexpr (requires(V & x) { x.clear(); }) v.clear();
    else v = V();
    spare_.push_back(pos);
    --count_;
    return true;
  }
  // Removes the entry and hands its value over.
  std::optional<V> take(Sym k) {
    V* p = find(k);
    if (!p) return std::nullopt;
    std::optional<V> v(std::move(*p));
    erase(k);
    return v;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Keeps the shared row numbering, if any (giving back the rows of its entries).
  void clear() {
    if (rows_ && count_ != 0)
      rows_->forEach([&](Sym k, uint32_t row) {
        uint32_t& s = rows_->cells(row)[col_];
        if (s == 0) return;
        s = 0;
        rows_->leave(k, row);
      });
    if (slots_ && count_ != 0)
      for (size_t k = 0; k < slots_->size(); ++k) *slots_->slotOf(static_cast<Sym>(k), col_) = 0;
    slot_ = Index();
    std::vector<std::unique_ptr<V[]>>().swap(chunks_);
    std::vector<uint32_t>().swap(spare_);
    used_ = 0;
    count_ = 0;
  }
  // Visits present entries in id order: f(Sym, V&).
  template <class F>
  void forEach(F&& f) {
    visit([&](Sym k, uint32_t pos) { f(k, at(pos)); });
  }
  template <class F>
  void forEach(F&& f) const {
    visit([&](Sym k, uint32_t pos) { f(k, at(pos)); });
  }
  std::vector<Sym> keys() const {
    std::vector<Sym> k;
    k.reserve(count_);
    visit([&](Sym key, uint32_t) { k.push_back(key); });
    return k;
  }

 private:
  // About 8 KB of values per chunk, a power of two of them so that a position splits with
  // a shift and a mask.
  static constexpr uint32_t kChunkShift = std::bit_width(std::max<size_t>(8192 / sizeof(V), 4)) - 1;
  static constexpr uint32_t kChunkMask = (1u << kChunkShift) - 1;

  V& at(uint32_t pos) { return chunks_[pos >> kChunkShift][pos & kChunkMask]; }
  const V& at(uint32_t pos) const { return chunks_[pos >> kChunkShift][pos & kChunkMask]; }
  // Where k's slot is: in the table's column of k's row or of the shared slots, or at k in
  // an index of its own;
  // a cell that reads 0 and is never written (the empty row's, noSlot_) when k has no row
  // or lies beyond the index, so that a lookup tests nothing else.
  [[gnu::always_inline]] uint32_t* slotOf(Sym k) const {
    if (rows_) return rows_->cellsOf(k) + col_;
    if (k < slot_.size()) return &slot_[k];
    // A table in shared slots has no index of its own: its lookups come here, and those of
    // a table with its own index only once they are beyond it.
    return slots_ ? slots_->slotOf(k, col_) : &noSlot_;
  }
  // f(Sym, position of its value) for every entry, in symbol order.
  template <class F>
  void visit(F&& f) const {
    if (count_ == 0) return;
    if (rows_) {
      rows_->forEach([&](Sym k, uint32_t row) {
        const uint32_t s = rows_->cells(row)[col_];
        if (s != 0) f(k, s - 1);
      });
      return;
    }
    if (slots_) {
      for (size_t i = 0; i < slots_->size(); ++i)
        if (const uint32_t s = *slots_->slotOf(static_cast<Sym>(i), col_); s != 0) f(static_cast<Sym>(i), s - 1);
      return;
    }
    for (size_t i = 0; i < slot_.size(); ++i)
      if (slot_[i] != 0) f(static_cast<Sym>(i), slot_[i] - 1);
  }
  // The entry of a key that has none: kept out of line, so that the lookup of an entry
  // that exists (nearly every call of operator[]) stays short.
  [[gnu::noinline]] V& insert(Sym k) {
    uint32_t* s;
    if (rows_) {
      s = rows_->cells(rows_->enter(k)) + col_;
    } else if (slots_) {
      s = slots_->slotFor(k, col_);
    } else {
      if (k >= slot_.size()) growSlots(k);
      s = &slot_[k];
    }
    const uint32_t pos = allocate();
    *s = pos + 1;
    ++count_;
    return at(pos);
  }
  // A position for a new entry's value, which reads as a default V.
  uint32_t allocate() {
    if (!spare_.empty()) {
      const uint32_t pos = spare_.back();
      spare_.pop_back();
      return pos;
    }
    if ((used_ & kChunkMask) == 0) chunks_.push_back(std::make_unique<V[]>(size_t{1} << kChunkShift));
    return used_++;
  }
  void growSlots(uint32_t k) {
    // Reserved first, so the index is grown by half rather than doubled.
    const size_t n = std::max<size_t>(size_t{k} + 1, slot_.size() * 3 / 2 + 8);
    Index grown;
    grown.data = std::make_unique<uint32_t[]>(n);  // zeroed
    if (slot_.size() != 0) std::memcpy(grown.data.get(), slot_.data.get(), slot_.size() * sizeof(uint32_t));
    grown.n = n;
    slot_ = std::move(grown);
  }

  // The index: its length kept beside its data, so that a lookup reads one word for it.
  struct Index {
    std::unique_ptr<uint32_t[]> data;
    size_t n = 0;
    Index() = default;
    Index(Index&& o) noexcept : data(std::move(o.data)), n(std::exchange(o.n, 0)) {}
    Index& operator=(Index&& o) noexcept {
      data = std::move(o.data);
      n = std::exchange(o.n, 0);
      return *this;
    }
    size_t size() const { return n; }
    uint32_t& operator[](size_t i) const { return data[i]; }
  };
  // Per symbol, in a table of its own numbering: 0 when it has no entry, else its value's
  // position + 1.
  Index slot_;
  SymRows* rows_ = nullptr;    // the shared row numbering, or none
  SymSlots* slots_ = nullptr;  // the shared slots, or none
  uint32_t col_ = 0;           // the table's cell in each of those rows (or slots)
  static inline uint32_t noSlot_ = 0;
  std::vector<std::unique_ptr<V[]>> chunks_;
  std::vector<uint32_t> spare_;  // positions of erased entries' values, emptied
  uint32_t used_ = 0;            // positions handed out so far
  size_t count_ = 0;
};

}  // namespace quantrel
