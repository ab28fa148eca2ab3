// Parsers of the trace line kinds that carry numbers, and findHV.
// Each parser gets the text of one line (usually without its keyword prefix) and returns a
// line record whose texts are views into that text. What a line means is defined by the
// piece readers: fields are found by position, labels are never compared. The usual forms
// are first read in one pass that gives up on the first unexpected byte and leaves the line
// to the piece readers. A line that does not fit gets the cursor "n/a". The parsers run once
// per trace line: they never allocate, never throw and never read outside their text.
#include "analysis/line_parsers.h"

#include <bit>
#include <cstring>
#include <limits>

#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

// Marks the record unparsable; fields already filled keep their values.
template <class Line>
Line& unparsable(const ResProf& rp, Line& l, std::string_view text) {
  l.cursor = kNA;
  if (rp.debug) rp.debugMessage("parse error", text);
  return l;
}

// The number in `piece` without its first `front` and last `back` characters.
template <class T>
bool num(std::string_view piece, size_t front, size_t back, T& out) {
  std::string_view s;
  return cut(piece, front, back, s) && toInt(s, out);
}

// The number in piece i without its first `front` and last `back` characters.
template <size_t N, class T>
bool num(const Pieces<N>& p, size_t i, size_t front, size_t back, T& out) {
  std::string_view piece;
  return p.get(i, piece) && num(piece, front, back, out);
}

// Piece i without its first `front` and last `back` characters, as text.
template <size_t N>
bool textOf(const Pieces<N>& p, size_t i, size_t front, size_t back, std::string_view& out) {
  std::string_view piece;
  return p.get(i, piece) && cut(piece, front, back, out);
}

// The first part of `s` split at each single blank: everything before the first blank.
std::string_view firstWord(std::string_view s) { return s.substr(0, findChar(s, ' ')); }

// The number that is the first part of piece i split at single blanks.
template <size_t N>
bool firstWordNum(const Pieces<N>& p, size_t i, int64_t& out) {
  std::string_view piece;
  return p.get(i, piece) && toInt64(firstWord(piece), out);
}

}  // namespace

