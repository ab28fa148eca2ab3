// The keyword breaks and line-end squeezing of the statement-text layout, by hand for ASCII
// texts: one pass each, no regular expression. Must give byte for byte what the expressions
// give; texts with other bytes never come here.
#include "report/statement_layout.h"

#include <cstddef>

#include "analysis/text_scan.h"

namespace quantrel {

namespace {

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `s` holds the lower-case `word` at `at`, in any case.
bool wordAt(std::string_view s, size_t at, std::string_view word) {
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((s[at + k] | 0x20) != word[k]) return false;
  return true;
}

// The end of `first`, white space, `second` from `at`, or 0 when they do not stand there.
size_t pairAt(std::string_view s, size_t at, std::string_view first, std::string_view second) {
  if (!wordAt(s, at, first)) return 0;
  size_t j = at + first.size();
  const size_t blanks = j;
  while (j < s.size() && isSpace(s[j])) ++j;
  if (j == blanks || !wordAt(s, j, second)) return 0;
  return j + second.size();
}

// The end of the keyword starting at `i`, or 0 when none starts there (the word
// boundary before it is the caller's to check).
size_t keywordEnd(std::string_view s, size_t i) {
  size_t end = 0;
  switch (s[i] | 0x20) {
    case 's': end = wordAt(s, i, "select") ? i + 6 : 0; break;
    case 'f': end = wordAt(s, i, "from") ? i + 4 : 0; break;
    case 'w': end = wordAt(s, i, "where") ? i + 5 : 0; break;
    case 'u': end = pairAt(s, i, "union", "all"); break;
    case 'g': end = pairAt(s, i, "group", "by"); break;
    case 'o': end = pairAt(s, i, "order", "by"); break;
    default: return 0;
  }
  if (end == 0 || (end < s.size() && isWordByte(s[end]))) return 0;
  return end;
}

}  // namespace

bool isAsciiText(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void breakSqlKeywords(std::string_view line, std::string& out) {
  out.clear();
  out.reserve(line.size() + 16);
  size_t copied = 0;
  size_t i = 0;
  while (i < line.size()) {
    if ((i == 0 || !isWordByte(line[i - 1])) && isWordByte(line[i])) {
      if (const size_t end = keywordEnd(line, i); end != 0) {
        out.append(line.substr(copied, i - copied));
        out += '\n';
        out.append(line.substr(i, end - i));
        copied = i = end;
        continue;
      }
    }
    ++i;
  }
  out.append(line.substr(copied));
}

void squeezeCrlfRuns(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t copied = 0;
  size_t i = 0;
  // Only a carriage return can start a run: the bytes between them are copied in one piece.
  for (size_t cr; (cr = text.find('\r', i)) != std::string_view::npos;) {
    if (text.substr(cr, 4) != "\r\n\r\n") {
      i = cr + 1;
      continue;
    }
    out.append(text.substr(copied, cr - copied));
    size_t end = cr;
    while (text.substr(end, 2) == "\r\n") end += 2;
    out += "\r\n";
    copied = i = end;
  }
  out.append(text.substr(copied));
}

void squeezeLfRuns(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t i = 0;
  // Each line with its line feed in one piece; the line feeds right after it are dropped.
  for (size_t lf; (lf = text.find('\n', i)) != std::string_view::npos;) {
    out.append(text.substr(i, lf + 1 - i));
    i = lf + 1;
    while (i < text.size() && text[i] == '\n') ++i;
  }
  out.append(text.substr(i));
}

}  // namespace quantrel
