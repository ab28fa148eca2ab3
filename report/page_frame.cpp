// The page frame of every HTML report (head with the options used, style sheet, footer),
// the check that the trace held usable data with its error page, the waiting notice and
// the error alerts of the pages, and the one-line page of a refused HTTP request.
// Outside text (the title, option values, session ids) is escaped before it enters the
// page; the check never ends the process itself.
#include "analysis/resprof.h"
#include "report/format.h"
#include "report/html.h"
#include "report/output_sink.h"

namespace quantrel {
namespace {

// Joins the items with `sep` between them and nothing before the first, so an empty range gives an
// empty string. Each item is escaped as it is appended, but `sep` goes in as it stands, so callers
// pass separators that need no escaping.
template <class Range>
std::string joinEscaped(const Range& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    html::appendEscaped(out, item);
  }
  return out;
}

// Builds the same join as joinEscaped, without escaping. It is used only for the text form of the
// report, where no markup is interpreted.
template <class Range>
std::string joinPlain(const Range& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += item;
  }
  return out;
}

// Padding for the comment box in the page head; the widths below keep every line of one box the
// same length.
std::string blanks(size_t n) { return std::string(n, ' '); }

constexpr std::string_view kScriptStart = "<script language=JavaScript type=\"text/javascript\">";

// The one form of the alert of an error that stopped a page.
std::string exceptionAlert(std::string_view message, int32_t lineNo) {
  std::string alert = "<div class='alert'>EXCEPTION: " + html::escape(message);
  if (lineNo != 0) alert += " (at trc-line " + std::to_string(lineNo) + ")";
  alert += "</div>";
  return alert;
}

}  // namespace

// The whole style sheet goes out in a single pr call, so it gets one line end after its last rule.
// printHeaderEscaped calls it between the opening and closing style tags.
void ResProf::printCSS() {
  pr("body { font-family: Tahoma, Arial; font-size: smaller; color: #333; background: #fff; "
     "text-align: left; margin: 4px 20px 4px 20px; padding: 4px; border: 4px }\n"
     "a:link { color: #a30 }\n"
     "a:visited { color: #a30 }\n"
     ".sectionTitleTop { color: #369; font-size: 140%; font-weight: bold; margin: 20px 0px 4px 0px }\n"
     ".sectionTitle { color: #369; font-size: 140%; font-weight: bold; margin: 50px 0px 4px 0px }\n"
     ".elementTitle { color: #369; font-size: 120%; font-weight: bold; margin: 20px 0px 4px 0px }\n"
     ".alert { color: #f00 }\n"
     ".copyright { clear: both; font-size: 80%; text-align: center; color: #444; "
     "margin: 12px 4px 4px 4px; padding: 6px 4px 4px 4px; border-top: dotted 1px #444 }\n"
     ".stmt { background: #cc9; font-weight: bold; margin: 20px 0px 0px 0px; padding: 4px; "
     "border: 1px solid #cca; width: 99%; border-left: 1px solid #eeb; border-top: 1px solid #eeb; "
     "border-right: 1px solid #555; border-bottom: 1px solid #555 }\n"
     "pre { border: 0px; margin: 0px; padding: 0px; font-size: 100% }\n"
     "h1,h2,h3,h4 { color: #369 }\n"
     "table { border-collapse: collapse }\n"
     ".tp th { text-align: center; background: #cc9; color: #369; border-left: 1px solid #eeb; "
     "border-top: 1px solid #eeb; border-right: 1px solid #555; border-bottom: 1px solid #555; "
     "padding: 2px }\n"
     ".tp td { font-family: Courier New, Courier, monospaced; border: 1px solid #cca; padding: 2px; "
     "text-align: right; background: #ffe }\n"
     ".bgdiv1 { margin: 4px; padding: 8px; border: 1px solid #ddb; float: left; "
     "-moz-border-radius: 5px; -webkit-border-radius: 5px; background: #ffe }\n"
     ".bgdiv2 { margin: 4px; padding: 8px; border: 1px solid #ddb; float: right; "
     "-moz-border-radius: 5px; -webkit-border-radius: 5px; background: #ffe }\n"
     ".fsel tr:nth-child(odd) { background: #f0f0e0 }\n"
     ".fsel th { text-align: center; background: #cc9; color: #369; border-left: 1px solid #eeb; "
     "border-top: 1px solid #eeb; border-right: 1px solid #555; border-bottom: 1px solid #555; "
     "padding: 2px }\n"
     ".fsel td { font-family: Courier New, Courier, monospaced; border: 1px solid #cca; padding: 2px; "
     "text-align: right }\n"
     ".fselect td { border: 0px; padding: 0px; font-family: Tahoma, Arial; text-align: left }\n"
     ".flistsubmit td { padding: 4px 0px 4px 0px; margin: 0px }\n"
     ".flist td { border: 0px; padding: 0px; border-bottom: 1px solid #bbb; font-family: Tahoma, Arial; "
     "text-align: left }\n"
     ".histplace { padding: 1em; border: 1px solid #cca; width: 60%; background: #f7f7e7 }\n"
     ".histtext { font-family: courier; white-space: pre; float: left; padding: 0px 4px 0px 4px; "
     "margin: 0px; text-align: right }\n"
     ".histbar { border-style: solid; border-width: 1px; border-color: #eee #777 #777 #aaa; "
     "padding: 0px; margin: 0px; display: block; font-size: 80%; background: #aaa; float: left; "
     "text-align: right }\n"
     "td.leftaligned { text-align: left }\n"
     ".histbarempty { border-style: solid; border-width: 1px; border-color: #fff #ddd #ddd #fff; "
     "padding: 0px; margin: 0px; display: block; font-size: 80%; background: #eee; float: left; "
     "text-align: right }\n"
     ".histbaravr { border-style: solid; border-width: 1px; border-color: #cfc #0c0 #0c0 #cfc; "
     "padding: 0px; margin: 0px; display: block; font-size: 80%; background: #0f0; float: left; "
     "text-align: right }\n"
     ".histvalue { font-size: 50%; padding: 0px 4px 0px 4px; margin: 2px; text-align: left; "
     "float: right }\n"
     ".leftbox { text-align: left; float: left }\n"
     ".rightbox { text-align: right; float: right }\n"
     "#pleasewait { visibility: visible; text-align: center; font-size: 100%; font-weight: bold }");
}