namespace line_pieces {

// "<cursor>:c=..,e=..,p=..,cr=..,cu=..,mis=..,r=..,dep=..,og=..[,plh=..],tim=.."
PEFLine parsePEF(const ResProf& rp, std::string_view text) {
  PEFLine l;
  const auto pc = splitPieces<11>(text, ',');
  if (pc.count < 10) return unparsable(rp, l, text);
  const auto head = splitPieces<2>(pc.at[0], ':');
  l.cursor = head.at[0];
  if (!num(head, 1, 2, 0, l.c)) return unparsable(rp, l, text);
  if (!num(pc, 1, 2, 0, l.e) || !num(pc, 2, 2, 0, l.p) || !num(pc, 3, 3, 0, l.cr) || !num(pc, 4, 3, 0, l.cu) ||
      !num(pc, 5, 4, 0, l.mis) || !num(pc, 6, 2, 0, l.r) || !num(pc, 7, 4, 0, l.dep) || !num(pc, 8, 3, 0, l.og))
    return unparsable(rp, l, text);
  if (pc.count >= 11) {
    if (!num(pc, 9, 4, 0, l.plh) || !num(pc, 10, 4, 0, l.tim)) return unparsable(rp, l, text);
  } else if (!num(pc, 9, 4, 0, l.tim)) {
    return unparsable(rp, l, text);
  }
  return l;
}

// "LOBREAD: c=..,e=..,p=..,cr=..,cu=..,tim=.." (the whole line). Newer releases write
// "LOBREAD: type=<kind>,bytes=..,c=..,e=..,p=..,cr=..,cu=..,tim=..": the two leading
// descriptive fields are passed over so that their calls are not lost.
LOBLine parseLOB(const ResProf& rp, std::string_view line) {
  LOBLine l;
  const auto pc = splitPieces<8>(line, ',');
  const auto head = splitPieces<2>(pc.at[0], ':');
  l.cursor = "0";
  l.lobCall = head.at[0];
  if (head.count >= 2 && head.at[1].starts_with(" type=") && pc.count >= 8) {
    if (!num(pc, 2, 2, 0, l.c) || !num(pc, 3, 2, 0, l.e) || !num(pc, 4, 2, 0, l.p) || !num(pc, 5, 3, 0, l.cr) ||
        !num(pc, 6, 3, 0, l.cu) || !num(pc, 7, 4, 0, l.tim))
      return unparsable(rp, l, line);
    return l;
  }
  if (!num(head, 1, 3, 0, l.c) || !num(pc, 1, 2, 0, l.e) || !num(pc, 2, 2, 0, l.p) || !num(pc, 3, 3, 0, l.cr) ||
      !num(pc, 4, 3, 0, l.cu) || !num(pc, 5, 4, 0, l.tim))
    return unparsable(rp, l, line);
  return l;
}

// "<cursor>: nam='<event>' ela= <n> <a>=<p1> <b>=<p2> <c>=<p3> obj#=<n> tim=<n>" (8 pieces
// at '=') or "<cursor>: nam='<event>' ela= <n> p1=<p1> p2=<p2> p3=<p3>" (6 pieces).
WLine parseWAIT(const ResProf& rp, std::string_view text) {
  WLine l;
  const auto pc = splitPieces<8>(text, '=');
  if (pc.count == 8) {
    if (!num(pc, 7, 0, 0, l.tim) || !num(pc, 6, 0, 4, l.obj) || !textOf(pc, 0, 0, 5, l.cursor) ||
        !textOf(pc, 1, 1, 5, l.nam))
      return unparsable(rp, l, text);
    // Piece 2 is " <ela> <label of p1>": its second part at single blanks is the time.
    const auto ela = splitPieces<2>(pc.at[2], ' ');
    if (!num(ela, 1, 0, 0, l.ela)) return unparsable(rp, l, text);
    l.p1 = firstWord(pc.at[3]);
    l.p2 = firstWord(pc.at[4]);
    l.p3 = firstWord(pc.at[5]);
    return l;
  }
  if (pc.count == 6) {
    if (!textOf(pc, 0, 0, 5, l.cursor) || !textOf(pc, 1, 1, 5, l.nam) || !num(pc, 2, 1, 3, l.ela) ||
        !textOf(pc, 3, 0, 3, l.p1) || !textOf(pc, 4, 0, 3, l.p2))
      return unparsable(rp, l, text);
    l.p3 = pc.at[5];
    return l;
  }
  return unparsable(rp, l, text);
}

// "<cursor>:err=<n> tim=<n>"
ERRORLine parseERROR(const ResProf& rp, std::string_view text) {
  ERRORLine l;
  const auto words = splitWords<1>(text);
  if (words.count == 0) return unparsable(rp, l, text);
  const auto head = splitPieces<2>(words.at[0], ':');
  if (head.count < 2) return unparsable(rp, l, text);
  l.cursor = head.at[0];
  if (!num(head, 1, 4, 0, l.err)) return unparsable(rp, l, text);
  return l;
}

// "<cursor> id=.. cnt=.. pid=.. pos=.. obj=.. op='<operation> (cr=.. pr=.. pw=.. [str=..]
// time=.. us[ cost=.. size=.. card=..])'"; the piece count at '=' tells the form.
STATLine parseSTAT(const ResProf& rp, std::string_view text) {
  STATLine l;
  const auto pc = splitPieces<15>(text, '=');
  if (pc.count < 7) return unparsable(rp, l, text);
  if (!textOf(pc, 0, 0, 3, l.cursor) || !num(pc, 1, 0, 4, l.id) || !num(pc, 2, 0, 4, l.cnt) ||
      !num(pc, 3, 0, 4, l.pid) || !num(pc, 4, 0, 4, l.pos) || !num(pc, 5, 0, 3, l.obj))
    return unparsable(rp, l, text);

  // Statistics in the order of the form; card, the last of forms 7 and 8, ends in ")'".
  int64_t* stats[8] = {};
  size_t nStats = 0;
  int64_t* card = nullptr;
  switch (pc.count) {
    case 11:
      l.statVersion = 4;
      stats[0] = &l.cr, stats[1] = &l.pr, stats[2] = &l.pw, stats[3] = &l.time;
      nStats = 4;
      break;
    case 12:
      l.statVersion = 5;
      stats[0] = &l.cr, stats[1] = &l.pr, stats[2] = &l.pw, stats[3] = &l.str, stats[4] = &l.time;
      nStats = 5;
      break;
    case 14:
      l.statVersion = 7;
      stats[0] = &l.cr, stats[1] = &l.pr, stats[2] = &l.pw, stats[3] = &l.time, stats[4] = &l.cost, stats[5] = &l.size;
      nStats = 6;
      card = &l.card;
      break;
    case 15:
      l.statVersion = 8;
      stats[0] = &l.cr, stats[1] = &l.pr, stats[2] = &l.pw, stats[3] = &l.str, stats[4] = &l.time, stats[5] = &l.cost,
      stats[6] = &l.size;
      nStats = 7;
      card = &l.card;
      break;
    default:
      // An unknown form: the operation is everything between the quotes.
      l.statVersion = 0;
      if (!textOf(pc, 6, 1, 1, l.op)) return unparsable(rp, l, text);
      return l;
  }
  // Piece 6 is "'<operation> (cr": drop the quote, the blank, the parenthesis and the label.
  if (!textOf(pc, 6, 1, 4, l.op)) return unparsable(rp, l, text);
  for (size_t k = 0; k < nStats; ++k) {
    if (firstWordNum(pc, 7 + k, *stats[k])) continue;
    // Newer releases glue the unit to the time ("time=248us"); the row is still good.
    std::string_view w;
    if (stats[k] == &l.time && pc.get(7 + k, w)) {
      w = firstWord(w);
      if (w.size() > 2 && w.ends_with("us") && toInt64(w.substr(0, w.size() - 2), l.time)) continue;
    }
    return unparsable(rp, l, text);
  }
  if (card && !num(pc, 7 + nStats, 0, 2, *card)) return unparsable(rp, l, text);
  return l;
}

// "<cursor> len=.. dep=.. uid=.. oct=.. lid=.. tim=.. hv=.. ad='..'[ sqlid='..']"
PICLine parsePIC(const ResProf& rp, std::string_view text) {
  PICLine l;
  const auto w = splitWords<10>(text);
  if (w.count < 9) return unparsable(rp, l, text);
  l.cursor = w.at[0];
  if (!num(w, 1, 4, 0, l.len) || !num(w, 2, 4, 0, l.dep) || !num(w, 3, 4, 0, l.uid) || !num(w, 4, 4, 0, l.oct) ||
      !num(w, 5, 4, 0, l.lid) || !num(w, 6, 4, 0, l.tim) || !textOf(w, 7, 3, 0, l.hv) || !textOf(w, 8, 4, 1, l.ad))
    return unparsable(rp, l, text);
  if (w.count >= 10 && !textOf(w, 9, 7, 1, l.sqlid)) return unparsable(rp, l, text);
  return l;
}

// "<cursor>:len=.. dep=.. uid=.. oct=.. lid=.. tim=.. err=.."
PELine parsePE(const ResProf& rp, std::string_view text) {
  PELine l;
  const auto w = splitWords<7>(text);
  if (w.count < 7) return unparsable(rp, l, text);
  const auto head = splitPieces<2>(w.at[0], ':');
  l.cursor = head.at[0];
  if (!num(head, 1, 4, 0, l.len) || !num(w, 1, 4, 0, l.dep) || !num(w, 2, 4, 0, l.uid) || !num(w, 3, 4, 0, l.oct) ||
      !num(w, 4, 4, 0, l.lid) || !num(w, 5, 4, 0, l.tim) || !num(w, 6, 4, 0, l.err))
    return unparsable(rp, l, text);
  return l;
}

}  // namespace line_pieces

