// The opening of each statement block: the identity line (key, SQL id, user, depths,
// optimizer goals, similar statements) and the SQL text laid out for reading.
// Every text from the trace passes through the HTML escaping helper before it enters the
// page. The model is only read: the text is laid out from a copy, and a text too long for
// the layout goes from the model to the output a piece at a time, never copied whole.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "analysis/resprof.h"
#include "analysis/substitution.h"
#include "analysis/text_scan.h"
#include "report/html.h"
#include "report/statement_layout.h"

namespace quantrel {

namespace {

// Texts longer than this are printed as they stand: laying them out costs more than it
// helps a reader.
constexpr size_t kLayoutLimit = 8192;
// Lines up to this length are kept as they are; longer ones get keyword breaks and wrapping.
constexpr size_t kShortLine = 79;
constexpr size_t kWrapColumns = 80;
constexpr size_t kTabSize = 8;
// A text too long for the layout is written in pieces of at most this many bytes: a
// statement of one line of hundreds of megabytes would otherwise be copied and escaped
// whole several times over, in every report (and in every request of the HTTP mode) at
// once.
constexpr size_t kTextPiece = size_t{64} << 10;

// The patterns of the layout. A text that is not valid UTF-8 makes a substitution fail, and
// the text is then kept as it is.
struct LayoutPatterns {
  // A line break before the main SQL keywords, each standing as a whole word. Letters
  // outside ASCII are word characters too (UCP), so "éfrom" is one word and gets no break;
  // between the two words of a pair only the six ASCII white-space bytes count.
  Substitution keywords{
      R"(\b(select|from|where|union[ \t\n\x0b\f\r]+all|group[ \t\n\x0b\f\r]+by|order[ \t\n\x0b\f\r]+by)\b)",
      PCRE2_CASELESS | PCRE2_UCP, "\n$0"};
  Substitution crlfRuns{R"((\r\n){2,})", 0, "\r\n"};
  Substitution lfRuns{R"(\n{2,})", 0, "\n"};
};

const LayoutPatterns& patterns() {
  static const LayoutPatterns p;  // compiled once
  return p;
}

// The display column reached after s: tabs advance to the next multiple of tabSize, line
// ends start again at 0.
size_t column(std::string_view s, size_t tabSize) {
  size_t col = 0;
  for (char c : s) {
    if (c == '\t') {
      col = (col / tabSize + 1) * tabSize;
    } else if (c == '\r' || c == '\n') {
      col = 0;
    } else {
      ++col;
    }
  }
  return col;
}

// Word-wraps one line at `columns`: the first line starts with firstIndent, every further
// line with indent. White space only separates words and is not copied. The result ends
// with a line feed.
std::string wrap(std::string_view s, size_t columns, std::string_view firstIndent, std::string_view indent) {
  std::string out(firstIndent);
  out.reserve(firstIndent.size() + s.size() + s.size() / 8 + 8);
  size_t col = column(firstIndent, kTabSize);
  bool placed = false;
  size_t i = 0;
  while (i < s.size()) {
    if (isSpace(s[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    std::string_view word = s.substr(start, i - start);
    if (i < s.size()) {
      // The word ends at white space.
      if (placed) {
        if (col + 1 + word.size() > columns) {
          out += '\n';
          out.append(indent);
          col = column(indent, kTabSize);
        } else {
          out += ' ';
          ++col;
        }
      }
    } else {
      // The text ends inside this word: it moves to a new line already when it would
      // reach the last column, also when it is the first word.
      if (col + 1 + word.size() >= columns) {
        out += '\n';
        out.append(indent);
      } else if (placed) {
        out += ' ';
      }
    }
    out.append(word);
    col += word.size();
    placed = true;
  }
  out += '\n';
  return out;
}

// The layout steps after escaping; false when a pattern could not be applied.
bool layOut(std::string_view text, std::string& result) {
  const LayoutPatterns& pat = patterns();
  // ASCII texts (nearly all) take the hand-written steps, which give the same text.
  const bool ascii = isAsciiText(text);
  std::string broken;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.size() <= kShortLine) {
      result.append(line);
      result += '\n';
    } else {
      if (ascii) {
        breakSqlKeywords(line, broken);
      } else if (!pat.keywords.apply(line, broken)) {
        return false;
      }
      std::string_view rest = broken;
      size_t p = 0;
      while (p <= rest.size()) {
        size_t e = rest.find('\n', p);
        if (e == std::string_view::npos) e = rest.size();
        std::string_view piece = rest.substr(p, e - p);
        if (piece.size() <= kShortLine) {
          result.append(piece);
        } else {
          size_t leadLen = 0;
          while (leadLen < piece.size() && isSpace(piece[leadLen])) ++leadLen;
          std::string lead(piece.substr(0, leadLen));
          result += wrap(piece, kWrapColumns, lead, lead + "  ");
        }
        result += '\n';
        p = e + 1;
      }
    }
    pos = end + 1;
  }
  if (!result.empty() && result.front() == '\n') result.erase(0, 1);
  std::string squeezed;
  if (ascii) {
    squeezeCrlfRuns(result, squeezed);
    squeezeLfRuns(squeezed, result);
    return true;
  }
  if (!pat.crlfRuns.apply(result, squeezed)) return false;
  if (!pat.lfRuns.apply(squeezed, result)) return false;
  return true;
}

// Appends the list separated by "," (no trailing ",").
void appendDepths(std::string& line, const IntSet& depths) {
  bool first = true;
  for (int32_t d : depths) {
    if (!first) line += ',';
    line += std::to_string(d);
    first = false;
  }
}

void appendGoals(std::string& line, const IntSet& goals) {
  bool first = true;
  for (int32_t g : goals) {
    if (g == 0) continue;
    if (!first) line += ',';
    line += ResProf::og2str(g);
    first = false;
  }
}

// One pr of `open` + the laid-out text + `close`. A text too long for the layout is the text
// as it stands (escaped in HTML), the same bytes written a piece at a time.
void printLaidText(const ResProf& rp, std::string_view text, std::string_view open, std::string_view close) {
  if (text.size() <= kLayoutLimit) {
    std::string copy(text);
    std::string block(open);
    block += rp.formatStatementText(copy);
    block += close;
    rp.pr(block);
    return;
  }
  rp.prl(open);
  if (rp.isHtml()) {
    html::escapeInPieces(text, kTextPiece, [&rp](std::string_view piece) { rp.prl(piece); });
  } else {
    for (size_t at = 0; at < text.size(); at += kTextPiece) rp.prl(text.substr(at, kTextPiece));
  }
  rp.pr(close);
}

}  // namespace

std::string ResProf::formatStatementText(std::string& text) const {
  const bool htmlForm = isHtml();
  const bool tooLong = text.size() > kLayoutLimit;
  if (htmlForm) text = html::escape(text);
  if (tooLong) return text;
  std::string result;
  if (!layOut(text, result)) return text;
  return result;
}

void ResProf::printStatementText(Sym key) const {
  const bool htmlForm = isHtml();
  const std::string_view keyText = name(key);
  const std::string keyShown = htmlForm ? html::escape(keyText) : std::string(keyText);
  const std::string_view gap = htmlForm ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "   ";
  const PERecord* pe = parseErrors.find(key);
  const PICRecord* pic = statements.find(key);
  const std::string_view* text = stmtText.find(key);

  if (!pe && pic && keyText.size() >= 5 && keyText.starts_with("rpc/")) {
    // (an RPC's text is stored with its record; without one it prints as an empty text)
    const std::string_view rpcText = text ? *text : std::string_view();
    if (htmlForm) {
      pr("<div class=stmt>SQL PseudoHash Value: " + keyShown +
         "&nbsp;&nbsp;&nbsp;&nbsp;uid: n/a &nbsp;&nbsp;&nbsp;&nbsp;depth (assumed): 0</div>");
      pr("<div class=elementTitle>Statement Text</div>");
      printLaidText(*this, rpcText, "<pre>", "\n</pre>");
    } else {
      pr("\nSQL PseudoHash Value: " + keyShown + "   uid: n/a   depth (assumed): 0");
      pr("\nStatement Text");
      printLaidText(*this, rpcText, "", "\n");
    }
    return;
  }

  if (!pe && !pic) {
    if (htmlForm) {
      pr("<div class=stmt>SQL Hash Value: " + keyShown + "&nbsp;&nbsp;&nbsp;&nbsp;uid: n/a</div>");
      pr("<div class=elementTitle>Statement Text</div>");
      pr("<pre>  No statement text found in trace file</pre>");
    } else {
      pr("\nSQL Hash Value: " + keyShown + "   uid: n/a");
      pr("\nStatement Text\n--------------");
      pr("  No statement text found in trace file\n");
    }
    return;
  }

  // The identity line of a failed parse or an ordinary statement.
  std::string line;
  if (pe) {
    line = htmlForm ? "<div class=stmt>Erroneous SQL PseudoHash Value: " : "\nErroneous SQL PseudoHash Value: ";
    line += keyShown;
    line += gap;
    line += "uid: ";
    line += std::to_string(pe->uid);
  } else {
    line = htmlForm ? "<div class=stmt>SQL Hash Value: " : "\nSQL Hash Value: ";
    line += keyShown;
    if (!pic->sqlid.empty()) {
      line += htmlForm ? "&nbsp;&nbsp;&nbsp;&nbsp; SQL Id: " : "    SQL Id: ";
      if (htmlForm) line += html::escape(pic->sqlid);
      else line += pic->sqlid.view();
    }
    line += htmlForm ? "&nbsp;&nbsp;&nbsp;&nbsp; uid: " : "   uid: ";
    line += std::to_string(pic->uid);
  }
  if (const IntSet* depths = stmtDepths.find(key)) {
    line += gap;
    line += "depth: ";
    appendDepths(line, *depths);
  }
  if (const IntSet* goals = stmtOptGoals.find(key)) {
    line += gap;
    line += "optimizer mode: ";
    appendGoals(line, *goals);
  }
  if (const std::vector<Sym>* similar = similarStmts.find(key); similar && !similar->empty()) {
    line += gap;
    line += "similar statements: ";
    line += std::to_string(similar->size());
  }

  if (pe) {
    const std::string err = std::to_string(pe->err);
    if (htmlForm) {
      pr(line + "</div>");
      pr("<div class=elementTitle> Erroneous Statement Text </div>");
      if (text) printLaidText(*this, *text, "<pre>", "\n</pre>");
      else pr("<pre>  Not available\n</pre>\n");
      pr("<div class=alert>This statement failed to parse with error: ORA-" + err + "</div>");
    } else {
      pr(line);
      pr("\nErroneous Statement Text\n------------------------");
      if (text) printLaidText(*this, *text, "", "\n");
      else pr("  Not available\n");
      pr("This statement failed to parse with error: ORA-" + err + "\n");
    }
  } else if (htmlForm) {
    pr(line + "</div>");
    pr("<div class=elementTitle>Statement Text</div>");
    if (text) printLaidText(*this, *text, "<pre>", "\n</pre>");
    else pr("<pre>  No statement text found in trace file</pre>");
  } else {
    pr(line);
    pr("\nStatement Text\n--------------");
    if (text) printLaidText(*this, *text, "", "\n");
    else pr("  No statement text found in trace file\n");
  }
}

}  // namespace quantrel
