// The distinct bind lists of a trace, each stored once as a packed run of bytes in blocks
// that never move, found by its id through an open-addressing index. A list is read back
// as a view; a stored list is never changed in place (a new list under the same id is
// appended and takes its place), so a view stays valid as long as the store.
#pragma once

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

// A stored list: the element count, then per element its type, its value's length and the
// value's bytes (unaligned, read with memcpy).
class BindListView {
 public:
  class iterator {
   public:
    explicit iterator(const char* p, uint32_t left) : p_(p), left_(left) {}
    BindElemView operator*() const {
      BindElemView e;
      uint32_t len;
      std::memcpy(&e.dty, p_, sizeof e.dty);
      std::memcpy(&len, p_ + 4, sizeof len);
      e.value = std::string_view(p_ + 8, len);
      return e;
    }
    iterator& operator++() {
      uint32_t len;
      std::memcpy(&len, p_ + 4, sizeof len);
      p_ += 8 + len;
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
    auto it = begin();
    for (const auto& e : list) {
      if (!(*it == e)) return false;
      ++it;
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

 private:
  const char* rec_;
};

class BindListStore {
 public:
  size_t size() const { return lists_.size(); }
  bool empty() const { return lists_.empty(); }
  bool contains(int64_t id) const { return locate(id) != kNone; }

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
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t s = intHash(static_cast<uint64_t>(id)) & mask;; s = (s + 1) & mask) {
      const uint32_t v = slots_[s];
      if (v == 0) return kNone;
      if (idOf(lists_[v - 1]) == id) return v - 1;
    }
  }
  void place(size_t pos) {
    const size_t mask = slots_.size() - 1;
    size_t s = intHash(static_cast<uint64_t>(idOf(lists_[pos]))) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(pos + 1);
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
    for (const auto& e : list) bytes += 8 + e.value.size();
    char* rec = reserve(bytes);
    char* p = rec;
    const uint32_t n = static_cast<uint32_t>(list.size());
    std::memcpy(p, &id, 8);
    std::memcpy(p + 8, &n, 4);
    p += BindListView::kHeader;
    for (const auto& e : list) {
      const int32_t dty = e.dty;
      const uint32_t len = static_cast<uint32_t>(e.value.size());
      std::memcpy(p, &dty, 4);
      std::memcpy(p + 4, &len, 4);
      if (len) std::memcpy(p + 8, e.value.data(), len);
      p += 8 + len;
    }
    return rec;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0, room_ = 0;      // bytes used and held in the last block
  std::vector<const char*> lists_;  // each list's record, in the order of first storing
  std::vector<uint32_t> slots_;     // list position + 1; 0 is a free slot
};

// The distinct bind sets of one statement: list id -> its figures. The entries lie in one
// vector in the order they came, found by a scan while there are few and through an
// open-addressing index beyond that. Most tables are filled once and kept to the end, so
// the vector grows by a quarter at a time, not by doubling, and the index stays at most
// three quarters full. Its interface is the part of FlatMap that the analysis, the report
// and the moves of statement data use. Inserting may move the entries: do not keep a
// reference to one across an insertion.
class BindSetTable {
 public:
  using key_type = int64_t;
  using mapped_type = BindSetData;
  using value_type = std::pair<int64_t, BindSetData>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    std::vector<value_type>().swap(items_);
    std::vector<uint32_t>().swap(index_);
  }
  void swap(BindSetTable& o) noexcept {
    items_.swap(o.items_);
    index_.swap(o.index_);
  }

  iterator find(int64_t id) {
    size_t i = locate(id);
    return i == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(i);
  }
  const_iterator find(int64_t id) const {
    size_t i = locate(id);
    return i == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(i);
  }
  size_t count(int64_t id) const { return locate(id) == kNone ? 0 : 1; }
  bool contains(int64_t id) const { return locate(id) != kNone; }
  const BindSetData& at(int64_t id) const {
    size_t i = locate(id);
    if (i == kNone) throw std::out_of_range("BindSetTable::at");
    return items_[i].second;
  }
  BindSetData& operator[](int64_t id) { return try_emplace(id).first->second; }
  std::pair<iterator, bool> try_emplace(int64_t id) {
    size_t i = locate(id);
    if (i != kNone) return {items_.begin() + static_cast<std::ptrdiff_t>(i), false};
    if (items_.size() == items_.capacity()) items_.reserve(items_.size() + items_.size() / 4 + 2);
    items_.emplace_back(id, BindSetData{});
    added();
    return {items_.end() - 1, true};
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kLinear = 8;  // entries searched without the index

  size_t locate(int64_t id) const {
    if (index_.empty()) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == id) return i;
      return kNone;
    }
    const size_t mask = index_.size() - 1;
    for (size_t s = intHash(static_cast<uint64_t>(id)) & mask;; s = (s + 1) & mask) {
      const uint32_t v = index_[s];
      if (v == 0) return kNone;
      if (items_[v - 1].first == id) return v - 1;
    }
  }
  void place(size_t pos) {
    const size_t mask = index_.size() - 1;
    size_t s = intHash(static_cast<uint64_t>(items_[pos].first)) & mask;
    while (index_[s] != 0) s = (s + 1) & mask;
    index_[s] = static_cast<uint32_t>(pos + 1);
  }
  // The entry just appended: index it once the table outgrows the scan.
  void added() {
    const size_t n = items_.size();
    if (n <= kLinear) return;
    if (n * 4 > index_.size() * 3) {
      size_t slots = 16;
      while (n * 4 > slots * 3) slots *= 2;
      index_.assign(slots, 0u);
      for (size_t i = 0; i < n; ++i) place(i);
      return;
    }
    place(n - 1);
  }

  std::vector<value_type> items_;
  std::vector<uint32_t> index_;  // entry position + 1; 0 is a free slot
};

}  // namespace quantrel