namespace {

template <class U>
[[gnu::always_inline]] inline U load(const char* p) {
  U u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

// The n bytes at p equal those at s (a literal): at most two loads per eight bytes, some
// overlapping, where a call to memcmp would cost more than the compare.
template <size_t n>
[[gnu::always_inline]] inline bool sameBytes(const char* p, const char* s) {
  if constexpr (n == 0) {
    return true;
  } else if constexpr (n >= 8) {
    return load<uint64_t>(p) == load<uint64_t>(s) && sameBytes<n - 8>(p + 8, s + 8);
  } else if constexpr (n >= 4) {
    return load<uint32_t>(p) == load<uint32_t>(s) && load<uint32_t>(p + n - 4) == load<uint32_t>(s + n - 4);
  } else if constexpr (n >= 2) {
    return load<uint16_t>(p) == load<uint16_t>(s) && load<uint16_t>(p + n - 2) == load<uint16_t>(s + n - 2);
  } else {
    return *p == *s;
  }
}

// A read position in a line, for the one-pass readers.
struct Reader {
  const char* p;
  const char* e;

  // Steps over the literal `s` when the line goes on with it.
  template <size_t N>
  [[gnu::always_inline]] bool lit(const char (&s)[N]) {
    if (static_cast<size_t>(e - p) < N - 1 || !sameBytes<N - 1>(p, s)) return false;
    p += N - 1;
    return true;
  }

  // Reads 1 to 18 decimal digits. Signs, longer runs and values past T's range are left to
  // the piece reader; 18 digits always fit the accumulator. Most fields are a few digits
  // long: one at a time is quickest.
  template <class T>
  [[gnu::always_inline]] bool num(T& out) {
    const char* s = p;
    uint64_t v = 0;
    scan_detail::addDigitsByOne(p, e, v);
    const size_t n = static_cast<size_t>(p - s);
    if (n == 0 || n > 18) return false;
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    }
    out = static_cast<T>(v);
    return true;
  }

  // The same with an optional '-', for the object numbers (-1 when there is none).
  [[gnu::always_inline]] bool signedNum(int64_t& out) {
    const bool neg = p != e && *p == '-';
    p += neg;
    if (!num(out)) return false;
    if (neg) out = -out;
    return true;
  }

  // The same for a field that is usually long (the time stamps): eight digits per step.
  [[gnu::always_inline]] bool longNum(int64_t& out) {
    uint64_t v;
    if (!readDigits(p, e, v)) return false;
    out = static_cast<int64_t>(v);
    return true;
  }

  // Steps to the end of the current word (the next white space or the end of the line).
  // Sixteen bytes at a time while that many are left: white space is among the bytes up to
  // ' ', and the first of those is checked one at a time.
  [[gnu::always_inline]] void toSpace() {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    while (e - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, blank), v)));
      if (low == 0) {
        p += 16;
        continue;
      }
      p += std::countr_zero(low);
      if (isSpace(*p)) return;
      ++p;
    }
