// Record types of the analysis: one parsed trace line each (…Line), and the accumulated
// totals that the analysis object's maps hold (…Record and friends).
// Line records hold views into the line they were parsed from: use them before the next line.
// Each accumulated record carries its one combining rule (add, and sub where a self part
// needs it): every fold, transfer, merge and report total uses it, so a new field is added
// in one place.
//
// The short names, and the trace lines they come from:
//   PEF        a database call: PARSE, EXEC or FETCH (also UNMAP, SORT UNMAP and RPC EXEC)
//   PIC        "PARSING IN CURSOR", the header of a statement text
//   PE         "PARSE ERROR"
//   LOB        a LOB call (LOBREAD, LOBWRITE, LOBGETLEN, ...)
//   W          "WAIT": one wait event
//   STAT/Plan  one row of an execution plan
//   CE4BindSet CPU and elapsed time spent for one bind set
//   CG         the call graph; FP the flat profile
// And the fields named as the trace names them: c CPU, e elapsed, p physical reads, cr
// consistent reads, cu current reads, mis library-cache misses, r rows, dep recursion
// depth, og optimizer goal, tim the clock, ela a wait's elapsed time, hv the hash value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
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

// The extremes rule of every record that keeps a smallest and a largest value: the
// smaller of the minima and the larger of the maxima.
inline void widenExtremes(int64_t& min, int64_t& max, int64_t otherMin, int64_t otherMax) {
  if (otherMin < min) min = otherMin;
  if (otherMax > max) max = otherMax;
}

// The five figures of a call: CPU and elapsed time, physical, consistent and current reads.
// Call lines, depth records and call records carry them under the same names.
template <class To, class From>
inline void addCallFigures(To& to, const From& v) {
  add64(to.c, v.c);
  add64(to.e, v.e);
  add32(to.p, v.p);
  add32(to.cr, v.cr);
  add32(to.cu, v.cu);
}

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

// One row of an execution plan, kept from a STAT line. The operation text is not kept in the
// row: the analysis keeps every distinct text once (ResProf::planOps) and the row holds its
// number there, so that the rows of the many runs and plans that repeat an operation share
// its bytes, and equal operations are equal numbers.
// The nine figures take 32 bits each while they fit, as they do in nearly every row: a row
// with a figure beyond that range keeps all nine at 64 bits on the heap instead. 64 bytes.
struct PlanLine {
  enum Figure : uint8_t { Cnt, Cr, Pr, Pw, Str, Time, Cost, Size, Card, kFigures };

  int64_t obj = 0;
  int32_t id = 0;
  int32_t pid = 0;
  int32_t pos = 0;
  Sym op = kNoSym;  // in the pool of the analysis object that holds the row

 private:
  // The figures, or, in a wide row, the address of the wide ones in their first 8 bytes:
  // aligned as a pointer, so that a leak checker, which looks for pointers at aligned
  // places only, sees that the row holds them. The fields before fill the 24 bytes before.
  alignas(8) int32_t fig_[kFigures] = {};

 public:
  // The form of the STAT line: 0, 4, 5, 7 or 8.
  int8_t statVersion = 0;

 private:
  bool wide_ = false;

