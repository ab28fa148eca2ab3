// Interned texts and the dense maps keyed by them.
// Statement keys, cursor tokens and similar texts are interned once per trace line into a
// small integer (Sym); every per-statement table is then a vector indexed by that integer,
// so a call line costs one hash lookup instead of a dozen. Iteration order is id order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quantrel {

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

// Owns the bytes of every interned text; names stay valid for the table's life.
class SymTable {
 public:
  Sym intern(std::string_view s) {
    auto it = index_.find(s);
    if (it != index_.end()) return it->second;
    store_.emplace_back(s);
    Sym id = static_cast<Sym>(names_.size());
    names_.push_back(store_.back());
    index_.emplace(names_.back(), id);
    return id;
  }
  std::optional<Sym> find(std::string_view s) const {
    auto it = index_.find(s);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  std::string_view name(Sym id) const { return names_[id]; }
  size_t size() const { return names_.size(); }

 private:
  std::deque<std::string> store_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, Sym> index_;
};

// Map Sym -> V as a vector with presence flags. "Has no entry" matters to the analysis,
// so presence is explicit; a missing entry reads as a default-constructed V.
template <class V>
class SymMap {
 public:
  bool contains(Sym k) const { return k < has_.size() && has_[k]; }
  V* find(Sym k) { return contains(k) ? &vals_[k] : nullptr; }
  const V* find(Sym k) const { return contains(k) ? &vals_[k] : nullptr; }
  // Inserts a default V when absent.
  V& operator[](Sym k) {
    if (k >= has_.size()) {
      size_t n = std::max<size_t>(k + 1, has_.size() * 3 / 2 + 8);
      has_.resize(n, 0);
      vals_.resize(n);
    }
    if (!has_[k]) {
      has_[k] = 1;
      ++count_;
    }
    return vals_[k];
  }
  bool erase(Sym k) {
    if (!contains(k)) return false;
    has_[k] = 0;
    vals_[k] = V();
    --count_;
    return true;
  }
  // Removes the entry and hands its value over.
  std::optional<V> take(Sym k) {
    if (!contains(k)) return std::nullopt;
    std::optional<V> v(std::move(vals_[k]));
    erase(k);
    return v;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    has_.clear();
    vals_.clear();
    count_ = 0;
  }
  // Visits present entries in id order: f(Sym, V&).
  template <class F>
  void forEach(F&& f) {
    for (size_t i = 0; i < has_.size(); ++i)
      if (has_[i]) f(static_cast<Sym>(i), vals_[i]);
  }
  template <class F>
  void forEach(F&& f) const {
    for (size_t i = 0; i < has_.size(); ++i)
      if (has_[i]) f(static_cast<Sym>(i), vals_[i]);
  }
  std::vector<Sym> keys() const {
    std::vector<Sym> k;
    k.reserve(count_);
    for (size_t i = 0; i < has_.size(); ++i)
      if (has_[i]) k.push_back(static_cast<Sym>(i));
    return k;
  }

 private:
  std::vector<uint8_t> has_;
  std::vector<V> vals_;
  size_t count_ = 0;
};

}  // namespace quantrel
