// The call graph's pending values, (depth, statement) -> value, in one open-addressed block:
// a lookup reads one slot where a node-based map read a bucket and then a node, and a
// statement header can ask for the slot of its coming call without waiting for anything.
// Erasing leaves the other entries where they are (a value reached before stays valid until
// the next insertion); only an insertion may move entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/records.h"

namespace quantrel {

class CGPendingTable {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of `k`, made (zero) when absent, and whether it was made.
  std::pair<CGDataValue*, bool> tryEmplace(CGChildrenKey k) {
    if ((size_ + erased_ + 1) * 4 > slots_.size() * 3) rehash();
    size_t free = kNone;
    for (size_t i = home(k);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.state == kEmpty) {
        if (free == kNone) free = i;
        break;
      }
      if (s.state == kErased) {
        if (free == kNone) free = i;
      } else if (s.key == k) {
        return {&s.value, false};
      }
    }
    Slot& s = slots_[free];
    if (s.state == kErased) --erased_;
    s.state = kFull;
    s.key = k;
    s.value = CGDataValue{};
    ++size_;
    return {&s.value, true};
  }

  CGDataValue* find(CGChildrenKey k) {
    Slot* s = slotOf(k);
    return s ? &s->value : nullptr;
  }

  bool erase(CGChildrenKey k) {
    Slot* s = slotOf(k);
    if (!s) return false;
    s->state = kErased;
    --size_;
    ++erased_;
    return true;
  }

  // Asks for the slot where `k` would be found first; reads nothing.
  void prefetch(CGChildrenKey k) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(k)]);
  }

 private:
  static constexpr uint8_t kEmpty = 0, kFull = 1, kErased = 2;
  static constexpr size_t kNone = SIZE_MAX;
  struct Slot {
    CGChildrenKey key;
    CGDataValue value;
    uint8_t state = kEmpty;
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t home(CGChildrenKey k) const {
    // Fibonacci hashing of the key's hash: neighbouring statement numbers spread out.
    const uint64_t h = static_cast<uint64_t>(CGChildrenKeyHash{}(k)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h >> 32) & mask();
  }
  Slot* slotOf(CGChildrenKey k) {
    if (size_ == 0) return nullptr;
    for (size_t i = home(k);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.state == kEmpty) return nullptr;
      if (s.state == kFull && s.key == k) return &s;
    }
  }
  // Room for the live entries at most half full, the erased ones dropped.
  void rehash() {
    size_t n = 16;
    while (n < (size_ + 1) * 2) n *= 2;
    std::vector<Slot> old(n);
    old.swap(slots_);
    erased_ = 0;
    for (const Slot& s : old) {
      if (s.state != kFull) continue;
      size_t i = home(s.key);
      while (slots_[i].state != kEmpty) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t erased_ = 0;  // slots of erased entries: they end a probe only at a rehash
};

}  // namespace quantrel