 public:
  PlanLine() = default;
  PlanLine(const PlanLine& o) : obj(o.obj), id(o.id), pid(o.pid), pos(o.pos), op(o.op), statVersion(o.statVersion) {
    copyFigures(o);
  }
  PlanLine(PlanLine&& o) noexcept
      : obj(o.obj), id(o.id), pid(o.pid), pos(o.pos), op(o.op), statVersion(o.statVersion), wide_(o.wide_) {
    std::memcpy(fig_, o.fig_, sizeof fig_);
    o.wide_ = false;
  }
  PlanLine& operator=(const PlanLine& o) {
    if (this != &o) {
      PlanLine copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  PlanLine& operator=(PlanLine&& o) noexcept {
    if (this != &o) {
      release();
      obj = o.obj, id = o.id, pid = o.pid, pos = o.pos, op = o.op, statVersion = o.statVersion;
      std::memcpy(fig_, o.fig_, sizeof fig_);
      wide_ = o.wide_;
      o.wide_ = false;
    }
    return *this;
  }
  ~PlanLine() { release(); }

  int64_t get(Figure f) const { return wide_ ? wideFigures()[f] : fig_[f]; }
  void set(Figure f, int64_t v) {
    if (!wide_ && v >= INT32_MIN && v <= INT32_MAX) {
      fig_[f] = static_cast<int32_t>(v);
      return;
    }
    if (!wide_) widen();
    wideFigures()[f] = v;
  }
  int64_t cnt() const { return get(Cnt); }
  int64_t cr() const { return get(Cr); }
  int64_t pr() const { return get(Pr); }
  int64_t pw() const { return get(Pw); }
  int64_t str() const { return get(Str); }
  int64_t time() const { return get(Time); }
  int64_t cost() const { return get(Cost); }
  int64_t size() const { return get(Size); }
  int64_t card() const { return get(Card); }

  // Plans are compared by shape only: id, parent, object and operation (rows of one pool).
  bool operator==(const PlanLine& o) const { return id == o.id && pid == o.pid && obj == o.obj && op == o.op; }

  // Adds the row count of `from`, and the statistics that a row of form `form` carries
  // (the caller says whose form decides): forms 7 and 8 sum everything but str and keep
  // the running midpoint of the cardinalities (10, 20, 30 give 22, as the report has
  // always shown it), forms 4 and 5 sum the block, read, write and time figures, other
  // forms only the rows. str always keeps the first run's value.
  void addStatistics(const PlanLine& from, int64_t form);

 private:
  int64_t* wideFigures() const {
    int64_t* w;
    std::memcpy(&w, fig_, sizeof w);
    return w;
  }
  void widen() {
    int64_t* w = new int64_t[kFigures];
    for (int f = 0; f < kFigures; ++f) w[f] = fig_[f];
    std::memcpy(fig_, &w, sizeof w);
    wide_ = true;
  }
  void copyFigures(const PlanLine& o) {
    wide_ = false;
    if (!o.wide_) {
      std::memcpy(fig_, o.fig_, sizeof fig_);
      return;
    }
    int64_t* w = new int64_t[kFigures];
    const int64_t* from = o.wideFigures();
    for (int f = 0; f < kFigures; ++f) w[f] = from[f];
    std::memcpy(fig_, &w, sizeof w);
    wide_ = true;
  }
  void release() {
    if (wide_) delete[] wideFigures();
    wide_ = false;
  }
};
static_assert(sizeof(PlanLine) == 64);

// ---- accumulated records ------------------------------------------------------------

struct PlanRecord {
  int32_t count = 1;
  // The hash of the rows' shape (ResProf::planShape), worked out when first needed; 0 while
  // unknown. Only a cache: plans are equal by comparePlans alone.
  uint32_t shape = 0;
  std::vector<PlanLine> lines;

  PlanRecord() = default;
  PlanRecord(int32_t c, std::vector<PlanLine> rows, uint32_t shapeHash = 0)
      : count(c), shape(shapeHash), lines(std::move(rows)) {}

  // One more run of this plan in the same session (rows equal to `lines`): each row adds
  // the run's statistics by the run's form and takes that form.
  void addRun(const std::vector<PlanLine>& run);
  // The equal plan of another analysis object: each row adds the other's statistics by
  // its own form, and the counts add.
  void add(const PlanRecord& o);
};
static_assert(sizeof(PlanRecord) == 32);

// The distinct plans of one statement, and the run of rows still being read for it (the rows
// since its last row with id 1; empty between runs). One value, so that the STAT line that
// ends a run finds the run and the plans it is compared with in one look-up.
struct StatementPlans : std::vector<PlanRecord> {
  using std::vector<PlanRecord>::vector;
  using std::vector<PlanRecord>::operator=;
  std::vector<PlanLine> run;
};

// A text that is short in the common case (an SQL id has 13 characters): up to 15 bytes
// lie inline, a longer text on the heap, in 16 bytes where a std::string takes 32. Read as
// a string_view.
class ShortText {
 public:
  ShortText() = default;
  ShortText(std::string_view s) { set(s); }  // NOLINT: implicit, like a std::string
  ShortText(const char* s) : ShortText(std::string_view(s)) {}
  ShortText(const std::string& s) : ShortText(std::string_view(s)) {}
  ShortText(const ShortText& o) { set(o.view()); }
  ShortText(ShortText&& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.b_[kTag] = 0;
  }
  ShortText& operator=(const ShortText& o) {
    if (this != &o) *this = ShortText(o);
    return *this;
  }
  ShortText& operator=(ShortText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(b_, o.b_, sizeof b_);
      o.b_[kTag] = 0;
    }
    return *this;
  }
  ~ShortText() { release(); }

  std::string_view view() const {
    if (!onHeap()) return std::string_view(b_, static_cast<unsigned char>(b_[kTag]));
    const char* p;
    uint32_t n;
    std::memcpy(&p, b_, sizeof p);
    std::memcpy(&n, b_ + sizeof p, sizeof n);
    return std::string_view(p, n);
  }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a std::string
  size_t size() const { return view().size(); }
  bool empty() const { return b_[kTag] == 0; }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr size_t kTag = 15;  // the inline length, or kHeap
  static constexpr char kHeap = static_cast<char>(0xFF);
  static constexpr size_t kInline = kTag;  // bytes that fit inline
  bool onHeap() const { return b_[kTag] == kHeap; }
  void set(std::string_view s) {
    if (s.size() <= kInline) {
      // A header without the field gives a view without an address: nothing to copy.
      if (!s.empty()) std::memcpy(b_, s.data(), s.size());
      b_[kTag] = static_cast<char>(s.size());
      return;
    }
    // A longer text is kept whole; only its length's first 32 bits are kept with it, and a
    // trace field never comes near that.
    const uint32_t n = static_cast<uint32_t>(s.size());
    char* p = new char[n];
    std::memcpy(p, s.data(), n);
    std::memcpy(b_, &p, sizeof p);
    std::memcpy(b_ + sizeof p, &n, sizeof n);
    b_[kTag] = kHeap;
  }
  void release() {
    if (!onHeap()) return;
    char* p;
    std::memcpy(&p, b_, sizeof p);
    delete[] p;
    b_[kTag] = 0;
  }
  alignas(8) char b_[16] = {};
};
static_assert(sizeof(ShortText) == 16);

// Short texts as keys of the small per-statement tables (the detail keys of the waits: block
// counts, file and latch numbers, enqueue names), looked up by a view.
template <>
struct FlatKeyTraits<ShortText> {
  using Lookup = std::string_view;
  static uint64_t hash(std::string_view k) noexcept { return textHash(k); }
};

// The fields of a statement header; the narrow ones first, so that no padding lies between.
struct PICRecord {
  int32_t dep = 0;
  int32_t oct = 0;
  int64_t uid = 0;
  int64_t lid = 0;
  ShortText sqlid;
};

struct PERecord {
  int32_t len = 0;
  int32_t dep = 0;
  int64_t uid = 0;
  int32_t oct = 0;
  int64_t lid = 0;
  int32_t err = 0;
};

// The calls made at one depth since the previous call one level up: what that call's self
// part loses when it comes.
struct DepthStatRecord {
  int64_t c = 0, e = 0;
  int32_t p = 0, cr = 0, cu = 0;
  // The statements that ran at the depth, each at most once. Only "exactly one" is ever
  // asked, so two are enough: held inline, a pending depth allocates nothing.
  struct Keys {
    Sym k[2] = {kNoSym, kNoSym};
    uint32_t n = 0;
    size_t size() const { return n; }
    Sym operator[](size_t i) const { return k[i]; }
  } stmtKeys;
  void addKey(Sym key) {
    for (uint32_t i = 0; i < stmtKeys.n; ++i)
      if (stmtKeys.k[i] == key) return;
    if (stmtKeys.n < 2) stmtKeys.k[stmtKeys.n++] = key;
  }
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

