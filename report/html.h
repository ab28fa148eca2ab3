// What is safe in HTML: the one place that decides it. Every text that comes from the
// trace or from outside the program (keys, event names, SQL texts, session ids, file
// names, messages) passes through escape/escapeAttr where it enters the page, and every
// anchor and link target through anchor. The fixed markup of the report is written as it
// stands and never passes through here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quantrel::html {

// Element text: '&', '<' and '>' become entities.
std::string escape(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);
// The same escaping for a text too large to copy whole: `write` gets the escaped form of
// each run of at most `pieceBytes` bytes of `text` (at least one), in order; together they
// are escape(text). An empty text writes nothing.
void escapeInPieces(std::string_view text, size_t pieceBytes, const std::function<void(std::string_view)>& write);

// Attribute value (always written quoted): also '"' and '\''.
std::string escapeAttr(std::string_view text);
void appendEscapedAttr(std::string& out, std::string_view text);

// The four entities of the trace-file list: '&', '<', '>' and '"' (an apostrophe stays, the
// list's attributes being double-quoted).
void appendEscapedQuoted(std::string& out, std::string_view text);

// Anchor form of a statement key or event name, used for "<a name=...>" (unquoted) and
// for "#..." link targets alike, so links always match their targets. Blank ':' '*' ','
// ')' '(' ']' '[' '#' '-' become '_', and so does every byte that could end or break an
// unquoted attribute or a URL fragment: quotes, '<', '>', '&', '=', '`', white space and
// control bytes, and bytes of 0x80 and above. Everything else ('/' included) stays.
std::string anchor(std::string_view name);
void appendAnchor(std::string& out, std::string_view name);

// A value inside a URL query (a label of the chart address): a blank becomes '+' and every
// byte outside the unreserved set (letters, digits, '-', '.', '_', '~') becomes %XX, so the
// value can neither end its query field nor its list. The whole address still goes through
// escapeAttr where it enters the page.
std::string queryEncode(std::string_view text);
void appendQueryEncoded(std::string& out, std::string_view text);

// n copies of c: the rules of '=', '-' and '*' under titles and round alerts.
std::string repeat(char c, size_t n);

// Text-form alert frame: 50 '*', the message (which begins and ends with a line feed),
// 50 '*'.
std::string textAlert(std::string_view message);

// HTML alert block around ready markup: "<div class=alert>" + markup + "</div>". Escape
// any outside text inside the markup before calling.
std::string htmlAlert(std::string_view markup);

}  // namespace quantrel::html
