// The hand-written steps of the statement-text layout for texts of ASCII bytes only: the
// keyword line breaks and the squeezing of line-end runs, giving exactly what the regular
// expressions of report/statement_text.cpp give on such texts. A text with any byte of
// 0x80 or above goes through the expressions instead (Unicode word rules, UTF-8 checks).
#pragma once

#include <string>
#include <string_view>

namespace quantrel {

// Whether every byte of `s` is below 0x80.
bool isAsciiText(std::string_view s);

// `line` with a line feed before each of the words select, from, where, "union all",
// "group by" and "order by" (any case, standing as whole words, the pairs separated by any
// white space), into `out` (replacing its content). `line` must be ASCII.
void breakSqlKeywords(std::string_view line, std::string& out);

// `text` with every run of two or more "\r\n" made one, into `out` (replacing its content).
void squeezeCrlfRuns(std::string_view text, std::string& out);

// `text` with every run of two or more line feeds made one, into `out` (replacing it).
void squeezeLfRuns(std::string_view text, std::string& out);

}  // namespace quantrel