  // One call: its figures count in full and, until its recursive calls are taken out
  // (subSelf), as its self part too. The self extremes wait for the final self CPU.
  void addCall(const PEFLine& l) {
    addCallFigures(*this, l);
    addSelf(l.c, l.e, l.p, l.cr, l.cu);
    add32(mis, l.mis);
    add32(r, l.r);
    add32(count, 1);
  }
  // The recursive calls one level deeper that a call made leave its self part.
  void subSelf(const DepthStatRecord& d) {
    sub64(selfC, d.c);
    sub64(selfE, d.e);
    sub32(selfP, d.p);
    sub32(selfCr, d.cr);
    sub32(selfCu, d.cu);
  }
  // The self CPU of one call, once final, widens the extremes.
  void keepSelfExtremes(int64_t self) { widenExtremes(minSelfC, maxSelfC, self, self); }
  // The rule for combining call records (folds, merges, the report's totals).
  void add(const PEFRecord& o) {
    addCallFigures(*this, o);
    addSelf(o.selfC, o.selfE, o.selfP, o.selfCr, o.selfCu);
    add32(mis, o.mis);
    add32(r, o.r);
    add32(count, o.count);
    widenExtremes(minSelfC, maxSelfC, o.minSelfC, o.maxSelfC);
  }

 private:
  void addSelf(int64_t sc, int64_t se, int32_t sp, int32_t scr, int32_t scu) {
    add64(selfC, sc);
    add64(selfE, se);
    add32(selfP, sp);
    add32(selfCr, scr);
    add32(selfCu, scu);
  }
};

struct LOBRecord {
  int64_t c = 0, e = 0;
  int32_t p = 0, cr = 0, cu = 0;
  int32_t count = 0;
  int64_t minC = kMax64;
  int64_t maxC = kMin64;

