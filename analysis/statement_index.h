// The two lookups that identify a statement by its text: the key of each distinct
// (normalised) statement or RPC text, and the (first key, folded key) pairs already listed
// as similar statements. Both are open-addressing tables with the hash kept in the slot, so
// that a miss costs one probe of a flat array and a hit compares the bytes once; the texts
// lie in large shared blocks instead of one heap string each. Nothing here is ever erased.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/symbols.h"

namespace quantrel {

// Text -> Sym; a text once added keeps its key.
class TextKeyIndex {
 public:
  // The key of `text`, or nullptr.
  const Sym* find(std::string_view text) const {
    size_t slot;
    return lookup(text, textHash(text), slot) ? &slots_[slot].key : nullptr;
  }
  size_t count(std::string_view text) const { return find(text) ? 1 : 0; }
  // Adds `text` with `key` unless it is there already; true when added.
  bool emplace(std::string_view text, Sym key) {
    const uint64_t h = textHash(text);
    size_t slot;
    if (lookup(text, h, slot)) return false;
    slots_[slot] = Slot{h, texts_.keep(text), static_cast<uint32_t>(text.size()), key};
    ++size_;
    if ((size_ + 1) * 2 > slots_.size()) grow();
    return true;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* text = nullptr;  // nullptr: free
    uint32_t len = 0;
    Sym key = kNoSym;
  };

  bool lookup(std::string_view s, uint64_t h, size_t& slot) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& e = slots_[i];
      if (e.text == nullptr) {
        slot = i;
        return false;
      }
      if (e.hash == h && e.len == s.size() && std::memcmp(e.text, s.data(), s.size()) == 0) {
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
      size_t i = e.hash & mask;
      while (slots_[i].text != nullptr) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(64);
  size_t size_ = 0;
  TextStore<256 * 1024> texts_;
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