void ResProf::printHeader(std::string_view title) {
  // The flag is tested here as well, so the title is not escaped when the header is already out;
  // printHeaderEscaped tests it again for direct callers.
  if (headerPrinted) return;
  printHeaderEscaped(html::escape(title));
}

void ResProf::printHeaderEscaped(std::string_view escapedTitle) {
  if (headerPrinted) return;
  // The flag is set before the format test, so in the text form the header also counts as printed.
  // Any later header call then prints nothing.
  headerPrinted = true;
  if (!isHtml()) return;

  // The statement texts of a trace are UTF-8: the page says so first thing, also when it
  // is opened from a file.
  std::string box = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  // The regression-test box carries no version text, and every line is 48 wide. For example, "<!--
  // Generated by:" is 18 characters, plus 27 blanks and "-->", which makes 48.
  if (regtest) {
    box += "<!--" + blanks(41) + "-->\n";
    box += "<!-- Generated by:" + blanks(27) + "-->\n";
    box += "<!-- Quantrel" + blanks(32) + "-->\n";
    // The last box line has no line end of its own, because pr appends one.
    box += "<!--" + blanks(41) + "-->";
  } else {
    box += "<!--" + blanks(50) + "-->\n";
    box += "<!-- Generated by:" + blanks(36) + "-->\n";
    // "%-10.*s" prints the whole version text, left-justified and padded to at least 10
    // characters. "<!-- Quantrel v" is 15 characters, so a version of up to 10 characters gives 15
    // + 10 + 29 + 3 = 57, the width of the other lines of this box.
    box += strprintf("<!-- Quantrel v%-10.*s", static_cast<int>(kVersionText.size()), kVersionText.data()) +
           blanks(29) + "-->\n";
    box += "<!--" + blanks(50) + "-->";
  }
  pr(box);
  pr("<!--" + blanks(50) + "-->");
  pr("<!-- options used:" + blanks(36) + "-->");

  // Option values may come from a configuration file or the command line: escaped, a
  // "-->" among them cannot end the comment.
  pr(std::string("<!-- aggregate similar statements: ") + (aggregate ? "true" : "false") + " -->");
  pr("<!-- max bind-sets to display: " + std::to_string(displayBinds) + " -->");
  pr("<!-- max bind-sets to analyze: " + std::to_string(maxBinds) + " -->");
  pr(std::string("<!-- print sys statements: ") + (printSys ? "true" : "false") + " -->");
  pr("<!-- sections to display in report: " + joinEscaped(sectionsToDisplay, ", ") + " -->");
  pr("<!-- sort order: " + joinEscaped(sortKeys, ", ") + " -->");
  if (!sessionIdFilter.empty()) pr("<!-- session id: " + html::escape(sessionIdFilter) + " -->");
  if (!remoteHost.empty())
    pr("<!-- remote-server: " + html::escape(remoteHost) + ":" + std::to_string(remotePort) + " -->");
  // %g prints the threshold in its shortest form, and %% is a literal percent sign. For example, a
  // threshold of 0.5 prints "<!-- threshold: 0.5% -->".
  pr(strprintf("<!-- threshold: %g%% -->", threshold));
  pr("<!--" + blanks(41) + "-->");

  // The title arrives already escaped and goes in as it stands; escaping it again would double its
  // entities.
  pr("<title> " + std::string(escapedTitle) + " / Quantrel</title>");
  pr("<style type=\"text/css\">");
  printCSS();
  pr("</style>\n</head>\n<body>");
}