  // One LOB call; the extremes are those of its CPU time.
  void addCall(const LOBLine& l) {
    addCallFigures(*this, l);
    add32(count, 1);
    widenExtremes(minC, maxC, l.c, l.c);
  }
  // The rule for combining LOB-call records (merges).
  void add(const LOBRecord& o) {
    addCallFigures(*this, o);
    add32(count, o.count);
    widenExtremes(minC, maxC, o.minC, o.maxC);
  }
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
    widenExtremes(minEla, maxEla, o.minEla, o.maxEla);
  }
  // Adds one wait of the given duration.
  void addWait(int64_t e) {
    add64(ela, e);
    add32(count, 1);
    widenExtremes(minEla, maxEla, e, e);
  }
};

// An object and one of its wait events: the key of a statement's object statistics, one
// flat table per statement instead of a table of objects each holding a table of events.
struct ObjEvent {
  int64_t obj = 0;
  int64_t event = 0;
  friend bool operator==(const ObjEvent&, const ObjEvent&) = default;
};
template <>
struct FlatKeyTraits<ObjEvent> {
  using Lookup = ObjEvent;
  static uint64_t hash(ObjEvent k) noexcept {
    return intHash(static_cast<uint64_t>(k.obj) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.event));
  }
};

// The histogram buckets held back for the SQL*Net-from waits of one event under one key, in
// the order of the waits. A cursor holds one or two between its calls, and they are counted
// at its next call: up to two lie inline, so that the wait path allocates nothing for them.
class HeldBuckets {
 public:
  HeldBuckets() = default;
  HeldBuckets(std::initializer_list<int64_t> l) {
    for (int64_t b : l) push_back(b);
  }
  HeldBuckets(const HeldBuckets& o) { append(o); }
  HeldBuckets(HeldBuckets&& o) noexcept { takeFrom(o); }
  HeldBuckets& operator=(const HeldBuckets& o) {
    if (this != &o) {
      clear();
      append(o);
    }
    return *this;
  }
  HeldBuckets& operator=(HeldBuckets&& o) noexcept {
    if (this != &o) {
      release();
      takeFrom(o);
    }
    return *this;
  }
  ~HeldBuckets() { release(); }