#endif
    while (p != e && !isSpace(*p)) ++p;
  }

  bool atEnd() const { return p == e; }
};

// The time stamp that ends a line: [p, e) all digits. Usually nine to sixteen digits, read
// with two loads of the sixteen bytes before the end (those before `p` taken as leading
// zeros) instead of a digit at a time; other lengths go through the digit reader.
[[gnu::always_inline]] inline bool timeToEnd(const char* b, const char* p, const char* e, int64_t& out) {
  const size_t len = static_cast<size_t>(e - p);
  if (std::endian::native == std::endian::little && len >= 9 && len <= 16 && e - b >= 16) {
    constexpr uint64_t kZeros = 0x3030303030303030ULL;
    const uint64_t lo = load<uint64_t>(e - 8);
    const uint64_t junk = (uint64_t{1} << (8 * (16 - len))) - 1;  // the bytes before p
    const uint64_t hi = (load<uint64_t>(e - 16) & ~junk) | (kZeros & junk);
    if ((scan_detail::nonDigitBytes(hi) | scan_detail::nonDigitBytes(lo)) != 0) return false;
    out = static_cast<int64_t>(scan_detail::digitBytesValue(hi - kZeros) * 100000000ULL +
                               scan_detail::digitBytesValue(lo - kZeros));
    return true;
  }
  Reader r{p, e};
  return r.longNum(out) && r.atEnd();
}

// One parameter of a WAIT line at `q`: its value runs to the next blank or '=', and the
// next field starts after the next '=' from there. Returns that start, or null when no '='
// follows. One load of sixteen bytes usually finds both the value's end and the '='.
[[gnu::always_inline]] inline const char* waitParam(const char* q, const char* e, std::string_view& param) {
#if defined(__SSE2__)
  if (e - q >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
    const unsigned stop = eq | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    if (stop != 0) {
      const unsigned t = static_cast<unsigned>(std::countr_zero(stop));
      param = std::string_view(q, t);
      if (const unsigned later = eq >> t) return q + t + static_cast<unsigned>(std::countr_zero(later)) + 1;
      const char* const next = findByte(q + 16, e, '=');
      return next == e ? nullptr : next + 1;
    }
  }
#endif
  const char* p = findEither(q, e, ' ', '=');
  param = std::string_view(q, static_cast<size_t>(p - q));
  if (p != e && *p == ' ') p = findByte(p, e, '=');
  return p == e ? nullptr : p + 1;
}

}  // namespace

