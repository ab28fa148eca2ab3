// Parsers of the trace line kinds that carry numbers, and findHV.
// Each parser gets the text of one line (usually without its keyword prefix) and returns a
// line record whose texts are views into that text. Fields are found by position; labels
// are never compared. A line that does not fit gets the cursor "n/a". The parsers run once
// per trace line: they never allocate, never throw and never read outside their text.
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

// "<cursor>:c=..,e=..,p=..,cr=..,cu=..,mis=..,r=..,dep=..,og=..[,plh=..],tim=.."
PEFLine ResProf::parsePEF(std::string_view text) {
  PEFLine l;
  const auto pc = splitPieces<11>(text, ',');
  if (pc.count < 10) return unparsable(*this, l, text);
  const auto head = splitPieces<2>(pc.at[0], ':');
  l.cursor = head.at[0];
  if (!num(head, 1, 2, 0, l.c)) return unparsable(*this, l, text);
  if (!num(pc, 1, 2, 0, l.e) || !num(pc, 2, 2, 0, l.p) || !num(pc, 3, 3, 0, l.cr) || !num(pc, 4, 3, 0, l.cu) ||
      !num(pc, 5, 4, 0, l.mis) || !num(pc, 6, 2, 0, l.r) || !num(pc, 7, 4, 0, l.dep) || !num(pc, 8, 3, 0, l.og))
    return unparsable(*this, l, text);
  if (pc.count >= 11) {
    if (!num(pc, 9, 4, 0, l.plh) || !num(pc, 10, 4, 0, l.tim)) return unparsable(*this, l, text);
  } else if (!num(pc, 9, 4, 0, l.tim)) {
    return unparsable(*this, l, text);
  }
  return l;
}

// "LOBREAD: c=..,e=..,p=..,cr=..,cu=..,tim=.." (the whole line). Newer releases write
// "LOBREAD: type=<kind>,bytes=..,c=..,e=..,p=..,cr=..,cu=..,tim=..": the two leading
// descriptive fields are passed over so that their calls are not lost.
LOBLine ResProf::parseLOB(std::string_view line) {
  LOBLine l;
  const auto pc = splitPieces<8>(line, ',');
  const auto head = splitPieces<2>(pc.at[0], ':');
  l.cursor = "0";
  l.lobCall = head.at[0];
  if (head.count >= 2 && head.at[1].starts_with(" type=") && pc.count >= 8) {
    if (!num(pc, 2, 2, 0, l.c) || !num(pc, 3, 2, 0, l.e) || !num(pc, 4, 2, 0, l.p) || !num(pc, 5, 3, 0, l.cr) ||
        !num(pc, 6, 3, 0, l.cu) || !num(pc, 7, 4, 0, l.tim))
      return unparsable(*this, l, line);
    return l;
  }
  if (!num(head, 1, 3, 0, l.c) || !num(pc, 1, 2, 0, l.e) || !num(pc, 2, 2, 0, l.p) || !num(pc, 3, 3, 0, l.cr) ||
      !num(pc, 4, 3, 0, l.cu) || !num(pc, 5, 4, 0, l.tim))
    return unparsable(*this, l, line);
  return l;
}

// "<cursor>: nam='<event>' ela= <n> <a>=<p1> <b>=<p2> <c>=<p3> obj#=<n> tim=<n>" (8 pieces
// at '=') or "<cursor>: nam='<event>' ela= <n> p1=<p1> p2=<p2> p3=<p3>" (6 pieces).
WLine ResProf::parseWAIT(std::string_view text) {
  WLine l;
  const auto pc = splitPieces<8>(text, '=');
  if (pc.count == 8) {
    if (!num(pc, 7, 0, 0, l.tim) || !num(pc, 6, 0, 4, l.obj) || !textOf(pc, 0, 0, 5, l.cursor) ||
        !textOf(pc, 1, 1, 5, l.nam))
      return unparsable(*this, l, text);
    // Piece 2 is " <ela> <label of p1>": its second part at single blanks is the time.
    const auto ela = splitPieces<2>(pc.at[2], ' ');
    if (!num(ela, 1, 0, 0, l.ela)) return unparsable(*this, l, text);
    l.p1 = firstWord(pc.at[3]);
    l.p2 = firstWord(pc.at[4]);
    l.p3 = firstWord(pc.at[5]);
    return l;
  }
  if (pc.count == 6) {
    if (!textOf(pc, 0, 0, 5, l.cursor) || !textOf(pc, 1, 1, 5, l.nam) || !num(pc, 2, 1, 3, l.ela) ||
        !textOf(pc, 3, 0, 3, l.p1) || !textOf(pc, 4, 0, 3, l.p2))
      return unparsable(*this, l, text);
    l.p3 = pc.at[5];
    return l;
  }
  return unparsable(*this, l, text);
}