  const int64_t* begin() const { return data(); }
  const int64_t* end() const { return data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void push_back(int64_t b) {
    if (size_ == cap_) grow(cap_ * 2);
    data()[size_++] = b;
  }
  // The buckets of `o` after these.
  void append(const HeldBuckets& o) {
    if (size_ + o.size_ > cap_) grow(std::max<size_t>(size_ + o.size_, cap_ * 2));
    std::copy(o.begin(), o.end(), data() + size_);
    size_ += o.size_;
  }
  void swap(HeldBuckets& o) noexcept {
    HeldBuckets t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }
  friend bool operator==(const HeldBuckets& a, const HeldBuckets& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr uint32_t kInline = 2;
  bool onHeap() const { return cap_ > kInline; }
  int64_t* data() { return onHeap() ? heap_ : inline_; }
  const int64_t* data() const { return onHeap() ? heap_ : inline_; }
  void grow(size_t cap) {
    cap = std::max<size_t>(cap, 2 * kInline);  // never less than the inline room
    int64_t* p = new int64_t[cap];
    std::copy(begin(), end(), p);
    release();
    heap_ = p;
    cap_ = static_cast<uint32_t>(cap);
  }
  void release() {
    if (onHeap()) delete[] heap_;
    cap_ = kInline;
  }
  // Takes the other's buckets (its heap block, or a copy of its inline ones); it is left empty.
  void takeFrom(HeldBuckets& o) noexcept {
    size_ = o.size_;
    cap_ = o.cap_;
    if (o.onHeap()) heap_ = o.heap_;
    else std::copy(o.inline_, o.inline_ + o.size_, inline_);
    o.size_ = 0;
    o.cap_ = kInline;
  }

  union {
    int64_t inline_[kInline];
    int64_t* heap_;
  };
  uint32_t size_ = 0;
  uint32_t cap_ = kInline;
};

// What the WAIT path needs of an event name, worked out the first time the name is met.
struct WaitEventInfo {
  int64_t id = 0;           // the event id (registered)
  uint8_t detail = 0;       // which detail table the event feeds (waits.cpp)
  bool sqlNetFrom = false;  // a SQL*Net-from event (in sqlNetFromEvents): its waits may be idle
  bool sqlNet = false;      // the name starts with "SQL*Net "
  bool known = false;       // worked out (names registered otherwise have no entry yet)
};

// A wait of a cursor whose statement is not settled yet, as its WAIT line gave it: it is
// filed once, under the statement that the cursor's next call, header or plan line names.
struct PendingWait {
  int64_t id = 0;  // the event (its idle twin once re-filed as idle)
  int64_t ela = 0;
  int64_t obj = 0;             // the object; 0 when the wait goes to no object statistics
  int64_t bucket = 0;          // its histogram bucket, while held
  ShortText detail1, detail2;  // the detail keys: the blocks and the file of a read, else the one key
  uint8_t detail = 0;          // which detail tables the keys go to (waits.cpp)
  bool sqlNetFrom = false;     // a SQL*Net-from wait, still of its own event: it may be idle
  bool held = false;           // its histogram bucket waits for its class (a SQL*Net-from wait)
};

struct CGDataValue {
  int64_t totalEla = 0;
  int64_t selfEla = 0;
  int32_t calls = 0;

  // The rule for combining call-graph values (a pending value settled on its edge, merges).
  void add(const CGDataValue& o) {
    add64(totalEla, o.totalEla);
    add64(selfEla, o.selfEla);
    add32(calls, o.calls);
  }
};

struct BindElem {
  int32_t dty = -1;
  std::string value = "n/a";
  bool operator==(const BindElem& o) const { return dty == o.dty && value == o.value; }
};

// The data type of a bind whose type field could not be read: a code that names no type, so
// the bind is shown as one of an unknown type, with its value (-1, a bind without a type,
// is left out of the report).
inline constexpr int32_t kUnreadableDty = -2;

struct BindSetData {
  int64_t count = 0, c = 0, e = 0;

  // The rule for combining bind-set figures (one more execution, folds, merges).
  void add(const BindSetData& o) {
    add64(count, o.count);
    add64(c, o.c);
    add64(e, o.e);
  }
};

struct CE4BindSet {
  int64_t c = 0, e = 0;

  // Adds (takes out) the CPU and elapsed time of a call, of the recursive calls below it
  // (a DepthStatRecord) or of another CE4BindSet.
  template <class Times>
  void add(const Times& o) {
    add64(c, o.c);
    add64(e, o.e);
  }
  template <class Times>
  void sub(const Times& o) {
    sub64(c, o.c);
    sub64(e, o.e);
  }
};

struct FlatProfile {
  int64_t ela = 0;
  int64_t calls = 0;
  int64_t minEla = kMax64;
  int64_t maxEla = kMin64;

  // The rule for combining profile rows: times and calls summed, extremes widened.
  void add(const FlatProfile& o) {
    add64(ela, o.ela);
    add64(calls, o.calls);
    widenExtremes(minEla, maxEla, o.minEla, o.maxEla);
  }
};

// The figures of one statement for one event in the top 5 table, or of a group of
// statements: times in trace units, the count of calls or waits.
struct HvStat {
  int64_t ela = 0;
  int64_t count = 0;
  int64_t min = kMax64;
  int64_t max = kMin64;

  // The rule for folding statements into one row (the other statements, the Total).
  void add(const HvStat& o) {
    add64(ela, o.ela);
    add64(count, o.count);
    widenExtremes(min, max, o.min, o.max);
  }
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
  bool operator==(const CGDataKey& o) const { return dep == o.dep && stmtKey == o.stmtKey && parentKey == o.parentKey; }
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