namespace line_one_pass {

bool parsePEF(std::string_view text, PEFLine& l) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* const q = findEither(b, e, ':', ',');
  if (q == e || *q != ':') return false;
  l.cursor = std::string_view(b, static_cast<size_t>(q - b));
  Reader r{q + 1, e};
  if (!r.lit("c=") || !r.num(l.c) || !r.lit(",e=") || !r.num(l.e) || !r.lit(",p=") || !r.num(l.p) || !r.lit(",cr=") ||
      !r.num(l.cr) || !r.lit(",cu=") || !r.num(l.cu) || !r.lit(",mis=") || !r.num(l.mis) || !r.lit(",r=") ||
      !r.num(l.r) || !r.lit(",dep=") || !r.num(l.dep) || !r.lit(",og=") || !r.num(l.og))
    return false;
  // The plan hash is usually ten digits: read eight at a time, like the time stamp.
  if (r.lit(",plh=")) {
    if (!r.longNum(l.plh)) return false;
  }
  return r.lit(",tim=") && r.longNum(l.tim) && r.atEnd();
}

// The bytes just before `end` are the literal `s` (compared inline, without a call).
template <size_t N>
[[gnu::always_inline]] inline bool endsWithLit(const char* b, const char* end, const char (&s)[N]) {
  return static_cast<size_t>(end - b) >= N - 1 && sameBytes<N - 1>(end - (N - 1), s);
}

bool parseWAIT(std::string_view text, WLine& l) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  // "<cursor>: nam='": the cursor is everything before the first '=' but its label.
  const char* q = findByte(b, e, '=');
  if (q == e || !endsWithLit(b, q, ": nam")) return false;
  l.cursor = std::string_view(b, static_cast<size_t>(q - 5 - b));
  Reader r{q + 1, e};
  if (!r.lit("'")) return false;
  // The event name runs to the quote before the next '=' (names hold no '=').
  const char* const nb = r.p;
  q = findByte(nb, e, '=');
  if (q == e || !endsWithLit(nb, q, "' ela")) return false;
  l.nam = std::string_view(nb, static_cast<size_t>(q - 5 - nb));
  r.p = q + 1;
  if (!r.lit(" ") || !r.longNum(l.ela) || !r.lit(" ")) return false;
  // Three parameters: each the first word after its label's '='.
  q = findByte(r.p, e, '=');
  if (q == e) return false;
  ++q;
  if (!(q = waitParam(q, e, l.p1)) || !(q = waitParam(q, e, l.p2)) || !(q = waitParam(q, e, l.p3))) return false;
  // "<obj> tim=<tim>", and nothing after the time. The object number holds no '=', so the
  // "tim=" right after its digits is the line's next '=': no search for it is needed.
  Reader obj{q, e};
  const bool negative = q != e && *q == '-';
  obj.p += negative;
  if (!obj.longNum(l.obj) || !obj.lit(" tim=")) return false;
  if (negative) l.obj = -l.obj;
  q = obj.p - 1;
  return timeToEnd(b, q + 1, e, l.tim);
}

