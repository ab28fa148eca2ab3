// The distinct bind lists of a trace, each stored once as a packed run of bytes in blocks
// that never move, found by its id through an open-addressing index. A list is read back
// as a view; a stored list is never changed in place (a new list under the same id is
// appended and takes its place), so a view stays valid as long as the store.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/records.h"
#include "analysis/symbols.h"

namespace quantrel {

// One element of a stored list: its data type and its value as the trace gave it.
struct BindElemView {
  int32_t dty = -1;
  std::string_view value;
  bool operator==(const BindElemView& o) const { return dty == o.dty && value == o.value; }
  bool operator==(const BindElem& o) const { return dty == o.dty && value == o.value; }
};

// A stored list: its id and element count, then per element its type, its value's length
// and the value's bytes. A type from -1 to 253 takes one byte (the type + 1); any other is
// the byte 255 and the type's four bytes. The length takes seven bits a byte, lowest first,
// the top bit telling that another byte follows. Most elements so need two bytes besides
// their value.
class BindListView {
 public:
  class iterator {
   public:
    explicit iterator(const char* p, uint32_t left) : p_(p), left_(left) {}
    BindElemView operator*() const {
      BindElemView e;
      decode(p_, e);
      return e;
    }
    iterator& operator++() {
      BindElemView e;
      p_ = decode(p_, e);
      --left_;
      return *this;
    }
    bool operator==(const iterator& o) const { return left_ == o.left_; }

   private:
    const char* p_;
    uint32_t left_;
  };

  explicit BindListView(const char* record) : rec_(record) {}
  size_t size() const {
    uint32_t n;
    std::memcpy(&n, rec_ + 8, sizeof n);
    return n;
  }
  bool empty() const { return size() == 0; }
  iterator begin() const { return iterator(rec_ + kHeader, static_cast<uint32_t>(size())); }
  iterator end() const { return iterator(nullptr, 0); }

  // Equal in count, order, types and values.
  template <class List>
  bool equals(const List& list) const {
    if (list.size() != size()) return false;
    const char* p = rec_ + kHeader;
    BindElemView mine;
    for (const auto& e : list) {
      p = decode(p, mine);  // each element read once
      if (!(mine == e)) return false;
    }
    return true;
  }
  std::vector<BindElem> toVector() const {
    std::vector<BindElem> out;
    out.reserve(size());
    for (BindElemView e : *this) out.push_back(BindElem{e.dty, std::string(e.value)});
    return out;
  }

  static constexpr size_t kHeader = 12;  // the id (8 bytes), the element count (4)
  static constexpr unsigned char kTypeFollows = 255;

  // The bytes that store an element of type `dty` and a value of `len` bytes.
  static size_t elementBytes(int32_t dty, size_t len) {
    size_t n = (dty >= -1 && dty <= 253 ? 1 : 5) + len;
    do {
      ++n;
      len >>= 7;
    } while (len);
    return n;
  }
  static char* encode(char* p, int32_t dty, std::string_view value) {
    if (dty >= -1 && dty <= 253) {
      *p++ = static_cast<char>(dty + 1);
    } else {
      *p++ = static_cast<char>(kTypeFollows);
      std::memcpy(p, &dty, 4);
      p += 4;
    }
    size_t len = value.size();
    do {
      unsigned char b = len & 0x7F;
      len >>= 7;
      if (len) b |= 0x80;
      *p++ = static_cast<char>(b);
    } while (len);
    if (!value.empty()) std::memcpy(p, value.data(), value.size());
    return p + value.size();
  }
  // Reads the element at `p` into `e`; where the next one starts.
  static const char* decode(const char* p, BindElemView& e) {
    const unsigned char t = static_cast<unsigned char>(*p++);
    if (t == kTypeFollows) {
      std::memcpy(&e.dty, p, 4);
      p += 4;
    } else {
      e.dty = static_cast<int32_t>(t) - 1;
    }
    size_t len = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = static_cast<unsigned char>(*p++);
      len |= static_cast<size_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    e.value = std::string_view(p, len);
    return p + len;
  }