// "<cursor>:err=<n> tim=<n>"
ERRORLine ResProf::parseERROR(std::string_view text) {
  ERRORLine l;
  const auto words = splitWords<1>(text);
  if (words.count == 0) return unparsable(*this, l, text);
  const auto head = splitPieces<2>(words.at[0], ':');
  if (head.count < 2) return unparsable(*this, l, text);
  l.cursor = head.at[0];
  if (!num(head, 1, 4, 0, l.err)) return unparsable(*this, l, text);
  return l;
}

// "<cursor> id=.. cnt=.. pid=.. pos=.. obj=.. op='<operation> (cr=.. pr=.. pw=.. [str=..]
// time=.. us[ cost=.. size=.. card=..])'"; the piece count at '=' tells the form.
STATLine ResProf::parseSTAT(std::string_view text) {
  STATLine l;
  const auto pc = splitPieces<15>(text, '=');
  if (pc.count < 7) return unparsable(*this, l, text);
  if (!textOf(pc, 0, 0, 3, l.cursor) || !num(pc, 1, 0, 4, l.id) || !num(pc, 2, 0, 4, l.cnt) ||
      !num(pc, 3, 0, 4, l.pid) || !num(pc, 4, 0, 4, l.pos) || !num(pc, 5, 0, 3, l.obj))
    return unparsable(*this, l, text);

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
      if (!textOf(pc, 6, 1, 1, l.op)) return unparsable(*this, l, text);
      return l;
  }
  // Piece 6 is "'<operation> (cr": drop the quote, the blank, the parenthesis and the label.
  if (!textOf(pc, 6, 1, 4, l.op)) return unparsable(*this, l, text);
  for (size_t k = 0; k < nStats; ++k) {
    if (firstWordNum(pc, 7 + k, *stats[k])) continue;
    // Newer releases glue the unit to the time ("time=248us"); the row is still good.
    std::string_view w;
    if (stats[k] == &l.time && pc.get(7 + k, w)) {
      w = firstWord(w);
      if (w.size() > 2 && w.ends_with("us") && toInt64(w.substr(0, w.size() - 2), l.time)) continue;
    }
    return unparsable(*this, l, text);
  }
  if (card && !num(pc, 7 + nStats, 0, 2, *card)) return unparsable(*this, l, text);
  return l;
}

// "<cursor> len=.. dep=.. uid=.. oct=.. lid=.. tim=.. hv=.. ad='..'[ sqlid='..']"
PICLine ResProf::parsePIC(std::string_view text) {
  PICLine l;
  const auto w = splitWords<10>(text);
  if (w.count < 9) return unparsable(*this, l, text);
  l.cursor = w.at[0];
  if (!num(w, 1, 4, 0, l.len) || !num(w, 2, 4, 0, l.dep) || !num(w, 3, 4, 0, l.uid) || !num(w, 4, 4, 0, l.oct) ||
      !num(w, 5, 4, 0, l.lid) || !num(w, 6, 4, 0, l.tim) || !textOf(w, 7, 3, 0, l.hv) || !textOf(w, 8, 4, 1, l.ad))
    return unparsable(*this, l, text);
  if (w.count >= 10 && !textOf(w, 9, 7, 1, l.sqlid)) return unparsable(*this, l, text);
  return l;
}

// "<cursor>:len=.. dep=.. uid=.. oct=.. lid=.. tim=.. err=.."
PELine ResProf::parsePE(std::string_view text) {
  PELine l;
  const auto w = splitWords<7>(text);
  if (w.count < 7) return unparsable(*this, l, text);
  const auto head = splitPieces<2>(w.at[0], ':');
  l.cursor = head.at[0];
  if (!num(head, 1, 4, 0, l.len) || !num(w, 1, 4, 0, l.dep) || !num(w, 2, 4, 0, l.uid) || !num(w, 3, 4, 0, l.oct) ||
      !num(w, 4, 4, 0, l.lid) || !num(w, 5, 4, 0, l.tim) || !num(w, 6, 4, 0, l.err))
    return unparsable(*this, l, text);
  return l;
}

Sym ResProf::findHV(Sym cursorTok) {
  if (const Sym* k = cursorToHv.find(cursorTok)) return *k;
  openCursors[cursorTok] = 1;
  return interimKey(cursorTok);
}

}  // namespace quantrel