std::string ResProf::generatorLine(bool withVersion) {
  std::string line = "<div class=\"copyright\">Generated by <a href=\"";
  line += kProductPage;
  line += "\">Quantrel</a>";
  if (withVersion) {
    line += " v";
    line += kVersionText;
  }
  return line;
}

// Both forms drop the version under regtest, so the footer matches the header box.
void ResProf::printFooter() {
  std::string line;
  if (isHtml()) {
    line = "<br>" + generatorLine(!regtest) + "\n</body>\n</html>";
  } else {
    line = "\nGenerated by Quantrel";
    if (!regtest) {
      line += " v";
      line += kVersionText;
    }
    line += "    ";
    line += kProductPage;
  }
  pr(line);
}

// The first script writes the notice element and the second makes it visible. Each pflush hands
// the text to the sink before processing goes on, so a browser can show the notice while the trace
// is read. On a thread that renders statement blocks, pflush does nothing.
void ResProf::showWaitNotice() {
  pr(kScriptStart);
  pr("    document.write('<div id=\"pleasewait\">Please wait... Processing trace file...</div>');\n"
     "</script>\n");
  pflush();
  pr(kScriptStart);
  pr("    document.getElementById(\"pleasewait\").style.visibility = \"visible\";\n</script>\n");
  pflush();
}

// No flush here: the hiding script reaches the sink with the next flush, together with the report
// text that follows it.
void ResProf::hideWaitNotice() {
  pr(kScriptStart);
  pr("    document.getElementById(\"pleasewait\").style.visibility = \"hidden\";\n</script>");
}

void ResProf::printExceptionAlert(std::string_view message, int32_t atLine) { pr(exceptionAlert(message, atLine)); }

// The added line end, plus the one pr appends, leaves a blank line after the alert.
void ResProf::printPageError(std::string_view message) { pr(exceptionAlert(message, 0) + "\n"); }

// The page is self-contained on one line. It does not go through printHeader, so headerPrinted is
// left untouched, and both the status and the reason are escaped.
void ResProf::printRefusalPage(std::string_view status, std::string_view what) {
  pr("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + html::escape(status) +
     " / Quantrel</title></head><body><div class='alert'>" + html::escape(status) + ": " + html::escape(what) +
     "</div></body></html>");
}

bool ResProf::checkTraceDataValidness(std::string_view name) {
  // Data in any one of the four tables is enough for the trace to count as usable; in that case
  // nothing is printed.
  if (!parseStat.empty() || !execStat.empty() || !fetchStat.empty() || !waitsByStmt.empty()) return true;

  // This does nothing if a header was printed earlier, so the error then appears inside the page
  // already begun.
  printHeader(name);
  const std::string stars(50, '*');
  // The session message needs both a chosen session id and at least one other id; otherwise the
  // general error is printed.
  if (!currentSessionId.empty() && !otherSessionIds.empty()) {
    if (isHtml()) {
      pr("<br><br><div class=alert><b>Trace file doesn't contain valuable data for SessionId: " +
         html::escape(currentSessionId) + "<br>");
      pr("Other SessionIds in this trace file: " + joinEscaped(otherSessionIds, "; ") + "</b></div><br>");
    } else {
      // The text form prints the ids unescaped, since no markup is read there.
      pr(stars + "\nTrace file doesn't contain valuable data for SessionId: " + currentSessionId + "\n");
      pr("Other SessionIds in this trace file: " + joinPlain(otherSessionIds, "; ") + "\n" + stars);
    }
  } else if (isHtml()) {
    pr("<br><br><div class=alert><b>ERROR: no valuable data in trace file (not from 10046 event?)</b><br><br>");
  } else {
    pr(stars + "\nERROR: no valuable data in trace file (not from 10046 event?)\n" + stars);
  }
  printFooter();
  // pflush hands the buffer to the sink; the sink's own flush follows below.
  pflush();
  // The run ends right after this page: make sure it has left the sink's own buffer.
  if (outFile != nullptr && !outFile->flush()) outFailed = true;
  // False tells the caller there is nothing to report; ending the run is left to it.
  return false;
}

}  // namespace quantrel