bool parseSTAT(std::string_view text, STATLine& l) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* q = findByte(b, e, '=');
  if (q == e || !endsWithLit(b, q, " id")) return false;
  l.cursor = std::string_view(b, static_cast<size_t>(q - 3 - b));
  Reader r{q + 1, e};
  if (!r.num(l.id) || !r.lit(" cnt=") || !r.num(l.cnt) || !r.lit(" pid=") || !r.num(l.pid) || !r.lit(" pos=") ||
      !r.num(l.pos) || !r.lit(" obj=") || !r.signedNum(l.obj) || !r.lit(" op='"))
    return false;
  // The operation runs to " (cr=" (operations hold no '=').
  const char* const ob = r.p;
  q = findByte(ob, e, '=');
  if (q == e || !endsWithLit(ob, q, " (cr")) return false;
  l.op = std::string_view(ob, static_cast<size_t>(q - 4 - ob));
  r.p = q + 1;
  if (!r.num(l.cr) || !r.lit(" pr=") || !r.num(l.pr) || !r.lit(" pw=") || !r.num(l.pw)) return false;
  const bool str = r.lit(" str=");
  if (str && !r.num(l.str)) return false;
  if (!r.lit(" time=") || !r.num(l.time)) return false;
  if (r.lit(" us)'")) {
    l.statVersion = str ? 5 : 4;
    return r.atEnd();
  }
  if (!r.lit(" us cost=") || !r.num(l.cost) || !r.lit(" size=") || !r.num(l.size) || !r.lit(" card=") ||
      !r.num(l.card) || !r.lit(")'") || !r.atEnd())
    return false;
  l.statVersion = str ? 8 : 7;
  return true;
}

bool parsePIC(std::string_view text, PICLine& l) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  Reader r{b, e};
  r.toSpace();
  if (r.p == b) return false;
  l.cursor = std::string_view(b, static_cast<size_t>(r.p - b));
  if (!r.lit(" len=") || !r.num(l.len) || !r.lit(" dep=") || !r.num(l.dep) || !r.lit(" uid=") || !r.num(l.uid) ||
      !r.lit(" oct=") || !r.num(l.oct) || !r.lit(" lid=") || !r.num(l.lid) || !r.lit(" tim=") || !r.longNum(l.tim) ||
      !r.lit(" hv="))
    return false;
  const char* const hb = r.p;
  r.toSpace();
  l.hv = std::string_view(hb, static_cast<size_t>(r.p - hb));
  // ad='<address>' and sqlid='<id>': the quotes are dropped without being looked at.
  if (!r.lit(" ad=")) return false;
  const char* const ab = r.p;
  r.toSpace();
  if (r.p - ab < 2) return false;
  l.ad = std::string_view(ab + 1, static_cast<size_t>(r.p - ab - 2));
  if (r.atEnd()) return true;
  if (!r.lit(" sqlid=")) return false;
  const char* const sb = r.p;
  r.toSpace();
  if (r.p - sb < 2 || !r.atEnd()) return false;
  l.sqlid = std::string_view(sb + 1, static_cast<size_t>(r.p - sb - 2));
  return true;
}

}  // namespace line_one_pass

// Each parser tries the usual form in one pass and reads anything else piece by piece.
PEFLine ResProf::parsePEF(std::string_view text) {
  if (const PEFLine* ahead = preparedLines.call(text)) return *ahead;
  PEFLine l;
  if (line_one_pass::parsePEF(text, l)) return l;
  return line_pieces::parsePEF(*this, text);
}

LOBLine ResProf::parseLOB(std::string_view line) { return line_pieces::parseLOB(*this, line); }

WLine ResProf::parseWAIT(std::string_view text) {
  // One named result, so that the record is built in place rather than copied out.
  WLine l;
  if (const WLine* ahead = preparedLines.wait(text)) return l = *ahead;
  if (!line_one_pass::parseWAIT(text, l)) l = line_pieces::parseWAIT(*this, text);
  return l;
}

ERRORLine ResProf::parseERROR(std::string_view text) { return line_pieces::parseERROR(*this, text); }

STATLine ResProf::parseSTAT(std::string_view text) {
  if (const STATLine* ahead = preparedLines.stat(text)) return *ahead;
  STATLine l;
  if (line_one_pass::parseSTAT(text, l)) return l;
  return line_pieces::parseSTAT(*this, text);
}

PICLine ResProf::parsePIC(std::string_view text) {
  if (const PICLine* ahead = preparedLines.header(text)) return *ahead;
  PICLine l;
  if (line_one_pass::parsePIC(text, l)) return l;
  return line_pieces::parsePIC(*this, text);
}

PELine ResProf::parsePE(std::string_view text) { return line_pieces::parsePE(*this, text); }

Sym ResProf::findHV(Sym cursorTok) {
  if (const Sym* k = cursorToHv.find(cursorTok)) return *k;
  openCursors[cursorTok] = 1;
  return interimKey(cursorTok);
}

}  // namespace quantrel