 private:
  const char* rec_;
};

// An index slot of the store and of the tables below holds an entry's position + 1 in its
// low bits (0 is a free slot) and, in the bits that the position does not need, a tag from
// the top of the id's hash: a probe passes over the slot of another id without reading that
// id's entry, which is most often the one memory access of the probe that misses the cache.
// A position + 1 is always below the slot count (the index is at most 3/4 full), so it
// needs log2(slot count) bits at most; the tag takes what the slot's width leaves.
struct SlotTag {
  uint32_t posMask;  // the bits of the position + 1
  uint32_t tag;      // the id's tag, shifted into place
  SlotTag(uint64_t hash, size_t slotCount, unsigned width) {
    const unsigned posBits = std::min<unsigned>(static_cast<unsigned>(std::countr_zero(slotCount)), width);
    posMask = static_cast<uint32_t>((uint64_t{1} << posBits) - 1);
    tag = posBits >= width ? 0 : static_cast<uint32_t>((hash >> (64 - (width - posBits))) << posBits);
  }
  // The position in slot value `v` when it may be the id's (0 for a slot of another id).
  uint32_t candidate(uint32_t v) const { return (v & ~posMask) == tag ? v & posMask : 0; }
  uint32_t slot(uint32_t pos) const { return (pos + 1) | tag; }
};

class BindListStore {
 public:
  size_t size() const { return lists_.size(); }
  bool empty() const { return lists_.empty(); }
  bool contains(int64_t id) const { return locate(id) != kNone; }

  // Asks for the index slot where `id` is looked up first; reads nothing.
  void prefetch(int64_t id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[intHash(static_cast<uint64_t>(id)) & (slots_.size() - 1)]);
  }

  // The steps that follow prefetch(id), each some time after the one before so that what
  // it reads is at hand: the list's position, read from the index slots (that of the first
  // candidate of the id: a guess for a prefetch, never an answer; 0 for none, else the
  // position + 1), the place of its address, and from there the list itself.
  uint32_t likelyPosition(int64_t id) const {
    return probe(id, [](uint32_t) { return true; });
  }
  const char* const* placeOf(uint32_t position) const {
    return position != 0 && position <= lists_.size() ? &lists_[position - 1] : nullptr;
  }
  const char* listAt(uint32_t position) const {
    const char* const* place = placeOf(position);
    return place ? *place : nullptr;
  }

  std::optional<BindListView> find(int64_t id) const {
    size_t i = locate(id);
    if (i == kNone) return std::nullopt;
    return BindListView(lists_[i]);
  }

  BindListView at(int64_t id) const {
    size_t i = locate(id);
    if (i == kNone) throw std::out_of_range("BindListStore::at");
    return BindListView(lists_[i]);
  }

  // Stores `list` (elements with .dty and .value) under `id`. A list already stored under
  // the id stays when it is equal, and is replaced otherwise.
  template <class List>
  void put(int64_t id, const List& list) {
    size_t i = locate(id);
    if (i != kNone) {
      if (BindListView(lists_[i]).equals(list)) return;
      lists_[i] = append(id, list);
      return;
    }
    lists_.push_back(append(id, list));
    added();
  }
  void put(int64_t id, std::initializer_list<BindElem> list) { put(id, std::vector<BindElem>(list)); }

  // Every list with its id, in the order the ids were first stored.
  template <class F>
  void forEach(F&& f) const {
    for (const char* rec : lists_) {
      int64_t id;
      std::memcpy(&id, rec, sizeof id);
      f(id, BindListView(rec));
    }
  }

