// Record types of the analysis: one parsed trace line each (…Line), and the accumulated
// totals that the analysis object's maps hold (…Record and friends).
// Line records hold views into the line they were parsed from: use them before the next line.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/symbols.h"

namespace quantrel {

inline constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Counters wrap modulo 2^32 / 2^64 like two's-complement hardware; done unsigned so that
// the wrap is defined behaviour.
inline void add32(int32_t& a, int64_t b) {
  a = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}
inline void sub32(int32_t& a, int64_t b) {
  a = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(static_cast<uint64_t>(b)));
}
inline void add64(int64_t& a, int64_t b) {
  a = static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline void sub64(int64_t& a, int64_t b) {
  a = static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrapSub64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrapAdd64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline constexpr std::string_view kNA = "n/a";

// ---- line records -------------------------------------------------------------------

struct PICLine {
  std::string_view cursor;
  int32_t len = 0;
  int32_t dep = 0;
  int64_t uid = 0;
  int32_t oct = 0;
  int64_t lid = 0;
  int64_t tim = 0;
  std::string_view hv;
  std::string_view ad;
  std::string_view sqlid;
};

struct PELine {
  std::string_view cursor;
  int32_t len = 0;
  int32_t dep = 0;
  int64_t uid = 0;
  int32_t oct = 0;
  int64_t lid = 0;
  int64_t tim = 0;
  int32_t err = 0;
};

struct PEFLine {
  std::string_view cursor;
  int64_t c = 0;
  int64_t e = 0;
  int32_t p = 0;
  int32_t cr = 0;
  int32_t cu = 0;
  int32_t mis = 0;
  int32_t r = 0;
  int32_t dep = 0;
  int32_t og = 0;
  int64_t plh = 0;
  int64_t tim = 0;
};

struct LOBLine {
  std::string_view cursor;
  std::string_view lobCall;
  int64_t c = 0;
  int64_t e = 0;
  int32_t p = 0;
  int32_t cr = 0;
  int32_t cu = 0;
  int64_t tim = 0;
};

struct WLine {
  std::string_view cursor;
  std::string_view nam;
  int64_t ela = 0;
  std::string_view p1;
  std::string_view p2;
  std::string_view p3;
  int64_t obj = 0;
  int64_t tim = 0;
};

struct ERRORLine {
  std::string_view cursor;
  int32_t err = 0;
};

struct STATLine {
  std::string_view cursor;
  int32_t id = 0;
  int64_t cnt = 0;
  int32_t pid = 0;
  int32_t pos = 0;
  int64_t obj = 0;
  std::string_view op;
  int64_t cr = 0, pr = 0, pw = 0, str = 0, time = 0, cost = 0, size = 0, card = 0;
  int64_t statVersion = 0;
};

// One row of an execution plan, kept from a STAT line.
struct PlanLine {
  int32_t id = 0;
  int64_t cnt = 0;
  int32_t pid = 0;
  int32_t pos = 0;
  int64_t obj = 0;
  std::string op;
  int64_t cr = 0, pr = 0, pw = 0, str = 0, time = 0, cost = 0, size = 0, card = 0;
  int64_t statVersion = 0;

  // Plans are compared by shape only: id, parent, object and operation.
  bool operator==(const PlanLine& o) const {
    return id == o.id && pid == o.pid && obj == o.obj && op == o.op;
  }

  // Adds the row count of `from`, and the statistics that a row of form `form` carries
  // (the caller says whose form decides): forms 7 and 8 sum everything but str and keep
  // the running midpoint of the cardinalities (10, 20, 30 give 22, as the report has
  // always shown it), forms 4 and 5 sum the block, read, write and time figures, other
  // forms only the rows. str always keeps the first run's value.
  void addStatistics(const PlanLine& from, int64_t form);
};

// ---- accumulated records ------------------------------------------------------------

struct PlanRecord {
  int32_t count = 1;
  std::vector<PlanLine> lines;
};

struct PICRecord {
  int32_t dep = 0;
  int64_t uid = 0;
  int32_t oct = 0;
  int64_t lid = 0;
  std::string sqlid;
};

struct PERecord {
  int32_t len = 0;
  int32_t dep = 0;
  int64_t uid = 0;
  int32_t oct = 0;
  int64_t lid = 0;
  int32_t err = 0;
};

struct PEFRecord {
  int64_t c = 0, e = 0;
  int32_t p = 0, cr = 0, cu = 0;
  int64_t selfC = 0, selfE = 0;
  int32_t selfP = 0, selfCr = 0, selfCu = 0;
  int32_t mis = 0, r = 0;
  int32_t count = 0;
  int64_t minSelfC = kMax64;
  int64_t maxSelfC = kMin64;
};

struct LOBRecord {
  int64_t c = 0, e = 0;
  int32_t p = 0, cr = 0, cu = 0;
  int32_t count = 0;
  int64_t minC = kMax64;
  int64_t maxC = kMin64;
};

struct WRecord {
  int64_t ela = 0;
  int32_t count = 0;
  int64_t minEla = kMax64;
  int64_t maxEla = kMin64;

  // The one rule for combining wait records (transfers, merges, report sums).
  void add(const WRecord& o) {
    add64(ela, o.ela);
    add32(count, o.count);
    if (o.minEla < minEla) minEla = o.minEla;
    if (o.maxEla > maxEla) maxEla = o.maxEla;
  }
  // Adds one wait of the given duration.
  void addWait(int64_t e) {
    add64(ela, e);
    add32(count, 1);
    if (e < minEla) minEla = e;
    if (e > maxEla) maxEla = e;
  }
};

// What the WAIT path needs of an event name, worked out the first time the name is met.
struct WaitEventInfo {
  int64_t id = 0;          // the event id (registered)
  uint8_t detail = 0;      // which detail table the event feeds (waits.cpp)
  bool sqlNetFrom = false; // the name starts with "SQL*Net message from " and is longer
  bool sqlNet = false;     // the name starts with "SQL*Net "
};

struct DepthStatRecord {
  int64_t c = 0, e = 0;
  int32_t p = 0, cr = 0, cu = 0;
  std::vector<Sym> stmtKeys;  // a small set: each key at most once
  void addKey(Sym k) {
    for (Sym s : stmtKeys)
      if (s == k) return;
    stmtKeys.push_back(k);
  }
};

struct CGDataValue {
  int64_t totalEla = 0;
  int64_t selfEla = 0;
  int32_t calls = 0;
};

struct BindElem {
  int32_t dty = -1;
  std::string value = "n/a";
  bool operator==(const BindElem& o) const { return dty == o.dty && value == o.value; }
};

struct BindSetData {
  int64_t count = 0, c = 0, e = 0;
};

struct CE4BindSet {
  int64_t c = 0, e = 0;
};

struct FlatProfile {
  int64_t ela = 0;
  int64_t calls = 0;
  int64_t minEla = kMax64;
  int64_t maxEla = kMin64;
};

struct EventByEla {
  std::string event;
  int64_t ela = 0;
};

// ---- key records --------------------------------------------------------------------

struct CGDataKey {
  int32_t dep = 0;
  Sym stmtKey = kNoSym;
  Sym parentKey = kNoSym;  // the symbol of "n/a" for a root
  bool operator==(const CGDataKey& o) const {
    return dep == o.dep && stmtKey == o.stmtKey && parentKey == o.parentKey;
  }
};

struct CGChildrenKey {
  int32_t dep = 0;
  Sym stmtKey = kNoSym;
  bool operator==(const CGChildrenKey& o) const { return dep == o.dep && stmtKey == o.stmtKey; }
};

struct CGDataKeyHash {
  size_t operator()(const CGDataKey& k) const noexcept {
    uint64_t h = static_cast<uint32_t>(k.dep);
    h = h * 0x9E3779B97F4A7C15ULL ^ k.stmtKey;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.parentKey;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct CGChildrenKeyHash {
  size_t operator()(const CGChildrenKey& k) const noexcept {
    uint64_t h = static_cast<uint32_t>(k.dep);
    h = h * 0x9E3779B97F4A7C15ULL ^ k.stmtKey;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace quantrel
