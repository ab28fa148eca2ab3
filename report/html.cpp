// Escaping, the anchor form and the layout pieces that every report section shares
// (section and element titles, alert frames, the statement separator).
// Never lets a byte of outside text reach the page unescaped.
#include "report/html.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>

#include "analysis/resprof.h"

namespace quantrel::html {
namespace {

constexpr std::string_view elementEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
  }
}

constexpr std::string_view quotedEntity(char c) { return c == '"' ? std::string_view("&quot;") : elementEntity(c); }

constexpr std::string_view attrEntity(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return elementEntity(c);
  }
}

// The bytes that `entityOf` replaces, as a table: the scan of harmless bytes looks them up
// instead of calling through a function pointer for each.
constexpr std::array<bool, 256> replacedBytes(std::string_view (*entityOf)(char)) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = !entityOf(static_cast<char>(c)).empty();
  return t;
}
constexpr std::array<bool, 256> kElementReplaced = replacedBytes(elementEntity);
constexpr std::array<bool, 256> kQuotedReplaced = replacedBytes(quotedEntity);
constexpr std::array<bool, 256> kAttrReplaced = replacedBytes(attrEntity);

// Whether any of the 16 bytes at `p` is one that some entity replaces: '&', '<', '>', '"'
// or '\'' (every table above marks a subset of these five).
bool mayNeedEntity(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
  return _mm_movemask_epi8(hit) != 0;
}

// Appends text, replacing the bytes that `entityOf` names (those marked in `replaced`);
// runs of harmless bytes are appended in one piece. Sixteen bytes with none of the five
// candidates are passed over at once.
void appendReplacing(std::string& out, std::string_view text, const std::array<bool, 256>& replaced,
                     std::string_view (*entityOf)(char)) {
  const char* const b = text.data();
  const size_t n = text.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    if (n - i >= 16 && !mayNeedEntity(b + i)) {
      i += 16;
      continue;
    }
    const size_t stop = n - i >= 16 ? i + 16 : n;
    for (; i < stop; ++i) {
      if (!replaced[static_cast<unsigned char>(b[i])]) continue;
      out.append(b + start, i - start);
      out.append(entityOf(b[i]));
      start = i + 1;
    }
  }
  out.append(b + start, n - start);
}

constexpr std::array<bool, 256> makeAnchorUnsafe() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x21; ++c) t[c] = true;  // control bytes and the blank
  for (int c = 0x7f; c < 256; ++c) t[c] = true;
  for (char c : std::string_view(":*,)([]#-\"'<>&=`")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kAnchorUnsafe = makeAnchorUnsafe();

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  appendReplacing(out, text, kElementReplaced, elementEntity);
}

void escapeInPieces(std::string_view text, size_t pieceBytes, const std::function<void(std::string_view)>& write) {
  pieceBytes = std::max<size_t>(pieceBytes, 1);
  std::string piece;
  for (size_t at = 0; at < text.size(); at += pieceBytes) {
    piece.clear();
    appendEscaped(piece, text.substr(at, pieceBytes));
    write(piece);
  }
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

void appendEscapedAttr(std::string& out, std::string_view text) {
  appendReplacing(out, text, kAttrReplaced, attrEntity);
}

void appendEscapedQuoted(std::string& out, std::string_view text) {
  appendReplacing(out, text, kQuotedReplaced, quotedEntity);
}

std::string escapeAttr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedAttr(out, text);
  return out;
}

void appendAnchor(std::string& out, std::string_view name) {
  size_t at = out.size();
  out.append(name);
  for (size_t i = at; i < out.size(); ++i)
    if (kAnchorUnsafe[static_cast<unsigned char>(out[i])]) out[i] = '_';
}

std::string anchor(std::string_view name) {
  std::string out;
  appendAnchor(out, name);
  return out;
}

void appendQueryEncoded(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

std::string queryEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendQueryEncoded(out, text);
  return out;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

std::string textAlert(std::string_view message) {
  std::string out(50, '*');
  out.append(message);
  out.append(50, '*');
  return out;
}

std::string htmlAlert(std::string_view markup) {
  std::string out = "<div class=alert>";
  out.append(markup);
  out.append("</div>");
  return out;
}

}  // namespace quantrel::html

namespace quantrel {

namespace {

// A title of the page: its text escaped, inside an anchor when it has a name.
std::string htmlTitle(std::string_view cssClass, std::string_view title, std::string_view anchorName) {
  std::string line = "<div class=";
  line += cssClass;
  line += '>';
  if (!anchorName.empty()) {
    line += "<a name=";
    html::appendAnchor(line, anchorName);
    line += '>';
  }
  html::appendEscaped(line, title);
  if (!anchorName.empty()) line += "</a>";
  line += "</div>";
  return line;
}

}  // namespace

void ResProf::printSectionTitle(std::string_view title, std::string_view anchorName) const {
  std::string line;
  if (isHtml()) {
    line = htmlTitle("sectionTitle", title, anchorName);
  } else {
    line = "\n\n";
    line += title;
    line += '\n';
    line.append(50, '=');
  }
  pr(line);
}

void ResProf::printElementTitle(std::string_view title, bool emptyLineBefore, std::string_view anchorName) const {
  std::string line;
  if (isHtml()) {
    line = htmlTitle("elementTitle", title, anchorName);
  } else {
    if (emptyLineBefore) line = "\n";
    line += title;
    line += '\n';
    line.append(title.size(), '-');
  }
  pr(line);
}

void ResProf::printStatementSeparator() const {
  if (isHtml()) {
    pr(lineBreak);
  } else {
    pr("\n" + std::string(80, '*'));
  }
}

}  // namespace quantrel