  void clear() {
    blocks_.clear();
    lists_.clear();
    slots_.clear();
    used_ = room_ = 0;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kBlock = 64 * 1024;

  static int64_t idOf(const char* rec) {
    int64_t id;
    std::memcpy(&id, rec, sizeof id);
    return id;
  }
  size_t locate(int64_t id) const {
    const uint32_t c = probe(id, [&](uint32_t candidate) { return idOf(lists_[candidate - 1]) == id; });
    return c != 0 ? c - 1 : kNone;
  }
  // The first slot of id's probe sequence whose tag fits id and whose position + 1 `accept`
  // takes: that position + 1, or 0 at an empty slot (the index is never full).
  template <class Accept>
  uint32_t probe(int64_t id, Accept accept) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    const uint64_t h = intHash(static_cast<uint64_t>(id));
    const SlotTag t(h, slots_.size(), 32);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t v = slots_[s];
      if (v == 0) return 0;
      if (const uint32_t c = t.candidate(v); c != 0 && accept(c)) return c;
    }
  }
  void place(size_t pos) {
    const size_t mask = slots_.size() - 1;
    const uint64_t h = intHash(static_cast<uint64_t>(idOf(lists_[pos])));
    size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = SlotTag(h, slots_.size(), 32).slot(static_cast<uint32_t>(pos));
  }
  // The list just appended: index it, growing the index to keep it at most 3/4 full.
  void added() {
    const size_t n = lists_.size();
    if (n * 4 > slots_.size() * 3) {
      slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0u);
      for (size_t i = 0; i < n; ++i) place(i);
      return;
    }
    place(n - 1);
  }

  // Room for `bytes` in the current block, or a new block (a list larger than a block gets
  // one of its own size).
  char* reserve(size_t bytes) {
    if (bytes > room_ - used_) {
      const size_t size = bytes > kBlock ? bytes : kBlock;
      blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
      used_ = 0;
      room_ = size;
    }
    char* p = blocks_.back().get() + used_;
    used_ += bytes;
    return p;
  }
  template <class List>
  const char* append(int64_t id, const List& list) {
    size_t bytes = BindListView::kHeader;
    for (const auto& e : list) bytes += BindListView::elementBytes(e.dty, e.value.size());
    char* rec = reserve(bytes);
    char* p = rec;
    const uint32_t n = static_cast<uint32_t>(list.size());
    std::memcpy(p, &id, 8);
    std::memcpy(p + 8, &n, 4);
    p += BindListView::kHeader;
    for (const auto& e : list) p = BindListView::encode(p, e.dty, e.value);
    return rec;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0, room_ = 0;      // bytes used and held in the last block
  std::vector<const char*> lists_;  // each list's record, in the order of first storing
  std::vector<uint32_t> slots_;     // list position + 1 and a tag (SlotTag); 0 is a free slot
};

// The distinct bind sets of one statement: list id -> its figures. A table is one pointer
// to one heap block: a head, the entries in the order they came, and, beyond eight entries
// (found by a scan while there are fewer), an open-addressing index kept at most three
// quarters full. An entry takes 20 bytes: the id in two halves and the three figures in
// 32 bits each; figures that do not fit (negative, or 2^32 and above) are kept whole in a
// side list that the entry points to. Most tables are filled once and kept to the end, so
// the block grows by a quarter at a time, not by doubling. Entries are read as values;
// operator[] gives a handle that adds to or sets one entry. Its interface is the part of
// a map that the analysis, the report and the moves of statement data use.
class BindSetTable {
 public:
  using value_type = std::pair<int64_t, BindSetData>;

  // Entries as values, in the order they came.
  class const_iterator {
   public:
    struct Arrow {
      value_type v;
      const value_type* operator->() const { return &v; }
    };
    const_iterator(const BindSetTable* t, uint32_t pos) : t_(t), pos_(pos) {}
    value_type operator*() const { return {t_->idAt(pos_), t_->dataAt(pos_)}; }
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return pos_ == o.pos_; }

