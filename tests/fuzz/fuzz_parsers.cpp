// Fuzz target: every trace line parser, the number conversion, the event hash and the
// histogram bucket over arbitrary bytes. The input is copied into a block of exactly its
// size so that the address sanitizer catches any read past the end of a line. Besides the
// sanitizers, it checks what must hold for any input: record texts are views into the
// line, a conversion agrees with a plain digit-by-digit reading, buckets are signed powers
// of two not larger than the value, and the one-pass readers of the usual forms give the
// record the piece readers give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "analysis/line_parsers.h"
#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace {

using quantrel::ResProf;

void check(bool ok) {
  if (!ok) std::abort();
}

// Texts of a record are views into the line; only the unparsable mark "n/a" (and the
// fixed cursor "0" of LOB lines, never checked here) is a literal.
void checkWithin(std::string_view part, std::string_view whole) {
  if (part.empty() || part == quantrel::kNA) return;
  check(part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Plain reading of [+-]digits for comparison; false for anything else or out of range.
bool refToInt(std::string_view s, __int128 lo, __int128 hi, __int128& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  __int128 v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > (__int128{1} << 64)) v = __int128{1} << 64;  // saturate: out of range anyway
  }
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

void checkConversion(std::string_view s) {
  __int128 want = 0;
  int32_t v32 = 0;
  bool ok32 = quantrel::toInt32(s, v32);
  check(ok32 == refToInt(s, INT32_MIN, INT32_MAX, want));
  if (ok32) check(v32 == want);
  int64_t v64 = 0;
  bool ok64 = quantrel::toInt64(s, v64);
  check(ok64 == refToInt(s, INT64_MIN, INT64_MAX, want));
  if (ok64) check(v64 == want);
}

void checkBucket(int64_t v) {
  int64_t b = ResProf::calcHistIndex(v);
  if (v == 0) {
    check(b == 0);
    return;
  }
  check((b < 0) == (v < 0));
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t bm = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  check(bm != 0 && (bm & (bm - 1)) == 0);  // a power of two
  check(bm <= mag && (bm > (mag >> 1)));   // the largest one not above the value
}

// Two texts of records are the same bytes of the line (or both the same literal).
bool sameView(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

void checkSame(const quantrel::PEFLine& a, const quantrel::PEFLine& b) {
  check(sameView(a.cursor, b.cursor) && a.c == b.c && a.e == b.e && a.p == b.p && a.cr == b.cr && a.cu == b.cu &&
        a.mis == b.mis && a.r == b.r && a.dep == b.dep && a.og == b.og && a.plh == b.plh && a.tim == b.tim);
}
void checkSame(const quantrel::WLine& a, const quantrel::WLine& b) {
  check(sameView(a.cursor, b.cursor) && sameView(a.nam, b.nam) && a.ela == b.ela && sameView(a.p1, b.p1) &&
        sameView(a.p2, b.p2) && sameView(a.p3, b.p3) && a.obj == b.obj && a.tim == b.tim);
}
void checkSame(const quantrel::STATLine& a, const quantrel::STATLine& b) {
  check(sameView(a.cursor, b.cursor) && a.id == b.id && a.cnt == b.cnt && a.pid == b.pid && a.pos == b.pos &&
        a.obj == b.obj && sameView(a.op, b.op) && a.cr == b.cr && a.pr == b.pr && a.pw == b.pw && a.str == b.str &&
        a.time == b.time && a.cost == b.cost && a.size == b.size && a.card == b.card && a.statVersion == b.statVersion);
}
void checkSame(const quantrel::PICLine& a, const quantrel::PICLine& b) {
  check(sameView(a.cursor, b.cursor) && a.len == b.len && a.dep == b.dep && a.uid == b.uid && a.oct == b.oct &&
        a.lid == b.lid && a.tim == b.tim && sameView(a.hv, b.hv) && sameView(a.ad, b.ad) && sameView(a.sqlid, b.sqlid));
}

void parseAll(ResProf& rp, std::string_view t) {
  // The parsers read the usual forms in one pass: the same records as piece by piece.
  checkSame(rp.parsePEF(t), quantrel::line_pieces::parsePEF(rp, t));
  checkSame(rp.parseWAIT(t), quantrel::line_pieces::parseWAIT(rp, t));
  checkSame(rp.parseSTAT(t), quantrel::line_pieces::parseSTAT(rp, t));
  checkSame(rp.parsePIC(t), quantrel::line_pieces::parsePIC(rp, t));

  auto pef = rp.parsePEF(t);
  checkWithin(pef.cursor, t);
  auto lob = rp.parseLOB(t);
  checkWithin(lob.lobCall, t);
  auto w = rp.parseWAIT(t);
  for (auto v : {w.cursor, w.nam, w.p1, w.p2, w.p3}) checkWithin(v, t);
  auto err = rp.parseERROR(t);
  checkWithin(err.cursor, t);
  auto st = rp.parseSTAT(t);
  checkWithin(st.cursor, t);
  checkWithin(st.op, t);
  auto pic = rp.parsePIC(t);
  for (auto v : {pic.cursor, pic.hv, pic.ad, pic.sqlid}) checkWithin(v, t);
  auto pe = rp.parsePE(t);
  checkWithin(pe.cursor, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ResProf* rp = new ResProf();  // the parsers change nothing in the object

  std::unique_ptr<char[]> block(new char[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  const std::string_view line(block.get(), size);

  // Every parser on the whole line, and the parser of the line's kind on the rest after
  // its prefix, as the trace reader hands it over.
  parseAll(*rp, line);
  static constexpr std::string_view kPrefixes[] = {"PARSE #",      "EXEC #",       "FETCH #",
                                                   "UNMAP #",      "SORT UNMAP #", "WAIT #",
                                                   "ERROR #",      "STAT #",       "PARSING IN CURSOR #",
                                                   "PARSE ERROR #"};
  for (std::string_view p : kPrefixes)
    if (line.starts_with(p)) parseAll(*rp, line.substr(p.size()));

  // Conversion of the whole line and of each piece between '=' and the next blank or comma.
  checkConversion(line);
  for (size_t at = line.find('='); at != std::string_view::npos; at = line.find('=', at + 1)) {
    std::string_view rest = line.substr(at + 1);
    size_t end = rest.find_first_of(" ,)'");
    checkConversion(rest.substr(0, end));
  }

  // The hash reads exactly its bytes; the result must not depend on the start of the block.
  int64_t init = 0;
  if (size >= 8) std::memcpy(&init, data, 8);
  int64_t h = ResProf::hash(line, init);
  std::unique_ptr<char[]> copy(new char[size + 16]);
  std::memset(copy.get(), 0xA5, size + 16);
  if (size) std::memcpy(copy.get() + 3, data, size);
  check(ResProf::hash(copy.get() + 3, size, init) == h);

  checkBucket(init);
  checkBucket(h);
  for (int64_t v : {init + (init > 0 ? -1 : 1), -(init == INT64_MIN ? 0 : init)}) checkBucket(v);
  return 0;
}