   private:
    const BindSetTable* t_;
    uint32_t pos_;
  };
  using iterator = const_iterator;

  // The entry of one id, to add to or to set; valid while the table has no other insertion.
  class Ref {
   public:
    Ref(BindSetTable* t, uint32_t pos) : t_(t), pos_(pos) {}
    void add(const BindSetData& d) {
      BindSetData v = t_->dataAt(pos_);
      v.add(d);
      t_->setAt(pos_, v);
    }
    Ref& operator=(const BindSetData& d) {
      t_->setAt(pos_, d);
      return *this;
    }
    Ref& operator=(const Ref& o) { return *this = static_cast<BindSetData>(o); }
    operator BindSetData() const { return t_->dataAt(pos_); }

   private:
    BindSetTable* t_;
    uint32_t pos_;
  };

  BindSetTable() = default;
  BindSetTable(const BindSetTable& o) { copyFrom(o); }
  BindSetTable(BindSetTable&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  BindSetTable& operator=(const BindSetTable& o) {
    if (this != &o) {
      BindSetTable copy(o);
      swap(copy);
    }
    return *this;
  }
  BindSetTable& operator=(BindSetTable&& o) noexcept {
    if (this != &o) {
      clear();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~BindSetTable() { clear(); }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  uint32_t size() const { return h_ ? h_->size : 0; }
  bool empty() const { return size() == 0; }
  void clear() {
    if (!h_) return;
    delete h_->wide;
    ::operator delete(h_);
    h_ = nullptr;
  }
  void swap(BindSetTable& o) noexcept { std::swap(h_, o.h_); }

  const_iterator find(int64_t id) const {
    const size_t i = locate(id);
    return i == kNone ? end() : const_iterator(this, static_cast<uint32_t>(i));
  }
  size_t count(int64_t id) const { return locate(id) == kNone ? 0 : 1; }
  bool contains(int64_t id) const { return locate(id) != kNone; }
  BindSetData at(int64_t id) const {
    const size_t i = locate(id);
    if (i == kNone) throw std::out_of_range("BindSetTable::at");
    return dataAt(static_cast<uint32_t>(i));
  }
  // Asks for the block's head; reads nothing but the table's pointer.
  void prefetch() const {
    if (h_) __builtin_prefetch(h_);
  }
  // Asks for where `id` is looked up first (its index slot, or the first entries while the
  // table has no index); reads the head.
  void prefetch(int64_t id) const {
    if (!h_) return;
    if (h_->slots == 0) {
      __builtin_prefetch(entries());
      return;
    }
    const size_t s = intHash(static_cast<uint64_t>(id)) & (h_->slots - 1);
    __builtin_prefetch(indexOf(h_) + s * slotBytes(h_->cap));
  }
  // The entry of `id`, added with no figures when the table has none.
  Ref operator[](int64_t id) {
    const size_t i = locate(id);
    return Ref(this, i != kNone ? static_cast<uint32_t>(i) : append(id));
  }
  // Every set of `o` added to the set of the same id (a missing one starts new).
  void add(const BindSetTable& o) {
    for (uint32_t i = 0; i < o.size(); ++i) (*this)[o.idAt(i)].add(o.dataAt(i));
  }
  // The same, but a set that this table lacks comes in only while it holds fewer than
  // `limit` sets: of the sets of `o` the first ones come in, in their order.
  void add(const BindSetTable& o, size_t limit) {
    for (uint32_t i = 0; i < o.size(); ++i) {
      const int64_t id = o.idAt(i);
      size_t at = locate(id);
      if (at == kNone) {
        if (size() >= limit) continue;
        at = append(id);
      }
      Ref(this, static_cast<uint32_t>(at)).add(o.dataAt(i));
    }
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr uint32_t kLinear = 8;          // entries searched without the index
  static constexpr uint32_t kWide = 0xFFFFFFFFu;  // an entry's count: its figures are in the side list
  struct Head {
    uint32_t size, cap, slots, unused;
    std::vector<BindSetData>* wide;  // figures too large for an entry, or none yet
  };
  struct Packed {
    uint32_t lo, hi;  // the id
    uint32_t count, c, e;
  };

  static Packed* entriesOf(Head* h) { return reinterpret_cast<Packed*>(reinterpret_cast<char*>(h) + sizeof(Head)); }
  // The index follows the entries: a slot holds an entry's position + 1 and a tag (SlotTag),
  // in 16 bits while the block has room for fewer than 65535 entries, else in 32.
  static size_t slotBytes(uint32_t cap) { return cap < 0xFFFF ? 2 : 4; }
  static char* indexOf(Head* h) { return reinterpret_cast<char*>(entriesOf(h) + h->cap); }
  Packed* entries() const { return entriesOf(h_); }
  static size_t blockBytes(uint32_t cap, uint32_t slots) {
    return sizeof(Head) + size_t{cap} * sizeof(Packed) + size_t{slots} * slotBytes(cap);
  }
  static int64_t idOf(const Packed& p) { return static_cast<int64_t>((static_cast<uint64_t>(p.hi) << 32) | p.lo); }
  int64_t idAt(uint32_t pos) const { return idOf(entries()[pos]); }
  BindSetData dataAt(uint32_t pos) const {
    const Packed& p = entries()[pos];
    if (p.count == kWide) return (*h_->wide)[p.c];
    return BindSetData{p.count, p.c, p.e};
  }
  static bool fits(int64_t v) { return v >= 0 && v <= int64_t{0xFFFFFFFF}; }
  void setAt(uint32_t pos, const BindSetData& d) {
    Packed& p = entries()[pos];
    if (p.count == kWide) {
      (*h_->wide)[p.c] = d;
    } else if (fits(d.count) && d.count != kWide && fits(d.c) && fits(d.e)) {
      p.count = static_cast<uint32_t>(d.count);
      p.c = static_cast<uint32_t>(d.c);
      p.e = static_cast<uint32_t>(d.e);
    } else {
      if (!h_->wide) h_->wide = new std::vector<BindSetData>;
      p.count = kWide;
      p.c = static_cast<uint32_t>(h_->wide->size());
      p.e = 0;
      h_->wide->push_back(d);
    }
  }

  size_t locate(int64_t id) const {
    if (!h_) return kNone;
    const uint32_t lo = static_cast<uint32_t>(static_cast<uint64_t>(id));
    const uint32_t hi = static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32);
    const Packed* e = entries();
    if (h_->slots == 0) {
      for (uint32_t i = 0; i < h_->size; ++i)
        if (e[i].lo == lo && e[i].hi == hi) return i;
      return kNone;
    }
    if (slotBytes(h_->cap) == 2) return probe<uint16_t>(id, lo, hi);
    return probe<uint32_t>(id, lo, hi);
  }
  template <class Slot>
  size_t probe(int64_t id, uint32_t lo, uint32_t hi) const {
    const Packed* e = entries();
    const Slot* idx = reinterpret_cast<const Slot*>(indexOf(h_));
    const size_t mask = h_->slots - 1;
    const uint64_t h = intHash(static_cast<uint64_t>(id));
    const SlotTag t(h, h_->slots, 8 * sizeof(Slot));
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t v = idx[s];
      if (v == 0) return kNone;
      const uint32_t c = t.candidate(v);
      if (c != 0 && e[c - 1].lo == lo && e[c - 1].hi == hi) return c - 1;
    }
  }
  void place(uint32_t pos) {
    if (slotBytes(h_->cap) == 2) placeAs<uint16_t>(pos);
    else placeAs<uint32_t>(pos);
  }
  template <class Slot>
  void placeAs(uint32_t pos) {
    Slot* idx = reinterpret_cast<Slot*>(indexOf(h_));
    const size_t mask = h_->slots - 1;
    const uint64_t h = intHash(static_cast<uint64_t>(idAt(pos)));
    size_t s = h & mask;
    while (idx[s] != 0) s = (s + 1) & mask;
    idx[s] = static_cast<Slot>(SlotTag(h, h_->slots, 8 * sizeof(Slot)).slot(pos));
  }
  // A new block of `cap` entries and `slots` index slots holding the entries so far (the
  // index copied when its form stays, built anew otherwise).
  void reshape(uint32_t cap, uint32_t slots) {
    Head* old = h_;
    h_ = static_cast<Head*>(::operator new(blockBytes(cap, slots)));
    *h_ = Head{old ? old->size : 0, cap, slots, 0, old ? old->wide : nullptr};
    if (!old) return;
    std::memcpy(entries(), entriesOf(old), size_t{old->size} * sizeof(Packed));
    const size_t width = slotBytes(cap);
    if (slots == old->slots && width == slotBytes(old->cap)) {
      std::memcpy(indexOf(h_), indexOf(old), size_t{slots} * width);
    } else if (slots) {
      std::memset(indexOf(h_), 0, size_t{slots} * width);
      for (uint32_t i = 0; i < h_->size; ++i) place(i);
    }
    ::operator delete(old);
  }
  // Appends an entry with no figures for `id`; its position.
  uint32_t append(int64_t id) {
    const uint32_t n = size();
    const uint32_t cap = h_ ? h_->cap : 0, slots = h_ ? h_->slots : 0;
    const uint32_t newCap = n == cap ? cap + cap / 4 + 2 : cap;
    uint32_t newSlots = slots;
    const uint64_t m = uint64_t{n} + 1;
    if (m > kLinear && m * 4 > uint64_t{slots} * 3) {
      newSlots = slots ? slots : 16;
      while (m * 4 > uint64_t{newSlots} * 3) newSlots *= 2;
    }
    if (newCap != cap || newSlots != slots) reshape(newCap, newSlots);
    entries()[n] = Packed{static_cast<uint32_t>(static_cast<uint64_t>(id)),
                          static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32), 0, 0, 0};
    h_->size = n + 1;
    if (h_->slots) place(n);
    return n;
  }
  void copyFrom(const BindSetTable& o) {
    if (!o.h_) return;
    const size_t bytes = blockBytes(o.h_->cap, o.h_->slots);
    h_ = static_cast<Head*>(::operator new(bytes));
    std::memcpy(static_cast<void*>(h_), o.h_, bytes);
    h_->wide = o.h_->wide ? new std::vector<BindSetData>(*o.h_->wide) : nullptr;
  }

  Head* h_ = nullptr;
};

}  // namespace quantrel
